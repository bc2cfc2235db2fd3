#include "ShopFixture.h"
#include "kiosk/KioskControls.h"
#include "app/Startup.h"

#include "data/ConnectionParameters.h"
#include "shell/QtCompatGui.h"

#include <QScopeGuard>
#include "data/FaultPoints.h"
#include "data/FieldLists.h"
#include "data/UniConnection.h"
#include "kiosk/BarcodeLookup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QThread>
#include <QWindow>

#include <atomic>

using testbed::Engine;
using testbed::TempDatabase;

namespace {

struct Lot
{
    int key;
    QString code;
    QString designation;
    Value retail;
    Value bundleCode;
    Value bundle;
    Value promotion;
    Value promotionPrice;
    Value state;
};

const char *const PromotionFlags[] = {"True", "TRUE", "t", "Y", "yes", "1", "F", "N", "", "0", "NULL"};
constexpr size_t TrueFlags = 5;

const QString Sixty = QStringLiteral("123456789012345678901234567890123456789012345678901234567890");

std::vector<Lot> lots()
{
    const Value active = QStringLiteral("Actif");
    const Value no;
    std::vector<Lot> l = {
        {1, "1000000000017", "Lait entier 1 L", 120.5, no, no, QStringLiteral("False"), no, active},
        {2, "2000000000001", QStringLiteral("زيت زيتون 1 لتر"), 50.0, QStringLiteral("2000000000999"), 280.0, QStringLiteral("F"), 40.0, active},
        {3, "3000000000003", "Café 250 g", 300.0, QStringLiteral("3000000000999"), 1700.0, QStringLiteral("True"), 75.0, active},
        {4, "abc123", "Stored in lower case", 11.0, no, no, no, no, active},
        {5, "5000000000005", "Bundle in lower case", 10.0, QStringLiteral("xyz789"), 99.0, no, no, active},
        {6, "6000000000006", "Promotion without price", 10.0, no, no, QStringLiteral("Yes"), no, active},
        {7, "7000000000007", "Blocked", 10.0, no, no, no, no, QStringLiteral("Bloque")},
        {8, "8000000000008", "No state", 10.0, no, no, no, no, no},
        {9, "9000000000009", "State in capitals", 19.0, no, no, no, no, QStringLiteral("BLOQUE")},
        {10, "", QStringLiteral("تمر دقلة نور"), 850.0, no, no, no, no, active},
        {11, "DUP1", "First of two", 1.0, no, no, no, no, active},
        {12, "DUP1", "Second of two", 2.0, no, no, no, no, active},
        {13, Sixty.left(50), "Long code", 13.0, no, no, no, no, active},
        {14, "NEG1", "Refund", -4.5, no, no, no, no, active},
        {15, "1500000000001", "Promotion at zero", 10.0, no, no, QStringLiteral("Y"), 0.0, active},
        {16, "1600000000001", "Bundle promotion without price", 10.0, QStringLiteral("1600000000999"), 55.0,
         QStringLiteral("True"), no, active},
    };
    // Promotion flags read as truth values; NULL for the last one.
    for (size_t i = 0; i < std::size(PromotionFlags); ++i) {
        const bool null = i + 1 == std::size(PromotionFlags);
        l.push_back({int(20 + i), QStringLiteral("PROMO-%1").arg(i), QStringLiteral("Promotion %1").arg(PromotionFlags[i]),
                     10.0, no, no, null ? no : Value(QString::fromLatin1(PromotionFlags[i])), 5.0, active});
    }
    return l;
}

void fill(TempDatabase &db)
{
    for (const Lot &lot : lots()) {
        db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION, PRIX_DETAIL,"
                                  " CODE_BARE_FARDO, PRIX_FARDO, PROMOTION, PRIX_PROMOTION, ETAT_LOTS) values (?,?,?,?,?,?,?,?,?,?)"),
                   {qint32(lot.key), qint32(lot.key), lot.code.isEmpty() ? Value() : Value(lot.code), lot.designation,
                    lot.retail, lot.bundleCode, lot.bundle, lot.promotion, lot.promotionPrice, lot.state});
    }
    db.execute(QStringLiteral("insert into MULITE_CODE_BARRE (CLE_MULITE, CODE_BARRE, CLE_LOTS_AUTO, REMARQUE_CODE) values (1, 'extra42', 10, 'carton')"));
    db.execute(QStringLiteral("insert into MULITE_CODE_BARRE (CLE_MULITE, CODE_BARRE, CLE_LOTS_AUTO) values (2, '8000000000008', 7)"));
}

struct Seen
{
    bool found;
    QString price;
    QString designation;
};

} // namespace

class TestLookup : public QObject
{
    Q_OBJECT

    std::optional<ShopUnderTest> m_shop;

    TF_View &view() { return *m_shop->kiosk->view; }

    // What `quelvane --lookup` prints for a code, run in the kiosk's directory.
    Seen lookUpOnCommandLine(const QString &typed)
    {
        QProcess p;
        if (!runLookUpCommand(p, *m_shop->kiosk, typed))
            return {false, QStringLiteral("timeout"), QString()};
        QString out = QString::fromUtf8(p.readAllStandardOutput());
        // One line, ended as the system ends a line of text (on Windows with a carriage return).
        out.chop(out.endsWith(QLatin1String("\r\n")) ? 2 : 1);
        if (p.exitCode() == 1 && out == lookup::NotRegistered)
            return {false, QStringLiteral("0.00"), QString()};
        if (p.exitCode() != 0)
            return {false, QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(QString::fromUtf8(p.readAllStandardError())), QString()};
        const qsizetype tab = out.indexOf(u'\t');
        return {true, out.left(tab), out.mid(tab + 1)};
    }

private slots:
    void initTestCase()
    {
        // Changes of the tables show at the very next lookup.
        ConnectionParameters exact = connectionparameters::current();
        exact.tableCheckMilliseconds = 0;
        connectionparameters::install(exact);
        m_shop.emplace(fill);
        QCOMPARE(m_shop->kiosk->messages, QStringList());
    }

    void cleanupTestCase()
    {
        m_shop.reset();
    }

    void startsIdleWithTheFieldFocused()
    {
        TF_View &v = *m_shop->kiosk->view;
        QVERIFY(v.Panel5->isVisible());
        QVERIFY(v.Timer1->isActive());
        QTRY_VERIFY(v.cxTextEdit1->hasFocus());
        QCOMPARE(v.cxCurrencyEdit1->text(), QString());
        QCOMPARE(v.DBEdit1->text(), QString());

        // Any key, Enter on an empty field included, shows the result panel and looks nothing up.
        QTest::keyClick(v.cxTextEdit1, Qt::Key_Return);
        QVERIFY(!v.Panel5->isVisible());
        QVERIFY(v.Panel3->isVisible());
        QCOMPARE(v.cxCurrencyEdit1->text(), QString());
        QVERIFY(!v.ARTICLE_SEL_COMPTOIR->isActive());
    }

    void showsThePriceOfAScan_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("designation");

        QTest::newRow("retail") << "1000000000017" << true << "120.50" << "Lait entier 1 L";
        QTest::newRow("bundle code") << "2000000000999" << true << "280.00" << QStringLiteral("زيت زيتون 1 لتر");
        QTest::newRow("own code of a bundled lot") << "2000000000001" << true << "50.00" << QStringLiteral("زيت زيتون 1 لتر");
        QTest::newRow("bundle code on promotion") << "3000000000999" << true << "75.00" << "Café 250 g";
        QTest::newRow("own code on promotion") << "3000000000003" << true << "75.00" << "Café 250 g";
        QTest::newRow("lower-case stored code, scanned") << "ABC123" << true << "11.00" << "Stored in lower case";
        QTest::newRow("lower-case stored code, typed") << "abc123" << true << "11.00" << "Stored in lower case";
        QTest::newRow("lower-case bundle code") << "xyz789" << true << "10.00" << "Bundle in lower case";
        // A promotion without a price is no free item: the price without the promotion is shown.
        QTest::newRow("promotion without price") << "6000000000006" << true << "10.00" << "Promotion without price";
        QTest::newRow("bundle promotion without price") << "1600000000999" << true << "55.00" << "Bundle promotion without price";
        QTest::newRow("promotion at zero") << "1500000000001" << true << "0.00" << "Promotion at zero";
        QTest::newRow("blocked lot") << "7000000000007" << false << "0.00" << "";
        QTest::newRow("lot without state") << "8000000000008" << false << "0.00" << "";
        QTest::newRow("state in capitals") << "9000000000009" << true << "19.00" << "State in capitals";
        QTest::newRow("extra barcode only") << "EXTRA42" << true << "850.00" << QStringLiteral("تمر دقلة نور");
        QTest::newRow("several lots") << "DUP1" << true << "1.00" << "First of two";
        QTest::newRow("60 characters") << Sixty << true << "13.00" << "Long code";
        QTest::newRow("negative price") << "NEG1" << true << "-4.50" << "Refund";
        QTest::newRow("miss") << "4242424242424" << false << "0.00" << "";
        for (size_t i = 0; i < std::size(PromotionFlags); ++i) {
            const QString flag = QString::fromLatin1(PromotionFlags[i]);
            QTest::newRow(qPrintable(QStringLiteral("PROMOTION '%1'").arg(flag))) << QStringLiteral("PROMO-%1").arg(i) << true
                << (i < TrueFlags ? "5.00" : "10.00") << QStringLiteral("Promotion %1").arg(flag);
        }
    }

    void showsThePriceOfAScan()
    {
        QFETCH(QString, typed);
        QFETCH(bool, found);
        QFETCH(QString, price);
        QFETCH(QString, designation);
        TF_View &v = *m_shop->kiosk->view;

        v.Timer1Timer();
        QVERIFY(v.Panel5->isVisible());
        m_shop->kiosk->scan(typed);
        QCOMPARE(m_shop->kiosk->messages, QStringList());
        QVERIFY(!v.Panel5->isVisible());
        QVERIFY(v.Panel3->isVisible());
        QCOMPARE(v.cxCurrencyEdit1->text(), price);
        QCOMPARE(v.DBEdit1->text(), designation);
        QCOMPARE(v.Label6->isVisible(), !found);
        if (found) {
            QCOMPARE(v.cxTextEdit1->text(), lookup::asTypedIntoField(typed));
            QCOMPARE(v.cxTextEdit1->selectedText(), v.cxTextEdit1->text());
        } else {
            QCOMPARE(v.cxTextEdit1->text(), QString());
        }

        // The technician's command runs the same lookup and agrees.
        const Seen cli = lookUpOnCommandLine(typed);
        QCOMPARE(cli.price, price);
        QCOMPARE(cli.found, found);
        QCOMPARE(cli.designation, designation);
    }

    void enterAgainRepeatsTheLookup()
    {
        TF_View &v = *m_shop->kiosk->view;
        v.Timer1Timer();
        m_shop->kiosk->scan(QStringLiteral("1000000000017"));
        QTest::keyClick(v.cxTextEdit1, Qt::Key_Return);
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("120.50"));
        // The next scan replaces the selected code.
        m_shop->kiosk->scan(QStringLiteral("NEG1"));
        QCOMPARE(v.cxTextEdit1->text(), QStringLiteral("NEG1"));
        QCOMPARE(v.DBEdit1->text(), QStringLiteral("Refund"));
    }

    // A scanner types faster than lookups run: characters that arrive meanwhile wait in the queue
    // and are handled afterwards, in order.
    void keepsKeysThatArriveDuringALookup()
    {
        TF_View &v = view();
        v.Timer1Timer();
        for (const QString &code : {QStringLiteral("1000000000017"), QStringLiteral("NEG1")}) {
            for (QChar c : code)
                QCoreApplication::postEvent(v.cxTextEdit1, new QKeyEvent(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c)));
            QCoreApplication::postEvent(v.cxTextEdit1, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
        }
        QCoreApplication::processEvents();
        QCOMPARE(m_shop->kiosk->messages, QStringList());
        QCOMPARE(v.cxTextEdit1->text(), QStringLiteral("NEG1"));
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("-4.50"));
        QCOMPARE(v.DBEdit1->text(), QStringLiteral("Refund"));
    }

    // A scanner's Enter reaches the window once, and so is one lookup, however long the answer
    // takes: the field lets Enter go on to its parents after the lookup, and keys that arrived
    // during the wait (the Enter's release here) must not make that a second Enter.
    void oneScanIsOneLookupHoweverSlow()
    {
        TF_View &v = view();
        v.Timer1Timer();
        QWindow *window = v.windowHandle();
        QVERIFY(window);
        auto lookups = std::make_shared<std::atomic<int>>(0);
        auto released = std::make_shared<std::atomic<bool>>(false);
        faultpoint::install([lookups, released](faultpoint::Step at, const QString &text) {
            // Statement A's run (statement B's names the extra codes' table too).
            if (at != faultpoint::Step::Execute || !text.contains(QLatin1String("ARTICL_LOTS"))
                || text.contains(QLatin1String("MULITE_CODE_BARRE")))
                return;
            // The first lookup is held until the scanner's release came during its wait (a
            // minute at most); a second one would run at once.
            if (++*lookups > 1)
                return;
            QElapsedTimer held;
            held.start();
            while (!*released && held.elapsed() < 60000)
                QThread::msleep(2);
        });
        const auto restore = qScopeGuard([released] {
            *released = true;
            faultpoint::install(nullptr);
        });
        // When the release reaches the field, handed on after the wait.
        bool releaseDelivered = false;
        struct ReleaseSeen : QObject
        {
            bool &seen;
            explicit ReleaseSeen(bool &s) : seen(s) {}
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return)
                    seen = true;
                return false;
            }
        } releaseSeen(releaseDelivered);
        v.cxTextEdit1->installEventFilter(&releaseSeen);
        for (const char c : QByteArrayLiteral("1000000000017"))
            QTest::keyClick(window, c);
        // The release comes from the scanner while the lookup waits: the timer fires only once the
        // wait turns the window's event loop.
        QTimer::singleShot(200, window, [window, released] {
            QTest::keyRelease(window, Qt::Key_Return);
            *released = true;
        });
        QTest::keyPress(window, Qt::Key_Return);
        // A second lookup would begin as the release is handed on, or with what that posts.
        QTRY_VERIFY(releaseDelivered);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        v.cxTextEdit1->removeEventFilter(&releaseSeen);
        QCOMPARE(lookups->load(), 1);
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("120.50"));
        QCOMPARE(v.cxTextEdit1->text(), QStringLiteral("1000000000017"));
        QCOMPARE(m_shop->kiosk->messages, QStringList());
    }

    // A failure in the middle of a run: one message box, the result panel stays with the code,
    // selected so that the next scan replaces it, and without the previous item's price (it does
    // not belong to this code); the next lookup works again once the cause is gone.
    void reportsADatabaseFailure()
    {
        TF_View &v = *m_shop->kiosk->view;
        v.Timer1Timer();
        m_shop->kiosk->scan(QStringLiteral("1000000000017"));
        m_shop->db.execute(QStringLiteral("alter table ARTICL_LOTS alter column RESTOUREN to RESTOUREN_OLD"));

        QTest::keyClick(v.cxTextEdit1, Qt::Key_Return);
        QCOMPARE(m_shop->kiosk->messages, QStringList{QStringLiteral("ARTICLE_SEL_COMPTOIR: Field 'RESTOUREN' not found.")});
        QCOMPARE(m_shop->kiosk->captions, QStringList{errorreport::applicationTitle()});
        QVERIFY(v.Panel3->isVisible());
        QVERIFY(!v.Label6->isVisible());
        QCOMPARE(v.cxCurrencyEdit1->text(), QString());
        QCOMPARE(v.cxTextEdit1->text(), QStringLiteral("1000000000017"));
        QCOMPARE(v.cxTextEdit1->selectedText(), QStringLiteral("1000000000017"));
        QCOMPARE(v.DBEdit1->text(), QString());

        m_shop->db.execute(QStringLiteral("alter table ARTICL_LOTS alter column RESTOUREN_OLD to RESTOUREN"));
        m_shop->kiosk->messages.clear();
        m_shop->kiosk->captions.clear();
        m_shop->kiosk->scan(QStringLiteral("2000000000999"));
        QCOMPARE(m_shop->kiosk->messages, QStringList());
        QCOMPARE(v.cxTextEdit1->text(), QStringLiteral("2000000000999"));
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("280.00"));
    }

    // The lookup statements are prepared once per attachment. The shop's application may change
    // the lot table while the kiosk runs (its change is not refused for the kiosk's sake), and
    // the next lookup is right; after a reconnect they are prepared anew.
    void keepsItsStatementsPreparedThroughChanges()
    {
        TF_View &v = view();
        QString refused;
        auto shop = [&](const QString &sql) {
            try {
                m_shop->db.execute(sql);
            } catch (const Error &e) {
                refused += e.message();
            }
        };
        m_shop->kiosk->scan(QStringLiteral("1000000000017"));
        m_shop->kiosk->scan(QStringLiteral("EXTRA42"));
        UniConnection &connection = *v.UniConnection1;
        QVERIFY(connection.connected());
        const size_t kept = connection.attachment().preparedCount();
        m_shop->kiosk->scan(QStringLiteral("2000000000999"));
        m_shop->kiosk->scan(QStringLiteral("EXTRA42"));
        QCOMPARE(connection.attachment().preparedCount(), kept);

        shop(QStringLiteral("alter table ARTICL_LOTS add ADDED_BY_THE_SHOP varchar(20) default 'x'"));
        shop(QStringLiteral("update ARTICL_LOTS set PRIX_DETAIL = 121.5 where CLE_LOTS_AUTO = 1"));
        m_shop->kiosk->scan(QStringLiteral("1000000000017"));
        QCOMPARE(m_shop->kiosk->messages, QStringList());
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("121.50"));
        shop(QStringLiteral("alter table ARTICL_LOTS alter column DESIGNATION type varchar(300)"));
        shop(QStringLiteral("update ARTICL_LOTS set DESIGNATION = 'Lait entier 1 L, bouteille' where CLE_LOTS_AUTO = 1"));
        m_shop->kiosk->scan(QStringLiteral("1000000000017"));
        QCOMPARE(m_shop->kiosk->messages, QStringList());
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("121.50"));
        QCOMPARE(v.DBEdit1->text(), QStringLiteral("Lait entier 1 L, bouteille"));
        QCOMPARE(v.ARTICLE_SEL_COMPTOIR->fieldByName(QStringLiteral("DESIGNATION")).size(), 300);
        m_shop->kiosk->scan(QStringLiteral("EXTRA42"));
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("850.00"));

        QCOMPARE(refused, QString());
        connection.setConnected(false);
        m_shop->kiosk->scan(QStringLiteral("1000000000017"));
        QCOMPARE(m_shop->kiosk->messages, QStringList());
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("121.50"));
        shop(QStringLiteral("update ARTICL_LOTS set PRIX_DETAIL = 120.5, DESIGNATION = 'Lait entier 1 L' where CLE_LOTS_AUTO = 1"));
        shop(QStringLiteral("alter table ARTICL_LOTS drop ADDED_BY_THE_SHOP"));
        m_shop->kiosk->scan(QStringLiteral("1000000000017"));
        QCOMPARE(m_shop->kiosk->messages, QStringList());
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("120.50"));
        QCOMPARE(refused, QString());
    }

    // What is stored is what is shown, on the screen and by the technician's lookup alike: a
    // NUMERIC or DECIMAL price reaches both as its exact decimal, a FLOAT or DOUBLE PRECISION one
    // as its shortest decimal text, and both round it to cents once, half away from zero. (A
    // stored 2.675 printed 2.67 on the command line and showed 2.68; a FLOAT 1.005 showed 1.00.)
    void showsTheStoredPriceExactly_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        const struct
        {
            const char *type;
            const char *stored;
            const char *shown;
        } rows[] = {
            {"numeric(18,1)", "0.3", "0.30"},
            {"numeric(18,2)", "1.15", "1.15"},
            {"numeric(18,2)", "-0.01", "-0.01"},
            {"numeric(18,3)", "2.675", "2.68"},
            {"numeric(18,3)", "2.674", "2.67"},
            {"numeric(18,3)", "1.005", "1.01"},
            {"numeric(18,3)", "-1.005", "-1.01"},
            {"numeric(18,3)", "-0.004", "0.00"},
            {"numeric(18,4)", "2.0049", "2.00"},
            {"numeric(18,4)", "2.0050", "2.01"},
            {"numeric(18,4)", "99999.9950", "100000.00"},
            {"numeric(9,3)", "1.005", "1.01"},   // stored as a 32-bit integer
            {"numeric(4,3)", "1.005", "1.01"},   // as a 16-bit one
            {"decimal(18,3)", "-0.005", "-0.01"},
            {"float", "1.005", "1.01"},
            {"float", "2.675", "2.68"},
            {"float", "110", "110.00"},
            {"double precision", "2.675", "2.68"},
            {"double precision", "1.005", "1.01"},
            {"double precision", "-1.005", "-1.01"},
            {"double precision", "0.125", "0.13"},
            {"double precision", "1234567.895", "1234567.90"},
        };
        for (const auto &row : rows)
            QTest::addRow("%s %s", row.type, row.stored) << QString::fromLatin1(row.type) << QString::fromLatin1(row.stored)
                                                         << QString::fromLatin1(row.shown);
    }

    void showsTheStoredPriceExactly()
    {
        QFETCH(QString, type);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        // The retail price column of the test's catalogue, for this row's type.
        auto retype = [this](const QString &columnType) {
            m_shop->db.execute(QStringLiteral("alter table ARTICL_LOTS drop PRIX_DETAIL"));
            m_shop->db.execute(QStringLiteral("alter table ARTICL_LOTS add PRIX_DETAIL %1").arg(columnType));
        };
        const auto restore = qScopeGuard([&] {
            retype(QStringLiteral("double precision"));
            for (const Lot &lot : lots())
                m_shop->db.execute(QStringLiteral("update ARTICL_LOTS set PRIX_DETAIL = ? where CLE_LOTS_AUTO = ?"),
                                   {lot.retail, qint32(lot.key)});
        });
        retype(type);
        m_shop->db.execute(QStringLiteral("update ARTICL_LOTS set PRIX_DETAIL = cast('%1' as %2) where CLE_LOTS_AUTO = 1")
                               .arg(stored, type));
        TF_View &v = view();
        v.Timer1Timer();
        m_shop->kiosk->scan(QStringLiteral("1000000000017"));
        QCOMPARE(m_shop->kiosk->messages, QStringList());
        QCOMPARE(v.cxCurrencyEdit1->text(), shown);
        const Seen cli = lookUpOnCommandLine(QStringLiteral("1000000000017"));
        QCOMPARE(cli.price, shown);
    }

    // A bundle code in a fixed-width column carries trailing blanks: found, but the exact test
    // fails and the retail price shows.
    void bundleCodeWithTrailingBlanks()
    {
        TempDatabase db(Engine::Server, {posschema::createArticlLots({{"CODE_BARE_FARDO", "CHAR(20)"}}),
                                         posschema::createMuliteCodeBarre(), posschema::createEntreprise(),
                                         posschema::createEntet()});
        db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CODE_BARRE, CODE_BARE_FARDO, PRIX_DETAIL, PRIX_FARDO, DESIGNATION, ETAT_LOTS)"
                                  " values (1, 'OWN1', 'BND1', 10, 99, 'Pack', 'Actif')"));
        KioskUnderTest kiosk({db.connectionString(), db.connectionString()});
        kiosk.show();
        kiosk.scan(QStringLiteral("BND1"));
        QCOMPARE(kiosk.messages, QStringList());
        QCOMPARE(kiosk.view->cxCurrencyEdit1->text(), QStringLiteral("10.00"));
        QCOMPARE(kiosk.view->ARTICLE_SEL_COMPTOIR->fieldByName("CODE_BARE_FARDO").asString(),
                 QStringLiteral("BND1                "));
        QProcess cli;
        QVERIFY(runLookUpCommand(cli, kiosk, QStringLiteral("bnd1")));
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()).remove(u'\r'), QStringLiteral("10.00\tPack\n"));
    }

    // Without Ch.txt: one box after the splash, one more when the window shows; the idle panel
    // shows, the reset timer runs all the same, and every Enter reports the connection error again.
    void startsWithoutChTxt()
    {
        KioskUnderTest kiosk({}, false);
        // Said once, with the window already on the screen, naming the file's full path; the
        // connections it left empty add no box of their own.
        QCOMPARE(kiosk.messages.size(), 0);
        kiosk.show();
        QCOMPARE(kiosk.messages.size(), 1);
        QVERIFY2(kiosk.messages.front().startsWith(
                     QStringLiteral("Cannot open file \"%1\". ").arg(QDir::toNativeSeparators(kiosk.directory() + QStringLiteral("/Ch.txt")))),
                 qPrintable(kiosk.messages.front()));
        QVERIFY2(kiosk.messages.front().contains(QStringLiteral("\n\nHint: the kiosk reads Ch.txt in the folder it is started in;")),
                 qPrintable(kiosk.messages.front()));
        QVERIFY(kiosk.view->Panel5->isVisible());
        QVERIFY(kiosk.view->Timer1->isActive());
        QVERIFY(!kiosk.view->ENTET->isActive());
        kiosk.scan(QStringLiteral("1"));
        QCOMPARE(kiosk.messages.size(), 2);
        kiosk.scan(QStringLiteral("2"));
        QCOMPARE(kiosk.messages.size(), 3);
        // Retries at the ticks are quiet.
        kiosk.view->Timer1Timer();
        kiosk.view->Timer1Timer();
        QCOMPARE(kiosk.messages.size(), 3);
    }

    // A kiosk that booted before its database: it shows the failures once, keeps ticking, and
    // comes back by itself when the database is there, banners included.
    // Each broken set-up is said in one box, once the window is on the screen: the engine's
    // message, the Ch.txt line (never the login) and the hint --check would give.
    void saysAStartUpFailureOnce_data()
    {
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<QString>("expected"); // a part of the one box's text
        QTest::newRow("no Ch.txt") << "none" << "Hint: the kiosk reads Ch.txt in the folder it is started in";
        QTest::newRow("database file missing") << "missing" << "Hint: the path names a file";
        QTest::newRow("wrong password") << "password" << "Hint: the login is ISC_USER and ISC_PASSWORD";
        QTest::newRow("no server") << "no server" << "Hint: no Firebird server answers at that address";
    }

    void saysAStartUpFailureOnce()
    {
        QFETCH(QString, setUp);
        QFETCH(QString, expected);
        QTemporaryDir shop;
        QString line = shop.filePath(QStringLiteral("none.fdb"));
        if (setUp == u"no server")
            line = QStringLiteral("127.0.0.1/1:") + line;
        if (setUp == u"password")
            line = m_shop->db.connectionString();
        const QByteArray password = qgetenv("ISC_PASSWORD");
        if (setUp == u"password") {
            qputenv("ISC_PASSWORD", "Wr0ng-Secret");
            installConnectionParameters();
        }
        const auto restore = qScopeGuard([password] {
            qputenv("ISC_PASSWORD", password);
            installConnectionParameters();
        });
        KioskUnderTest kiosk({line, line}, setUp != u"none");
        QCOMPARE(kiosk.messages, QStringList());
        kiosk.show();
        QCOMPARE(kiosk.messages.size(), 1);
        const QString text = kiosk.messages.front();
        qInfo().noquote() << "start-up box:" << QTest::currentDataTag() << "\n" << text;
        QVERIFY2(text.contains(expected), qPrintable(text));
        if (setUp != u"none")
            QVERIFY2(text.contains(QStringLiteral("\n\nCh.txt line 1: ") + line + u'\n'), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("Wr0ng-Secret")));
        QVERIFY(!text.contains(QStringLiteral("file \"\"")));
    }

    // A Ch.txt that cannot serve the shop header's connection is said once, with its hint; the
    // lookups' connection, which works, is left alone: no tick reads the file again (it is gone
    // here, so a tick that did would leave the lookups without a connection).
    void aChTxtThatCannotServeIsSaidOnce_data()
    {
        QTest::addColumn<QString>("second"); // the file's second line; "-": none
        QTest::addColumn<QString>("hint");
        QTest::newRow("one line") << "-" << "Hint: Ch.txt has only one line; Ch.txt holds two lines";
        QTest::newRow("a blank second line") << " \t" << "Hint: Ch.txt's line 2 is blank; Ch.txt holds two lines";
    }

    void aChTxtThatCannotServeIsSaidOnce()
    {
        QFETCH(QString, second);
        QFETCH(QString, hint);
        QStringList lines{m_shop->db.connectionString()};
        if (second != u"-")
            lines << second;
        KioskUnderTest kiosk(lines);
        kiosk.show();
        QCOMPARE(kiosk.messages.size(), 1);
        const QString text = kiosk.messages.front();
        QVERIFY2(text.contains(QStringLiteral("\n\nCh.txt line 2: (none)\n") + hint), qPrintable(text));
        TF_View &v = *kiosk.view;
        QVERIFY(v.UniConnection1->connected());
        QVERIFY(QFile::remove(QDir(kiosk.directory()).filePath(QStringLiteral("Ch.txt"))));
        for (int tick = 0; tick < 3; ++tick)
            v.Timer1Timer();
        QCOMPARE(kiosk.messages.size(), 1);
        QVERIFY(v.UniConnection1->connected());
        QCOMPARE(v.UniConnection1->database(), m_shop->db.connectionString());
        kiosk.scan(QStringLiteral("1000000000017"));
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("120.50"));
        QCOMPARE(kiosk.messages.size(), 1);
    }

    // A scanner's burst typed while a start-up box is up closes the box and is looked up whole,
    // every character in order: the box opens before the window was ever active, so nothing had
    // the focus when it came up.
    void aScanDuringAStartUpBoxIsLookedUpWhole_data()
    {
        QTest::addColumn<QString>("setUp");
        QTest::newRow("line 2 names a missing file") << "line 2 missing";
        QTest::newRow("the database not there at start") << "late";
    }

    void aScanDuringAStartUpBoxIsLookedUpWhole()
    {
        QFETCH(QString, setUp);
        // The only window: the test case's kiosk gives up its focus.
        view().hide();
        const auto showAgain = qScopeGuard([this] { m_shop->kiosk->show(); });
        QTemporaryDir shop;
        const QString missing = shop.filePath(QStringLiteral("none.fdb"));
        const QString late = shop.filePath(QStringLiteral("late.fdb"));
        std::optional<TempDatabase> lateDb;
        QStringList lines{m_shop->db.connectionString(), missing};
        if (setUp == u"late") {
            lateDb.emplace(Engine::Embedded);
            fill(*lateDb);
            lateDb->detach();
            lines = QStringList{late, late};
        }
        KioskUnderTest kiosk(lines);
        // The start-up box is the real one; what comes after it is written down.
        QStringList boxes;
        errorreport::setReporter([&](const QString &caption, const QString &text) {
            boxes << text;
            if (boxes.size() == 1)
                errorreport::showMessageBox(caption, text);
        });
        if (lateDb)
            QVERIFY(QFile::copy(lateDb->connectionString(), late));
        // The burst, as a scanner types it, once the box is up: through the window system into
        // the box's window, without a turn of the event loop between the keys.
        bool typed = false;
        QTimer typist;
        typist.setInterval(1);
        QObject::connect(&typist, &QTimer::timeout, [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (typed || !box || !box->windowHandle() || !box->isVisible())
                return;
            typed = true;
            for (const QChar c : QStringLiteral("1000000000017"))
                QTest::keyClick(box->windowHandle(), c.toLatin1());
            QTest::keyClick(box->windowHandle(), Qt::Key_Return);
        });
        typist.start();
        // As the kiosk starts: shown, and the box up before anything was activated.
        kiosk.view->show();
        QTRY_VERIFY(typed);
        QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
        TF_View &v = *kiosk.view;
        QTRY_COMPARE(v.cxTextEdit1->text(), QStringLiteral("1000000000017"));
        QTRY_COMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("120.50"));
        QCOMPARE(v.DBEdit1->text(), QStringLiteral("Lait entier 1 L"));
        QCOMPARE(boxes.size(), 1);
    }

    void comesBackWhenTheDatabaseAppears()
    {
        TempDatabase db(Engine::Embedded);
        fill(db);
        QImage banner(600, 100, QImage::Format_RGB32);
        banner.fill(QColor(200, 30, 30));
        db.execute(QStringLiteral("insert into ENTET (CLE_ENTET, IMAGE_HAUT, IMAHE_BASE) values (1, ?, ?)"),
                   {testbed::encodedPicture(banner, "PNG"), testbed::encodedPicture(banner, "PNG")});
        db.detach();

        QTemporaryDir shop;
        const QString late = shop.filePath(QStringLiteral("late.fdb"));
        KioskUnderTest kiosk({late, late});
        kiosk.show();
        // One cause, one box, with the window already there: the set-up and the company query at
        // show fail alike on the file that is not there yet.
        QCOMPARE(kiosk.messages.size(), 1);
        QVERIFY2(kiosk.messages.front().contains(QStringLiteral("\n\nCh.txt line 1: ") + late + QStringLiteral("\nHint: the path names a file")),
                 qPrintable(kiosk.messages.front()));
        TF_View &v = *kiosk.view;
        QVERIFY(v.Timer1->isActive());
        QVERIFY(qtcompat::pixmapOf(*v.cxDBImage1).isNull());
        kiosk.scan(QStringLiteral("1000000000017"));
        QCOMPARE(kiosk.messages.size(), 2);
        v.Timer1Timer();
        QCOMPARE(kiosk.messages.size(), 2);
        QVERIFY(v.Panel5->isVisible());

        QVERIFY(QFile::copy(db.connectionString(), late));
        v.Timer1Timer();
        QCOMPARE(kiosk.messages.size(), 2);
        QVERIFY(v.Entreprise->isActive());
        QVERIFY(v.ENTET->isActive());
        QCOMPARE(qtcompat::pixmapOf(*v.cxDBImage1).size(), v.layout().banner);
        QCOMPARE(qtcompat::pixmapOf(*v.cxDBImage2).size(), v.layout().banner);
        kiosk.scan(QStringLiteral("1000000000017"));
        QCOMPARE(kiosk.messages.size(), 2);
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("120.50"));
        QCOMPARE(v.DBEdit1->text(), QStringLiteral("Lait entier 1 L"));
        v.Timer1Timer();
        QVERIFY(v.Panel5->isVisible());
        QCOMPARE(v.cxCurrencyEdit1->text(), QString());
    }
};

QUELVANE_TEST_MAIN(TestLookup)
#include "tst_lookup.moc"
