// What the kiosk asks of its server over the network: requests (round trips) and the bytes they
// bring back, counted by a relay between the kiosk and the test server. A scan over a shop's
// network costs a round trip a request; a blob read whole costs more of them and every byte.
#include "KioskFixture.h"

#include "data/ConnectionParameters.h"
#include "shell/QtCompatGui.h"

#include <QImage>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

using testbed::Engine;
using testbed::TempDatabase;

namespace {

// Relays every connection made to its loopback port to the server's, and counts the requests:
// each time a client speaks after the server did (or first), whatever the packets, so a request
// sent in pieces counts once; and the bytes the server sends back.
class CountingRelay
{
public:
    explicit CountingRelay(quint16 serverPort) : m_serverPort(serverPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at = loopback(0);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0
            || ::listen(m_listener, 16) != 0)
            qFatal("relay: no listening socket");
        socklen_t length = sizeof at;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&at), &length);
        m_port = ntohs(at.sin_port);
        if (::pipe(m_stop) != 0)
            qFatal("relay: no pipe");
        m_thread = std::thread([this] { run(); });
    }
    ~CountingRelay()
    {
        const char end = 0;
        (void)!::write(m_stop[1], &end, 1);
        m_thread.join();
        for (const auto &[client, link] : m_links) {
            ::close(client);
            ::close(link.server);
        }
        ::close(m_listener);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }

    quint16 port() const { return m_port; }

    struct Count
    {
        int requests = 0;
        qint64 bytes = 0; // from the server
    };
    Count count() const { return {m_requests.load(), m_bytes.load()}; }

private:
    struct Link
    {
        int server = -1;
        bool serverSpokeLast = true;
    };

    static sockaddr_in loopback(quint16 port)
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return at;
    }

    // Moves what one side sent to the other; false when that side closed.
    static bool pass(int from, int to, qint64 &moved)
    {
        char buffer[64 * 1024];
        const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        for (ssize_t sent = 0; sent < n;) {
            const ssize_t w = ::send(to, buffer + sent, size_t(n - sent), MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            sent += w;
        }
        moved = n;
        return true;
    }

    void run()
    {
        for (;;) {
            std::vector<pollfd> fds = {{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const auto &[client, link] : m_links) {
                fds.push_back({client, POLLIN, 0});
                fds.push_back({link.server, POLLIN, 0});
            }
            if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0)
                continue;
            if (fds[0].revents)
                return;
            if (fds[1].revents & POLLIN) {
                const int client = ::accept(m_listener, nullptr, nullptr);
                const int server = ::socket(AF_INET, SOCK_STREAM, 0);
                const sockaddr_in to = loopback(m_serverPort);
                if (client >= 0 && server >= 0 && ::connect(server, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0) {
                    m_links[client] = Link{server, true};
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
            std::vector<int> closed;
            for (size_t i = 2; i + 1 < fds.size(); i += 2) {
                const int client = fds[i].fd;
                Link &link = m_links[client];
                qint64 moved = 0;
                bool open = true;
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    open = pass(client, link.server, moved);
                    if (open && link.serverSpokeLast) {
                        ++m_requests;
                        link.serverSpokeLast = false;
                    }
                }
                if (open && (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) {
                    open = pass(link.server, client, moved);
                    if (open) {
                        m_bytes += moved;
                        link.serverSpokeLast = true;
                    }
                }
                if (!open)
                    closed.push_back(client);
            }
            for (int client : closed) {
                ::close(m_links[client].server);
                ::close(client);
                m_links.erase(client);
            }
        }
    }

    quint16 m_serverPort;
    quint16 m_port = 0;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    std::map<int, Link> m_links;
    std::atomic<int> m_requests{0};
    std::atomic<qint64> m_bytes{0};
    std::thread m_thread;
};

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
