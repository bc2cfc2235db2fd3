// What the kiosk asks of its server over the network: requests (round trips) and the bytes they
// bring back, counted by a relay between the kiosk and the test server. A scan over a shop's
// network costs a round trip a request; a blob read whole costs more of them and every byte.
#include "KioskFixture.h"

#include "data/ConnectionParameters.h"
#include "shell/QtCompatGui.h"
#include "tests/testbed/CountingRelay.h"

#include <QImage>

using testbed::Engine;
using testbed::TempDatabase;

namespace {

// The same database through the relay.
QString throughRelay(const TempDatabase &db, const CountingRelay &relay)
{
    const QString direct = db.connectionString(); // 127.0.0.1/port:path
    return QStringLiteral("127.0.0.1/%1:").arg(relay.port()) + direct.section(u':', 1);
}

quint16 serverPort()
{
    return quint16(testbed::serverAddress().section(u'/', 1).toUInt());
}

// Bytes that no picture compresses: a blob of the size asked for.
QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = char(seed >> 24);
    }
    return bytes;
}

QImage banner(QColor colour)
{
    QImage image(1139, 129, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

constexpr int BlobSize = 28 * 1024;

} // namespace

class TestRequests : public QObject
{
    Q_OBJECT

    std::optional<TempDatabase> m_db;
    std::optional<CountingRelay> m_lookups;
    std::optional<CountingRelay> m_header;
    std::unique_ptr<KioskUnderTest> m_kiosk;
    QByteArray m_logo;
    qint64 m_bannerBytes = 0;

private slots:
    void initTestCase()
    {
        // No check of the tables' versions between the lookups counted.
        ConnectionParameters parameters = connectionparameters::current();
        parameters.tableCheckMilliseconds = 3600 * 1000;
        connectionparameters::install(parameters);

        m_db.emplace(Engine::Server);
        TempDatabase &db = *m_db;
        fillTwoLots(db);
        // Lots 3 and 4 carry a 28 KB photo and a 28 KB long designation; lot 4 is also known by
        // an extra barcode.
        for (int key : {3, 4}) {
            db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION,"
                                      " PRIX_DETAIL, ETAT_LOTS, PHOTO, FULL_DESIGNATION) values (?, ?, ?, ?, 9.5, 'Actif', ?, ?)"),
                       {qint32(key), qint32(key), QString::number(key) + QStringLiteral("000000000001"), QStringLiteral("Photo lot %1").arg(key),
                        noise(BlobSize, quint32(key)), QString(BlobSize, u'x')});
        }
        db.execute(QStringLiteral("insert into MULITE_CODE_BARRE (CLE_MULITE, CODE_BARRE, CLE_LOTS_AUTO) values (2, 'EXTRA4', 4)"));
        db.execute(QStringLiteral("update ENTREPRISE set LOGO = ?"), {noise(BlobSize, 5)});
        // The header's two banners, and a logo that only the editor shows.
        const QByteArray top = testbed::encodedPicture(banner(QColor(200, 30, 30)), "PNG");
        const QByteArray bottom = testbed::encodedPicture(banner(QColor(30, 30, 200)), "PNG");
        m_bannerBytes = top.size() + bottom.size();
        m_logo = noise(BlobSize, 6);
        db.execute(QStringLiteral("insert into ENTET (CLE_ENTET, LOGE, IMAGE_HAUT, IMAHE_BASE) values (1, ?, ?, ?)"),
                   {m_logo, top, bottom});

        m_lookups.emplace(serverPort());
        m_header.emplace(serverPort());
        m_kiosk = std::make_unique<KioskUnderTest>(QStringList{throughRelay(db, *m_lookups), throughRelay(db, *m_header)});
        m_kiosk->show();
        QCOMPARE(m_kiosk->messages, QStringList());
    }

    void cleanupTestCase()
    {
        m_kiosk.reset();
        m_lookups.reset();
        m_header.reset();
        m_db.reset();
    }

    // The header shows its two banners, read whole; the logo, which it does not show, is not
    // read, nor the company's LOGO.
    void headerReadsWhatItShows()
    {
        TF_View &v = *m_kiosk->view;
        QCOMPARE(qtcompat::pixmapOf(*v.cxDBImage1).size(), v.layout().banner);
        QCOMPARE(qtcompat::pixmapOf(*v.cxDBImage2).size(), v.layout().banner);
        const CountingRelay::Count header = m_header->count();
        QVERIFY2(header.bytes >= m_bannerBytes, qPrintable(QString::number(header.bytes)));
        QVERIFY2(header.bytes < m_bannerBytes + m_logo.size(), qPrintable(QString::number(header.bytes)));
        QVERIFY2(m_lookups->count().bytes < BlobSize, qPrintable(QString::number(m_lookups->count().bytes)));
    }

    // One request for a found lot whatever its blobs hold, two for a code statement A does not
    // find (statement B's), none of the blobs' bytes.
    void scanCostsItsStatementsOnly_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("price");
        QTest::addColumn<int>("requests");
        QTest::newRow("found, no blobs") << "1000000000017" << "120.50" << 1;
        QTest::newRow("found, a 28 KB photo and designation") << "3000000000001" << "9.50" << 1;
        QTest::newRow("extra barcode, a 28 KB photo and designation") << "EXTRA4" << "9.50" << 2;
        QTest::newRow("unknown code") << "9999999999999" << "0.00" << 2;
    }
    void scanCostsItsStatementsOnly()
    {
        QFETCH(QString, code);
        QFETCH(QString, price);
        QFETCH(int, requests);
        TF_View &v = *m_kiosk->view;
        // Both statements prepared first: what is counted is a scan as every later one is.
        m_kiosk->scan(QStringLiteral("UNKNOWN-WARM-UP"));
        m_kiosk->scan(code);
        constexpr int Scans = 3;
        const CountingRelay::Count before = m_lookups->count();
        for (int i = 0; i < Scans; ++i) {
            v.Timer1Timer();
            m_kiosk->scan(code);
            QCOMPARE(v.cxCurrencyEdit1->text(), price);
        }
        const CountingRelay::Count after = m_lookups->count();
        QCOMPARE(m_kiosk->messages, QStringList());
        QCOMPARE((after.requests - before.requests) / double(Scans), double(requests));
        const qint64 bytesEach = (after.bytes - before.bytes) / Scans;
        QVERIFY2(bytesEach < 4096, qPrintable(QString::number(bytesEach)));
    }
};

QUELVANE_TEST_MAIN(TestRequests)
#include "tst_requests.moc"
