// The kiosk against a server that fails the way a shop's does: killed, restarted, hung.
#include "tests/KioskFixture.h"
#include "app/Startup.h"
#include "base/Log.h"
#include "data/ConnectionParameters.h"
#include "data/DataSet.h"
#include "data/DatabaseThread.h"
#include "data/FaultPoints.h"
#include "data/FieldLists.h"
#include "data/Table.h"
#include "kiosk/BarcodeLookup.h"
#include "data/UniConnection.h"
#include "shell/platform/Platform.h"
#include "shopinfo/Uentet.h"
#include "kiosk/KioskControls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QPointer>
#include <QThread>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <tuple>

using namespace testbed;

namespace {

using faultpoint::Step;

// What a step's failure looks like to the client.
enum class Fault { Lost, Refused, Cancelled, Refusal, Killed };

fb::DbError clientError(Fault fault)
{
    switch (fault) {
    case Fault::Lost:
        return {QStringLiteral("Error reading data from the connection."), {335544721, 335544726}};
    case Fault::Refused:
        return {QStringLiteral("Unable to complete network request to host \"127.0.0.1\".\n"
                               "Failed to establish a connection."),
                {335544721, 335544722}};
    case Fault::Cancelled:
        return {QStringLiteral("operation was cancelled"), {335544794}};
    default:
        return {QStringLiteral("internal Firebird consistency check"), {335544333}};
    }
}

// Counts the paintings of one window's widgets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget &window) : m_window(window) { qApp->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == &m_window)
            ++count;
        return false;
    }

private:
    QWidget &m_window;
};

// A kiosk process in its folder, with a guard folder of its own and the given settings besides
// the test's.
void prepareKiosk(QProcess &kiosk, const QString &folder, const QStringList &settings = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    for (const QString &setting : settings)
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    kiosk.setProcessEnvironment(env);
    kiosk.setWorkingDirectory(folder);
}

// Whether the kiosk process ended within the time; one that did not is killed.
bool endsWithin(QProcess &kiosk, int milliseconds)
{
    if (kiosk.state() == QProcess::NotRunning || kiosk.waitForFinished(milliseconds))
        return true;
#ifdef _WIN32
    kiosk.kill();
#else
    if (kiosk.processId() <= 0) // never kill(0): that is the test's own process group
        return false;
    ::kill(pid_t(kiosk.processId()), SIGKILL);
#endif
    kiosk.waitForFinished();
    return false;
}

// Types a scan into the kiosk's field after a while, as the next customer does.
void scanLater(TF_View &v, int milliseconds, const QString &code)
{
    QTimer::singleShot(milliseconds, &v, [&v, code] {
        QTest::keyClicks(v.cxTextEdit1, code);
        QTest::keyClick(v.cxTextEdit1, Qt::Key_Return);
    });
}

#ifndef _WIN32
// Drops (or lets through again) every packet to the port, as a silent network does; only ever
// in the network namespace of the test's own.
bool dropPacketsTo(const QString &port, bool drop)
{
    if (!qEnvironmentVariableIsSet("QUELVANE_PRIVATE_NETWORK"))
        return false;
    QProcess iptables;
    iptables.setProcessChannelMode(QProcess::ForwardedOutputChannel); // a rule already gone says so
    iptables.start(QStringLiteral("iptables"), {drop ? QStringLiteral("-A") : QStringLiteral("-D"), QStringLiteral("INPUT"),
                                                QStringLiteral("-p"), QStringLiteral("tcp"), QStringLiteral("--dport"), port,
                                                QStringLiteral("-j"), QStringLiteral("DROP")});
    return iptables.waitForFinished(10000) && iptables.exitCode() == 0;
}

// Whether the process has a TCP connection to the port: its attach, or a call on it, under way
// (a hung server's kernel still takes connections).
bool connectedTo(qint64 pid, const QString &port)
{
    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-Htnp"), QStringLiteral("state"), QStringLiteral("established"),
                                    QStringLiteral("( dport = :%1 )").arg(port)});
    return ss.waitForFinished(5000) && ss.readAllStandardOutput().contains("pid=" + QByteArray::number(pid) + ',');
}
#endif

#define REQUIRE_PRIVATE_NETWORK()                                                                            \
    if (!qEnvironmentVariableIsSet("QUELVANE_PRIVATE_NETWORK"))                                              \
    QSKIP(qPrintable(qEnvironmentVariableIsSet("QUELVANE_NO_PRIVATE_NETWORK")                                \
                         ? qEnvironmentVariable("QUELVANE_NO_PRIVATE_NETWORK")                               \
                         : QStringLiteral("run by tst_faults_network, in a network namespace of its own")))

// A short answer time-out for the test's calls, the machine's settings again afterwards.
auto answerWithin(int milliseconds)
{
    ConnectionParameters quick = connectionparameters::current();
    quick.answerTimeoutMilliseconds = milliseconds;
    quick.connectTimeoutSeconds = 1;
    quick.probeTimeoutMilliseconds = 1000;
    connectionparameters::install(quick);
    return qScopeGuard([] { installConnectionParameters(); });
}

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Fault)

class TestFaults : public QObject
{
    Q_OBJECT

    std::optional<PrivateServer> m_server;
    std::optional<TempDatabase> m_db;

private slots:
    void initTestCase()
    {
        installConnectionParameters();
        errorreport::setAutoCloseMilliseconds(500);
        m_server.emplace(qEnvironmentVariable("QUELVANE_TEST_FAULT_PORT"));
        m_db.emplace(Engine::Server, posschema::createAll(), m_server->address());
        fillTwoLots(*m_db);
        m_db->detach();
    }

    void cleanupTestCase()
    {
        m_db.reset();
        m_server.reset();
    }

    // A server that takes the lookup and never answers: the lookup is given up within its bound
    // and reported in our own words; meanwhile the window repaints and its reset timer ticks, and
    // a scan typed during the hang waits for its turn. Once the server answers again, that scan
    // is looked up and shown right.
    void hungServerDuringALookup()
    {
        KioskIntervals intervals = testIntervals();
        intervals.reset = 200;
        KioskUnderTest kiosk({m_db->connectionString(), m_db->connectionString()}, true, intervals);
        kiosk.show();
        TF_View &v = *kiosk.view;
        kiosk.scan(QStringLiteral("1000000000017"));
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("120.50"));
        QCOMPARE(kiosk.messages, QStringList());

        const auto restore = answerWithin(1500);
        QSignalSpy ticks(v.Timer1, &QTimer::timeout);
        PaintCounter paintings(v);
        m_server->pause();
        auto resume = qScopeGuard([this] { m_server->resume(); });
        // The next customer scans while the lookup hangs.
        scanLater(v, 400, QStringLiteral("2000000000001"));
        QElapsedTimer clock;
        clock.start();
        QTest::keyClicks(v.cxTextEdit1, QStringLiteral("1000000000017"));
        QTest::keyClick(v.cxTextEdit1, Qt::Key_Return);
        const qint64 waited = clock.elapsed();

        // The bound, then a second for the check that finds the server gone: 2.5 s. The margin,
        // 2 s, is what a busy machine may add; a wait for a second check would take 1.5 + 1 + 5 s.
        QVERIFY2(waited >= 1500 && waited < 2500 + 2000, qPrintable(QString::number(waited)));
        QCOMPARE(kiosk.messages.size(), 1);
        QVERIFY2(kiosk.messages.front().startsWith(QStringLiteral("The database does not answer")),
                 qPrintable(kiosk.messages.front()));
        // 12 are due in 2.5 s; a busy machine may fold some together, a loop that stopped has one.
        QVERIFY2(ticks.count() >= 4, qPrintable(QString::number(ticks.count())));
        QVERIFY2(paintings.count > 0, "the window was not painted during the hang");
        // The previous customer's price is gone; the code waits, selected, for the next scan.
        QCOMPARE(v.cxCurrencyEdit1->text(), QString());
        QCOMPARE(v.cxTextEdit1->selectedText(), QStringLiteral("1000000000017"));
        QCOMPARE(v.cxTextEdit1->text(), QStringLiteral("1000000000017"));

        // The ticks have shown they go on during the hang; from now on one 200 ms after the held
        // scan's price appeared would clear it before a busy machine's test looks.
        v.Timer1->setInterval(3600 * 1000);
        resume.dismiss();
        m_server->resume();
        // The scan typed during the hang comes now, whole and in order.
        QTRY_COMPARE_WITH_TIMEOUT(v.cxCurrencyEdit1->text(), QStringLiteral("280.00"), 15000);
        QCOMPARE(v.cxTextEdit1->text(), QStringLiteral("2000000000001"));
        QCOMPARE(v.DBEdit1->text(), QStringLiteral("Huile 1 L"));
        QCOMPARE(kiosk.messages.size(), 1);
    }

    // Once a call was given up because the server did not answer its check, the next calls are
    // answered within a second, saying since when the database has not answered (each waited its
    // own bound and check: 11 s a scan a minute into an outage); the first call after the server
    // is back is looked up as usual.
    void knownDeadIsSaidAtOnce()
    {
        const auto restore = answerWithin(1500);
        UniConnection connection(QStringLiteral("UniConnection1"));
        connection.setDatabase(m_db->connectionString());
        Query lots(QStringLiteral("ARTICLE_SEL_COMPTOIR"), connection, fieldlists::articleSelComptoir);
        QVERIFY(lookup::lookUp(lots, QStringLiteral("1000000000017")).found);
        m_server->pause();
        auto resume = qScopeGuard([this] { m_server->resume(); });
        auto timed = [&lots](const QString &code) {
            QElapsedTimer clock;
            clock.start();
            QString said;
            try {
                said = lookup::formatPrice(lookup::lookUp(lots, code).price, u'.');
            } catch (const std::exception &e) {
                said = messageOf(e);
            }
            return std::make_pair(clock.elapsed(), said);
        };
        const auto [first, firstSaid] = timed(QStringLiteral("1000000000017"));
        QVERIFY2(firstSaid.startsWith(QStringLiteral("The database does not answer")), qPrintable(firstSaid));
        QVERIFY(connection.deadSince().has_value());
        for (int i = 0; i < 3; ++i) {
            const auto [later, laterSaid] = timed(QStringLiteral("2000000000001"));
            qInfo() << "a scan while the server is known not to answer:" << later << "ms," << laterSaid;
            QVERIFY2(laterSaid.startsWith(QStringLiteral("The database has not answered since ")), qPrintable(laterSaid));
            // The quick look's 0.8 s and 0.6 s for a busy machine: a call that waited for its
            // server again would take its bound (1.5 s) and the check.
            QVERIFY2(later < 800 + 600, qPrintable(QString::number(later)));
        }
        resume.dismiss();
        m_server->resume();
        // Looked up as usual once the server answers again: at once on a quiet machine; on a busy
        // one its first answers may take longer than the quick look, and the probe (every second)
        // or a later call's look sees it back. 6 s are six of the probe's looks: a connection that
        // kept the server for gone would never be right again. Under Wine on a busy machine the
        // first attachment after the pause can take longer than its own bound and is given up
        // once: the next one is answered.
        constexpr qint64 rightAgainWithin = 6000;
#ifdef Q_OS_WIN
        const auto stillDown = [](const QString &said) {
            return said.startsWith(QStringLiteral("The database has not answered since "))
                || said.startsWith(QStringLiteral("The database does not answer"));
        };
#else
        const auto stillDown = [](const QString &said) {
            return said.startsWith(QStringLiteral("The database has not answered since "));
        };
#endif
        QElapsedTimer sinceBack;
        sinceBack.start();
        auto [back, backSaid] = timed(QStringLiteral("2000000000001"));
        while (stillDown(backSaid) && sinceBack.elapsed() < rightAgainWithin) {
            QTest::qWait(100);
            std::tie(back, backSaid) = timed(QStringLiteral("2000000000001"));
        }
        qInfo() << "right again" << sinceBack.elapsed() << "ms after the server was resumed:" << backSaid;
        QCOMPARE(backSaid, QStringLiteral("280.00"));
        QVERIFY2(sinceBack.elapsed() < rightAgainWithin + 500, qPrintable(QString::number(sinceBack.elapsed())));
        QVERIFY(!connection.deadSince().has_value());
    }

    // A failure at any step of a lookup (attaching, preparing, running, fetching, the check of the
    // tables' versions; in statement A or B; at the first try, or at the retry as well) is either
    // got over (the right price) or reported; it never becomes "not registered".
    void failureAtEachStepOfALookup_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("code");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("times"); // 1: the first try; 2: the retry too
        const struct
        {
            Step step;
            const char *name;
        } steps[] = {{Step::Attach, "attach"}, {Step::Prepare, "prepare"}, {Step::TableCheck, "table check"},
                     {Step::Execute, "execute"}, {Step::Fetch, "fetch"}};
        const struct
        {
            Fault fault;
            const char *name;
        } faults[] = {{Fault::Lost, "lost"}, {Fault::Refused, "refused"}, {Fault::Cancelled, "cancelled"},
                      {Fault::Refusal, "engine error"}, {Fault::Killed, "server killed"}};
        for (const auto &step : steps) {
            for (const char *code : {"1000000000017", "EXTRA7"}) {
                for (const auto &fault : faults) {
                    if (fault.fault == Fault::Refused && step.step != Step::Attach)
                        continue;
                    const char *statement = QByteArray(code) == "EXTRA7" ? "B" : "A";
                    if (step.step == Step::Attach && *statement == 'B')
                        continue; // one attach a lookup: statement A's
                    for (int times : {1, 2}) {
                        if (fault.fault == Fault::Killed && times == 2)
                            continue;
                        QTest::addRow("%s, statement %s, %s, %s", step.name, statement, fault.name,
                                      times == 1 ? "once" : "and at the retry")
                            << step.step << QString::fromLatin1(code) << fault.fault << times;
                    }
                }
            }
        }
    }

    void failureAtEachStepOfALookup()
    {
        QFETCH(Step, step);
        QFETCH(QString, code);
        QFETCH(Fault, fault);
        QFETCH(int, times);
        const QString right = code == QLatin1String("EXTRA7") ? QStringLiteral("280.00") : QStringLiteral("120.50");
        ConnectionParameters exact = connectionparameters::current();
        exact.tableCheckMilliseconds = 0; // the check at every run
        exact.retryMilliseconds = 8000;
        connectionparameters::install(exact);
        const auto restore = qScopeGuard([] {
            faultpoint::install(nullptr);
            installConnectionParameters();
        });

        UniConnection connection(QStringLiteral("UniConnection1"));
        connection.setDatabase(m_db->connectionString());
        Query lots(QStringLiteral("ARTICLE_SEL_COMPTOIR"), connection, fieldlists::articleSelComptoir);
        // Statement B runs only after A found nothing: A is run once beforehand for a B row, so
        // that the faults meet B's own steps.
        const bool inB = code == QLatin1String("EXTRA7");
        auto reached = std::make_shared<std::atomic<int>>(0);
        auto inBNow = std::make_shared<std::atomic<bool>>(false);
        const qint64 serverPid = m_server->pid();
        faultpoint::install([=, this](Step at, const QString &text) {
            // Which lookup statement the steps belong to (the tables' check runs statements too).
            if (at != Step::Attach && at != Step::TableCheck && !text.contains(QLatin1String("RDB$RELATION")))
                *inBNow = text.contains(QLatin1String("MULITE_CODE_BARRE"));
            if (at != step || (at != Step::Attach && *inBNow != inB))
                return;
            if (++*reached > times)
                return;
            if (fault == Fault::Killed) {
#ifdef _WIN32
                Q_UNUSED(serverPid);
                qFatal("a Linux process is not killed from Windows");
#else
                ::kill(pid_t(serverPid), SIGKILL);
#endif
                QMetaObject::invokeMethod(qApp, [this] {
                    m_server->kill();
                    QTest::qWait(300);
                    m_server->start();
                }, Qt::QueuedConnection);
                return;
            }
            throw clientError(fault);
        });

        QString outcome;
        try {
            const lookup::Outcome found = lookup::lookUp(lots, code);
            outcome = found.found ? lookup::formatPrice(found.price, u'.') : QStringLiteral("not registered");
        } catch (const std::exception &e) {
            outcome = QStringLiteral("reported: ") + messageOf(e).section(u'\n', 0, 0);
        }
        faultpoint::install(nullptr);
        qInfo().noquote() << "outcome:" << QTest::currentDataTag() << "->" << outcome;
        QVERIFY2(*reached > 0, "the step was never reached");
        QVERIFY2(outcome == right || outcome.startsWith(QLatin1String("reported: ")), qPrintable(outcome));
        // A failure that a retry gets over is never reported.
        if (times == 1 && (fault == Fault::Lost || fault == Fault::Killed || fault == Fault::Refused))
            QCOMPARE(outcome, right);
        // Whatever happened, the next lookup is right.
                const lookup::Outcome after = lookup::lookUp(lots, code);
        QVERIFY(after.found);
        QCOMPARE(lookup::formatPrice(after.price, u'.'), right);
    }

    // A server killed (a crash, a power cut) or restarted between two scans: the second scan is
    // right and no message is shown.
    void serverGoneBetweenTwoScans_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("killed and started") << true;
        QTest::newRow("restarted") << false;
    }

    void serverGoneBetweenTwoScans()
    {
        QFETCH(bool, killed);
        KioskUnderTest kiosk({m_db->connectionString(), m_db->connectionString()});
        kiosk.show();
        TF_View &v = *kiosk.view;
        kiosk.scan(QStringLiteral("1000000000017"));
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("120.50"));
        if (killed) {
            m_server->kill();
            m_server->start();
        } else {
            m_server->restart();
        }
        kiosk.scan(QStringLiteral("2000000000001"));
        QCOMPARE(kiosk.messages, QStringList());
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("280.00"));
        QCOMPARE(v.DBEdit1->text(), QStringLiteral("Huile 1 L"));
    }

    // A scan typed while the server restarts (down for 2.5 s) is answered with its right price
    // and no message: the lookup tries again on a fresh attachment while the window lives, and a
    // scan typed meanwhile waits its turn.
    void scanDuringARestart()
    {
        KioskUnderTest kiosk({m_db->connectionString(), m_db->connectionString()});
        kiosk.show();
        TF_View &v = *kiosk.view;
        kiosk.scan(QStringLiteral("1000000000017"));
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("120.50"));
        m_server->stop();
        QTimer::singleShot(2500, [this] { m_server->start(); });
        scanLater(v, 1000, QStringLiteral("1000000000017"));
        QElapsedTimer clock;
        clock.start();
        QTest::keyClicks(v.cxTextEdit1, QStringLiteral("2000000000001"));
        QTest::keyClick(v.cxTextEdit1, Qt::Key_Return);
        const qint64 waited = clock.elapsed();
        QCOMPARE(kiosk.messages, QStringList());
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("280.00"));
        QCOMPARE(v.DBEdit1->text(), QStringLiteral("Huile 1 L"));
        // It waited for the restart (the server is down for 2.5 s); how long the retries may take
        // (10 s) is what the empty message list says: past it the scan would have been reported.
        QVERIFY2(waited >= 2000, qPrintable(QString::number(waited)));
        // The scan typed during the restart comes next, right.
        QTRY_COMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("120.50"));
        QCOMPARE(kiosk.messages, QStringList());
    }

    // A server that works slowly is not a dead one: a call held three times its bound on a live
    // server is awaited (the connection's second attachment gets answers meanwhile) and
    // answered, with no message; the same bound on a hung server gives up
    // (hungServerDuringALookup). The fault point holds the statement on the connection's thread
    // while the server itself stays free: however fast the machine, the call takes its 3 s.
    void slowButLiveServerIsAwaited()
    {
        ConnectionParameters patient = connectionparameters::current();
        patient.answerTimeoutMilliseconds = 1000;
        patient.probeEveryMilliseconds = 500;
        connectionparameters::install(patient);
        const auto restore = qScopeGuard([] {
            faultpoint::install(nullptr);
            installConnectionParameters();
        });
        UniConnection connection(QStringLiteral("UniConnection1"));
        connection.setDatabase(m_db->connectionString());
        connection.setConnected(true);
        auto held = std::make_shared<std::atomic<bool>>(false);
        auto attachedMeanwhile = std::make_shared<std::atomic<int>>(0);
        faultpoint::install([held, attachedMeanwhile](Step at, const QString &text) {
            if (at == Step::Attach && *held)
                ++*attachedMeanwhile; // the check's own attachment
            if (at != Step::Execute || !text.contains(QLatin1String("ARTICL_LOTS")) || held->exchange(true))
                return;
            QThread::msleep(3 * 1000);
        });
        QElapsedTimer clock;
        clock.start();
        const ResultData counted = connection.run([](const Attachment &a) {
            return a.query(QStringLiteral("select count(*) from ARTICL_LOTS"));
        });
        const qint64 took = clock.elapsed();
        faultpoint::install(nullptr);
        qInfo() << "a call held" << took << "ms on a live server, bound 1 s: answered";
        QVERIFY(*held);
        QCOMPARE(counted.rows.size(), size_t(1));
        QVERIFY2(*attachedMeanwhile >= 1, "the server was not asked whether it answers");
        QVERIFY(!connection.deadSince().has_value());
        QVERIFY(connection.connected());
    }

    // The shop's program holds the header row (an update not yet committed): the save says so in
    // plain words within the lock's 5 s, well inside the answer time-out, and keeps its
    // attachment; it was cut at 8 s as "does not answer" while the lock wait ran to 10 s.
    void saveMeetsARowHeldByAnotherProgram()
    {
        m_db->execute(QStringLiteral("delete from ENTET"));
        m_db->execute(QStringLiteral("insert into ENTET (CLE_ENTET, NOM_SUPERET, TELE) values (1, 'SHOP', '0555')"));
        m_db->detach();
        UniConnection connection(QStringLiteral("UniConnection2"));
        connection.setDatabase(m_db->connectionString());
        Table header(QStringLiteral("ENTET"), QStringLiteral("ENTET"), connection, fieldlists::entet);
        header.open();
        Attachment shopProgram = Attachment::attach(client(), m_db->connectionString(), login(), texts());
        {
            Attachment::WriteTransaction holding = shopProgram.beginWrite();
            holding.execute(QStringLiteral("update ENTET set TELE = '0666'"));
            header.edit();
            header.setFieldValue(header.indexOf(QStringLiteral("TELE")), QStringLiteral("0777"));
            QElapsedTimer clock;
            clock.start();
            QString message;
            try {
                header.post();
            } catch (const std::exception &e) {
                message = messageOf(e);
            }
            const qint64 took = clock.elapsed();
            qInfo() << "save against a held row:" << took << "ms," << message;
            QVERIFY2(message.contains(QStringLiteral("another program is changing the record")), qPrintable(message));
            // The lock's 5 s and 2.5 s for a busy machine, under the answer time-out (8 s) that cut
            // it before (that cut also says "does not answer" instead).
            QVERIFY2(took < 5000 + 2500, qPrintable(QString::number(took)));
            QVERIFY(connection.connected());
        } // rolled back: the row is free again
        header.post();
        QCOMPARE(m_db->query(QStringLiteral("select TELE from ENTET")).rows.front().front(), Value(QStringLiteral("0777")));
        m_db->detach();
    }

    // A save says what happened. The answer of a commit that went through can be lost on the way
    // (Step::Committed): the save is tried again and finds its own write, and says nothing, also
    // in a CHAR column, whose text comes back padded (it said "changed by another program"), and
    // also when it inserted the row (a second save added a second row). Text the code page cannot
    // hold is refused, naming it (it was stored as ?). A save given up while the database does not
    // answer says that its outcome is not known, and is settled once the database answers.
    void saveSaysWhatHappened_data()
    {
        QTest::addColumn<bool>("rowThere");    // the header row exists (an update) or not (an insert)
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("answerLost");  // the commit's answer lost once
        QTest::addColumn<bool>("givenUp");     // the commit's answer later than the call's bound
        QTest::addColumn<QString>("said");     // the message's start, empty: none
        QTest::addColumn<QString>("stored");   // NOM_SUPERET afterwards, padding removed
        QTest::newRow("update, CHAR column, answer lost") << true << "EL BARAKA" << true << false << "" << "EL BARAKA";
        QTest::newRow("insert, answer lost") << false << "EL BARAKA" << true << false << "" << "EL BARAKA";
        QTest::newRow("update, Arabic") << true << QStringLiteral(u"البركة") << false << false << "" << QStringLiteral(u"البركة");
        QTest::newRow("update, text the code page cannot hold")
            << true << QStringLiteral(u"EL BARAKA ☕ ★") << false << false
            << QStringLiteral(u"ENTET: NOM_SUPERET cannot hold ☕★ (they would be stored as ?); nothing was saved") << "SHOP";
        QTest::newRow("update, given up after its commit")
            << true << "EL BARAKA" << false << true << "The database does not answer" << "EL BARAKA";
        QTest::newRow("insert, given up after its commit")
            << false << "EL BARAKA" << false << true << "The database does not answer" << "EL BARAKA";
    }

    void saveSaysWhatHappened()
    {
        QFETCH(bool, rowThere);
        QFETCH(QString, typed);
        QFETCH(bool, answerLost);
        QFETCH(bool, givenUp);
        QFETCH(QString, said);
        QFETCH(QString, stored);
        // The shop's header with a fixed-width name, on the embedded engine (its calls have one
        // bound, which the test makes short).
        TempDatabase db(Engine::Embedded);
        db.execute(QStringLiteral("alter table ENTET drop NOM_SUPERET"));
        db.execute(QStringLiteral("alter table ENTET add NOM_SUPERET char(60)"));
        if (rowThere)
            db.execute(QStringLiteral("insert into ENTET (CLE_ENTET, NOM_SUPERET, TELE) values (1, 'SHOP', '0555')"));
        db.detach();
        ConnectionParameters short_ = connectionparameters::current();
        short_.answerTimeoutMilliseconds = 1000;
        short_.longAnswerTimeoutMilliseconds = 1000;
        connectionparameters::install(short_);
        auto faults = std::make_shared<std::atomic<int>>(0);
        // The commit's answer is held until the test lets it go (a minute at most): past the
        // call's bound however fast the machine.
        auto letGo = std::make_shared<std::atomic<bool>>(false);
        auto answered = std::make_shared<std::atomic<bool>>(false);
        const auto restore = qScopeGuard([letGo] {
            *letGo = true;
            faultpoint::install(nullptr);
            installConnectionParameters();
        });
        UniConnection connection(QStringLiteral("UniConnection2"));
        connection.setDatabase(db.connectionString());
        Table header(QStringLiteral("ENTET"), QStringLiteral("ENTET"), connection, fieldlists::entet);
        header.open();
        faultpoint::install([=](Step at, const QString &) {
            if (at != Step::Committed || ++*faults > 1)
                return;
            if (givenUp) {
                QElapsedTimer held;
                held.start();
                while (!*letGo && held.elapsed() < 60000)
                    QThread::msleep(5);
                *answered = true;
            }
            if (answerLost)
                throw clientError(Fault::Lost);
        });
        auto save = [&](const QString &name) {
            header.edit();
            header.setFieldValue(header.indexOf(QStringLiteral("CLE_ENTET")), qint32(1));
            header.setFieldValue(header.indexOf(QStringLiteral("NOM_SUPERET")), name);
            try {
                header.post();
            } catch (const std::exception &e) {
                return messageOf(e);
            }
            return QString();
        };
        const QString message = save(typed);
        QVERIFY2(said.isEmpty() ? message.isEmpty() : message.startsWith(said), qPrintable(message));
        if (givenUp) {
            QVERIFY(message.contains(QStringLiteral("Whether the record was saved is not known")));
            QVERIFY(header.saveOutcomeUnknown());
            *letGo = true; // the commit's answer comes now
            QTRY_VERIFY(*answered);
            QCOMPARE(header.settleUnknownSave(), Table::Settled::Saved);
            QCOMPARE(header.state(), Table::State::Browse);
        }
        // Saved once more: still one row.
        if (message.isEmpty() || givenUp)
            QCOMPARE(save(typed), QString());
        faultpoint::install(nullptr);
        const ResultData rows = db.query(QStringLiteral("select trim(NOM_SUPERET) from ENTET"));
        db.detach();
        QCOMPARE(rows.rows.size(), size_t(1));
        QCOMPARE(std::get<QString>(rows.rows.front().front()), stored);
    }

    // The editor opened before the server was killed and started again: the save reattaches and
    // writes what was typed, without a message.
    void editorSavesAcrossARestart()
    {
        m_db->execute(QStringLiteral("delete from ENTET"));
        m_db->execute(QStringLiteral("insert into ENTET (CLE_ENTET, NOM_SUPERET, TELE) values (1, 'SHOP', '0555')"));
        m_db->detach();
        QStringList messages;
        const errorreport::Reporter previous = errorreport::currentReporter();
        errorreport::setReporter([&](const QString &, const QString &text) { messages << text; });
        const auto restore = qScopeGuard([&] { errorreport::setReporter(previous); });
        UniConnection connection(QStringLiteral("UniConnection2"));
        connection.setDatabase(m_db->connectionString());
        {
            TFentet editor(connection);
            editor.show();
            QCOMPARE(editor.cxDBTextEdit1->text(), QStringLiteral("SHOP"));
            m_server->kill();
            m_server->start();
            editor.cxDBTextEdit1->setFocus();
            editor.cxDBTextEdit1->selectAll();
            QTest::keyClicks(editor.cxDBTextEdit1, QStringLiteral("el baraka"));
            editor.cxButton1->click();
            QCOMPARE(messages, QStringList());
        }
        // Read back through the editor's own connection, which has met the restarted server: under
        // Wine that server at times turns a new attachment from the same process away for seconds.
        const ResultData row = connection.run([](const Attachment &a) {
            return a.query(QStringLiteral("select NOM_SUPERET, TELE from ENTET"));
        });
        QCOMPARE(row.rows.size(), size_t(1));
        QCOMPARE(std::get<QString>(row.rows.front().at(0)), QStringLiteral("EL BARAKA"));
        QCOMPARE(std::get<QString>(row.rows.front().at(1)), QStringLiteral("0555"));
    }

    // A scan typed into the editor is the customer's: it is looked up, also when the header's own
    // database (the second line) went down meanwhile. The header is read again afterwards,
    // quietly, as the ticks open a data set that is closed; the scan was lost to its failure.
    void scanIntoTheEditorWhileTheHeaderIsDown()
    {
        m_db->execute(QStringLiteral("delete from ENTET"));
        m_db->execute(QStringLiteral("insert into ENTET (CLE_ENTET, NOM_SUPERET, TELE) values (1, 'SHOP', '0555')"));
        m_db->detach();
        TempDatabase lookups(Engine::Server);
        fillTwoLots(lookups);
        KioskUnderTest kiosk({lookups.connectionString(), m_db->connectionString()});
        kiosk.show();
        TF_View &v = *kiosk.view;
        v.setEditorIdleCloseMilliseconds(60000);
        const auto restart = qScopeGuard([this] { m_server->start(); });
        bool sawEditor = false;
        QTimer::singleShot(0, [&] {
            sawEditor = Fentet && Fentet->isVisible();
            if (!sawEditor)
                return;
            QPointer<TFentet> editor = Fentet;
            QTimer::singleShot(15000, [editor] { if (editor) editor->close(); }); // never hangs the test
            m_server->stop();
            QApplication::setActiveWindow(editor);
            editor->cxDBTextEdit1->setFocus();
            QTest::keyClicks(editor->cxDBTextEdit1, QStringLiteral("1000000000017"));
            QTest::keyClick(editor->cxDBTextEdit1, Qt::Key_Return);
        });
        QTest::mouseClick(v.cxImage1, Qt::LeftButton);
        QVERIFY(sawEditor);
        QTRY_COMPARE_WITH_TIMEOUT(v.cxCurrencyEdit1->text(), QStringLiteral("120.50"), 20000);
        QCOMPARE(v.DBEdit1->text(), QStringLiteral("Lait entier 1 L"));
        // The header's failure is the ticks' business: no message box for it.
        QTest::qWait(200);
        QCOMPARE(kiosk.messages, QStringList());
    }

    // The log keeps what went wrong while nobody watched: a connection lost and restored, a call
    // given up, the message box shown, the slow lookup; never the password.
    void logsWhatWentWrong()
    {
        QTemporaryDir logs;
        QVERIFY(applog::startFile(logs.path()));
        const auto stop = qScopeGuard([] { applog::stopFile(); });
        KioskUnderTest kiosk({m_db->connectionString(), m_db->connectionString()});
        kiosk.show();
        TF_View &v = *kiosk.view;
        kiosk.scan(QStringLiteral("1000000000017"));
        m_server->restart();
        kiosk.scan(QStringLiteral("2000000000001"));
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("280.00"));
        {
            const auto restore = answerWithin(500);
            m_server->pause();
            const auto resume = qScopeGuard([this] { m_server->resume(); });
            kiosk.scan(QStringLiteral("1000000000017"));
        }
        QCOMPARE(kiosk.messages.size(), 1);
        QFile file(applog::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(file.readAll());
        for (const QString &expected : {QStringLiteral("quelvane.database: Ch.txt line 1 lost its connection to ") + m_db->connectionString(),
                                        QStringLiteral("quelvane.database: Ch.txt line 1 connected again to ") + m_db->connectionString(),
                                        QStringLiteral("quelvane.database: Ch.txt line 1 gave a call up on "),
                                        QStringLiteral("quelvane.kiosk: message box: ") + kiosk.messages.front(),
                                        QStringLiteral("quelvane.kiosk: slow lookup: 1000000000017 took ")})
            QVERIFY2(log.contains(expected), qPrintable(QStringLiteral("%1\nnot in\n%2").arg(expected, log)));
        QVERIFY(!log.contains(qEnvironmentVariable("ISC_PASSWORD")));
        QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    // The technician's commands wait no longer than the kiosk: a lookup the hung server leaves
    // unanswered ends with the kiosk's message within the bound and the check that the server is
    // gone, and the next one, once the server is back, is answered on a fresh attachment.
    void technicianLookupIsBounded()
    {
        QTemporaryDir dir;
        writeChTxt(dir.path(), {m_db->connectionString(), m_db->connectionString()});
        QProcess p;
        prepareKiosk(p, dir.path(), {QStringLiteral("QUELVANE_ANSWER_TIMEOUT=1.5")});
        p.start(executable(QStringLiteral("quelvane")), {QStringLiteral("--lookup"), QStringLiteral("-")});
        auto answer = [&p](const QByteArray &code) {
            p.write(code + '\n');
            QElapsedTimer clock;
            clock.start();
            while (!p.canReadLine() && p.state() != QProcess::NotRunning && clock.elapsed() < 20000)
                p.waitForReadyRead(100);
            if (!p.canReadLine() && p.state() == QProcess::NotRunning) // what it said, for the failure
                return QStringLiteral("(no answer: the command ended, status %1: %2)")
                    .arg(p.exitCode())
                    .arg(QString::fromUtf8(p.readAllStandardError()));
            return QString::fromUtf8(p.readLine().trimmed());
        };
        QCOMPARE(answer("1000000000017"), QStringLiteral("120.50\tLait entier 1 L"));
        m_server->pause();
        auto resume = qScopeGuard([this] { m_server->resume(); });
        QElapsedTimer clock;
        clock.start();
        const QString given = answer("2000000000001");
        QVERIFY2(given.startsWith(QStringLiteral("error\tThe database does not answer (no reply within ")), qPrintable(given));
        // The bound and the check (3 s at most): 4.5 s, and 2 s for a busy machine; a wait for a
        // second check would take 1.5 + 5 + 3 s.
        QVERIFY2(clock.elapsed() >= 1500 && clock.elapsed() < 4500 + 2000, qPrintable(QString::number(clock.elapsed())));
        resume.dismiss();
        m_server->resume();
        // Right at once; on a busy machine the server's first answers may take longer than the
        // quick look a call takes at a server known not to answer: then right once the probe
        // (every second) or a later look sees it back, within six of the probe's looks.
        QElapsedTimer back;
        back.start();
        QString after = answer("2000000000001");
        while (after.startsWith(QStringLiteral("error\tThe database has not answered since")) && back.elapsed() < 6000) {
            QTest::qWait(200);
            after = answer("2000000000001");
        }
        QCOMPARE(after, QStringLiteral("280.00\tHuile 1 L"));
        QElapsedTimer ending;
        ending.start();
        p.closeWriteChannel();
        QVERIFY2(endsWithin(p, 10000), p.readAllStandardError().constData());
        qInfo("ended %lld ms after its input closed", ending.elapsed());
        QCOMPARE(p.exitCode(), 2); // one lookup failed
    }

#ifndef _WIN32 // POSIX signals
    // The technician's commands end within seconds of their last word, whatever their calls left
    // behind on a hung server (one ran on for 141 s at up to 87 % CPU, its client waiting for the
    // call at exit), and within a second of Ctrl+C or SIGTERM (the client library's own handlers
    // took them, and the command ran on).
    void technicianCommandsEndPromptly_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");  // written once the command runs
        QTest::addColumn<bool>("hung");         // the server stopped answering first
        QTest::addColumn<bool>("silent");       // the network dropped its packets first
        QTest::addColumn<int>("signal");        // sent once it printed, or once it waits (0: none)
        QTest::addColumn<int>("status");
        QTest::newRow("--lookup CODE, hung server") << QStringList{"--lookup", "1000000000017"} << QByteArray() << true << false << 0 << 2;
        QTest::newRow("--check, hung server") << QStringList{"--check"} << QByteArray() << true << false << 0 << 1;
        QTest::newRow("--lookup -, hung server")
            << QStringList{"--lookup", "-"} << QByteArray("1000000000017\n") << true << false << 0 << 2;
        QTest::newRow("--lookup -, Ctrl+C while it waits for its input")
            << QStringList{"--lookup", "-"} << QByteArray("1000000000017\n") << false << false << int(SIGINT) << 128 + SIGINT;
        QTest::newRow("--lookup -, SIGTERM while a call hangs")
            << QStringList{"--lookup", "-"} << QByteArray("1000000000017\n") << true << false << int(SIGTERM) << 128 + SIGTERM;
        QTest::newRow("--lookup -, SIGHUP while a call hangs")
            << QStringList{"--lookup", "-"} << QByteArray("1000000000017\n") << true << false << int(SIGHUP) << 128 + SIGHUP;
        // Run by tst_faults_network, in a network namespace of its own.
        QTest::newRow("silent network: --lookup CODE") << QStringList{"--lookup", "1000000000017"} << QByteArray() << false << true << 0 << 2;
        QTest::newRow("silent network: --check") << QStringList{"--check"} << QByteArray() << false << true << 0 << 1;
    }

    void technicianCommandsEndPromptly()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(bool, hung);
        QFETCH(bool, silent);
        QFETCH(int, signal);
        QFETCH(int, status);
        if (silent)
            REQUIRE_PRIVATE_NETWORK();
        const QString port = qEnvironmentVariable("QUELVANE_TEST_FAULT_PORT");
        QTemporaryDir dir;
        writeChTxt(dir.path(), {m_db->connectionString(), m_db->connectionString()});
        if (hung)
            m_server->pause();
        if (silent)
            QVERIFY(dropPacketsTo(port, true));
        const auto resume = qScopeGuard([this, port, silent] {
            m_server->resume();
            if (silent)
                dropPacketsTo(port, false);
        });
        QProcess p;
        prepareKiosk(p, dir.path(), {QStringLiteral("QUELVANE_ANSWER_TIMEOUT=1.5")});
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(executable(QStringLiteral("quelvane")), arguments);
        QVERIFY(p.waitForStarted());
        if (!input.isEmpty())
            p.write(input);
        QElapsedTimer clock;
        clock.start();
        if (signal != 0) {
            // Once it answered the code, or once it waits for the hung server.
            if (hung)
                QTRY_VERIFY_WITH_TIMEOUT(connectedTo(p.processId(), port), 20000);
            else
                QVERIFY(p.waitForReadyRead(20000));
            QCOMPARE(p.state(), QProcess::Running);
            clock.restart();
            ::kill(pid_t(p.processId()), signal);
        } else {
            // Its input ends at once; what counts is the time from its last word to its end.
            p.closeWriteChannel();
        }
        qint64 lastWord = 0;
        QByteArray said;
        while (p.state() == QProcess::Running && clock.elapsed() < 60000) {
            p.waitForReadyRead(20);
            if (p.bytesAvailable() > 0) {
                said += p.readAll();
                lastWord = clock.elapsed();
            }
        }
        QVERIFY2(endsWithin(p, 1), "still running a minute on");
        said += p.readAll();
        const qint64 took = clock.elapsed() - (signal ? 0 : lastWord);
        QVERIFY2(signal || !said.isEmpty(), "it printed nothing");
        qInfo().noquote() << QTest::currentDataTag() << "ended" << took << "ms after" << (signal ? "the signal" : "printing");
        QVERIFY2(took < (signal ? 1000 : 2000), qPrintable(QString::number(took) + QLatin1Char(' ') + QString::fromUtf8(said)));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), status);
    }

#endif
    // A kiosk whose lookup hangs ends in order, at once, with status 0, when the system asks it to
    // (SIGTERM) or its window is closed (the title bar's close button).
    void endsDuringAHang_data()
    {
        QTest::addColumn<bool>("byClosingTheWindow");
        QTest::addColumn<bool>("idle");
        QTest::newRow("SIGTERM") << false << false;
        QTest::newRow("window closed") << true << false;
        QTest::newRow("window closed while idle") << true << true; // took 16 s: two detaches waited
    }

    void endsDuringAHang()
    {
        QFETCH(bool, byClosingTheWindow);
        QFETCH(bool, idle);
        QTemporaryDir dir;
        writeChTxt(dir.path(), {m_db->connectionString(), m_db->connectionString()});
        QProcess kiosk;
        prepareKiosk(kiosk, dir.path(), {QStringLiteral("QUELVANE_ANSWER_TIMEOUT=120"),
                                         QStringLiteral("QT_MESSAGE_PATTERN=%{time hh:mm:ss.zzz} %{category}: %{message}")});
        QStringList arguments{QStringLiteral("--kiosk-helper")};
        if (byClosingTheWindow)
            arguments << (idle ? QStringLiteral("--close-while-idle") : QStringLiteral("--close-after-typing"));
        kiosk.start(QCoreApplication::applicationFilePath(), arguments);
        auto line = [&kiosk](const char *expected) {
            QElapsedTimer clock;
            clock.start();
            while (!kiosk.canReadLine() && clock.elapsed() < 20000)
                kiosk.waitForReadyRead(100);
            return kiosk.readLine().trimmed() == expected;
        };
        QVERIFY(line("shown"));
        m_server->pause();
        const auto resume = qScopeGuard([this] { m_server->resume(); });
        writeFile(dir.path(), QStringLiteral("go"), QByteArray()); // the helper goes on, the server hung
        QVERIFY(line(idle ? "idle" : "typed"));
        // The lookup hangs: its wait turns the window's event loop.
        if (!idle)
            QVERIFY(line("waiting"));
        QElapsedTimer clock;
        if (byClosingTheWindow) {
            QVERIFY(line("closing"));
            // Measured once the window is gone: without a window manager, Wine waits up to 2 s
            // for the X server to say a window was withdrawn.
            QVERIFY(line("closed"));
            clock.start();
        } else {
            QCOMPARE(kiosk.state(), QProcess::Running);
            clock.start();
#ifdef _WIN32
            QSKIP("no SIGTERM on Windows: the end of the session is tested by wine_kiosk");
#else
            ::kill(pid_t(kiosk.processId()), SIGTERM);
#endif
        }
        QVERIFY2(endsWithin(kiosk, 10000), kiosk.readAllStandardError().constData());
        const qint64 took = clock.elapsed();
        qInfo() << "ended" << took << "ms after the request";
        if (took >= 2500) { // what the kiosk did meanwhile
            QFile log(QDir(dir.path()).filePath(QLatin1String(applog::FileName)));
            if (log.open(QIODevice::ReadOnly))
                for (const QByteArray &said : log.readAll().split('\n'))
                    if (!said.contains("DpiScaling"))
                        qInfo().noquote() << "  kiosk:" << said;
        }
        QVERIFY2(took < 2500, qPrintable(QString::number(took))); // against a 120 s answer time-out
        QCOMPARE(kiosk.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kiosk.exitCode(), 0);
    }

#ifndef _WIN32
    // Behind a network that drops every packet, attaching gives up within the connect time-out
    // and a second (it sat in the client's connect() for 69 s), a call on an attachment made
    // before gives up within its bound and the check, and the window's thread goes on at once
    // each time: the calls left behind finish on their own.
    void silentNetworkIsBounded()
    {
        REQUIRE_PRIVATE_NETWORK();
        const QString port = qEnvironmentVariable("QUELVANE_TEST_FAULT_PORT");
        ConnectionParameters quick = connectionparameters::current();
        quick.connectTimeoutSeconds = 2;
        quick.answerTimeoutMilliseconds = 1500;
        quick.probeTimeoutMilliseconds = 1000;
        quick.retryMilliseconds = 0;
        connectionparameters::install(quick);
        const auto restore = qScopeGuard([port] {
            dropPacketsTo(port, false);
            installConnectionParameters();
        });

        UniConnection connected(QStringLiteral("UniConnection1"));
        connected.setDatabase(m_db->connectionString());
        Query lots(QStringLiteral("ARTICLE_SEL_COMPTOIR"), connected, fieldlists::articleSelComptoir);
        QCOMPARE(lookup::formatPrice(lookup::lookUp(lots, QStringLiteral("1000000000017")).price, u'.'), QStringLiteral("120.50"));
        QVERIFY(dropPacketsTo(port, true));

        auto timed = [](const std::function<void()> &call) {
            QElapsedTimer clock;
            clock.start();
            QString message;
            try {
                call();
            } catch (const std::exception &e) {
                message = messageOf(e);
            }
            return std::make_pair(clock.elapsed(), message);
        };
        // A call on the attachment made before: the bound, then the check finds no server.
        const auto [onOld, oldMessage] = timed([&] { lookup::lookUp(lots, QStringLiteral("2000000000001")); });
        qInfo() << "lookup on an attachment made before the network went silent:" << onOld << "ms," << oldMessage;
        QVERIFY2(oldMessage.startsWith(QStringLiteral("The database does not answer")), qPrintable(oldMessage));
        // The bound and the check: 2.5 s, and 2.5 s for a busy machine; a wait for a second check
        // would take 1.5 + 1 + 5 s.
        QVERIFY2(onOld >= 1500 && onOld < 2500 + 2500, qPrintable(QString::number(onOld)));
        // Two attaches in a row, each given up within the connect time-out and a second.
        for (int i = 0; i < 2; ++i) {
            UniConnection fresh(QStringLiteral("UniConnection1"));
            fresh.setDatabase(m_db->connectionString());
            const auto [attaching, message] = timed([&] { fresh.setConnected(true); });
            qInfo() << "attach to a silent host:" << attaching << "ms," << message;
            QVERIFY2(!message.isEmpty(), "attached through a silent network");
            // The connect time-out (2 s) and at most a second: 3 s, and 2 s for a busy machine
            // (the client's own connect() sat 69 s).
            QVERIFY2(attaching >= 1900 && attaching < 3000 + 2000, qPrintable(QString::number(attaching)));
        }
        QVERIFY(DatabaseThread::abandonedStillRunning() > 0);
        // The network is back: the next lookup is answered on a fresh attachment.
        QVERIFY(dropPacketsTo(port, false));
        const lookup::Outcome back = lookup::lookUp(lots, QStringLiteral("2000000000001"));
        QVERIFY(back.found);
        QCOMPARE(lookup::formatPrice(back.price, u'.'), QStringLiteral("280.00"));
        // The attaches left behind finish by themselves once their packets pass (TCP sends its
        // connection request again after 1, 2, 4, 8, 16 s), and drop what they made.
        QElapsedTimer left;
        left.start();
        QTRY_COMPARE_WITH_TIMEOUT(DatabaseThread::abandonedStillRunning(), 0, 60000);
        qInfo() << "the calls left behind ended" << left.elapsed() << "ms after the network came back";
    }

    // A kiosk whose attach sits in connect() behind a silent network ends within 2 s of SIGTERM
    // (it lived on for 72 s), and a copy started right after is the kiosk on screen instead of
    // handing over to the one that ends.
    void endsAtOnceDuringASilentConnect()
    {
        REQUIRE_PRIVATE_NETWORK();
        const QString port = qEnvironmentVariable("QUELVANE_TEST_FAULT_PORT");
        const auto restore = qScopeGuard([port] { dropPacketsTo(port, false); });
        QTemporaryDir dir;
        writeChTxt(dir.path(), {m_db->connectionString(), m_db->connectionString()});
        QVERIFY(dropPacketsTo(port, true));
        QProcess kiosk;
        prepareKiosk(kiosk, dir.path());
        kiosk.start(executable(QStringLiteral("quelvane")), QStringList());
        QVERIFY(kiosk.waitForStarted());
        // The splash's 2 s, then the attach, in connect(): a connection to the port still waiting
        // for its answer (the kernel's SYN-SENT) says the kiosk got there.
        auto connecting = [&port] {
            QProcess ss;
            ss.start(QStringLiteral("ss"), {QStringLiteral("-Htn"), QStringLiteral("state"), QStringLiteral("syn-sent"),
                                            QStringLiteral("( dport = :%1 )").arg(port)});
            return ss.waitForFinished(5000) && !ss.readAllStandardOutput().trimmed().isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(connecting(), 10000);
        QCOMPARE(kiosk.state(), QProcess::Running);
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(kiosk.processId()), SIGTERM);
        // The next copy (the same program) starts as this one ends, once it took the request (a
        // copy launched from then on is the kiosk on screen), the network already back.
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += kiosk.readAllStandardError()).contains("asked to end") || kiosk.state() != QProcess::Running, 20000);
        QVERIFY(dropPacketsTo(port, false));
        QProcess next;
        prepareKiosk(next, dir.path());
        next.start(executable(QStringLiteral("quelvane")), QStringList());
        QVERIFY(next.waitForStarted());
        QVERIFY(endsWithin(kiosk, 20000));
        const qint64 took = clock.elapsed();
        qInfo() << "SIGTERM during a connect to a silent host: ended after" << took << "ms";
        QVERIFY2(took < 2500, qPrintable(QString::number(took)));
        QCOMPARE(kiosk.exitStatus(), QProcess::NormalExit);

        // It did not hand over to the copy that ended: it is the kiosk on screen, and only that
        // one answers the copies started after it (one that hands over ends instead).
        const QString serving = QDir(dir.path()).filePath(QStringLiteral("quelvane-QUELVANE.sock"));
        const auto answers = [&serving] {
            QLocalSocket socket;
            socket.connectToServer(serving);
            return socket.waitForConnected(1000);
        };
        QTRY_VERIFY_WITH_TIMEOUT(answers() || next.state() != QProcess::Running, 30000);
        QCOMPARE(next.state(), QProcess::Running);
        QVERIFY(answers());
        ::kill(pid_t(next.processId()), SIGTERM);
        QVERIFY(endsWithin(next, 10000));
    }

    // SIGTERM reaches a kiosk still starting against a hung server: it ends as soon as the attach
    // under way gives up (the connect time-out), without the message boxes of its start-up. It took
    // 34 s when the signals waited for the window, 368 s before the time-outs.
    void endsOnSigtermWhileStarting()
    {
        QTemporaryDir dir;
        writeChTxt(dir.path(), {m_db->connectionString(), m_db->connectionString()});
        m_server->pause();
        const auto resume = qScopeGuard([this] { m_server->resume(); });
        QProcess kiosk;
        prepareKiosk(kiosk, dir.path());
        kiosk.start(executable(QStringLiteral("quelvane")), QStringList());
        QVERIFY(kiosk.waitForStarted());
        // Signalled once its start is under way (the splash, then the attach), whenever that is.
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += kiosk.readAllStandardError()).contains("started, version"), 20000);
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(kiosk.processId()), SIGTERM);
        QVERIFY(endsWithin(kiosk, 30000));
        qInfo() << "SIGTERM while starting: ended after" << clock.elapsed() << "ms";
        // What is left of the splash (2 s) and the attach's bound (5 s + 1 s): 8 s at most, and
        // 4 s for a busy machine.
        QVERIFY2(clock.elapsed() < 8000 + 4000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(kiosk.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kiosk.exitCode(), 0);
        said += kiosk.readAllStandardError();
        QVERIFY2(!said.contains("message box:"), said.constData());
    }
#endif // the signals of POSIX, and iptables
};

// Runs then() on the object's thread once condition() holds, looking every 10 ms (also while a
// database call's wait turns the event loop).
void once(QObject *context, std::function<bool()> condition, std::function<void()> then)
{
    auto *timer = new QTimer(context);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, context, [timer, condition = std::move(condition), then = std::move(then)] {
        if (!condition())
            return;
        timer->stop();
        timer->deleteLater();
        then();
    });
    timer->start();
}

void say(const char *what)
{
    std::puts(what);
    std::fflush(stdout);
}

// Helper mode: the kiosk as the program runs it, in the current folder. Once shown it says so and
// waits for the test's word (a file "go" in its folder: the test has hung the server meanwhile).
// Then it types a scan and says so, and once the lookup waits for the database (the event loop
// turning inside the call) it says "waiting"; with --close-after-typing it then closes its
// window, as the close button does. With --close-while-idle it says "idle" at the word and
// closes its window without a scan.
int runKioskHelper(int argc, char **argv, const QByteArray &mode)
{
    installConnectionParameters();
    platform::holdTerminationSignals();
    QApplication app(argc, argv);
    errorreport::setAutoCloseMilliseconds(500);
    applog::startFile(QDir::currentPath());
    return runKiosk(app, [mode](TF_View &v) {
        say("shown");
        const auto close = [&v] {
            say("closing");
            v.close();
            say("closed");
        };
        once(&v, [] { return QFile::exists(QStringLiteral("go")); }, [&v, mode, close] {
            if (mode == "--close-while-idle") {
                say("idle");
                close();
                return;
            }
            QTest::keyClicks(v.cxTextEdit1, QStringLiteral("1000000000017"));
            say("typed");
            once(&v, [] { return databasecall::inProgress(); }, [mode, close] {
                say("waiting");
                if (mode == "--close-after-typing")
                    close();
            });
            QTest::keyClick(v.cxTextEdit1, Qt::Key_Return);
        });
    });
}

int main(int argc, char **argv)
{
    if (argc >= 2 && QByteArray(argv[1]) == "--kiosk-helper")
        programend::exit(runKioskHelper(argc, argv, argc == 3 ? QByteArray(argv[2]) : QByteArray()));
    int failures = 0;
    {
        QApplication app(argc, argv);
        TestFaults test;
        failures = testbed::runTests(test, argc, argv);
    }
    programend::exit(failures);
}

#include "tst_faults.moc"
