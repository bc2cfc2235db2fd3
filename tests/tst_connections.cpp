#include "app/Startup.h"
#include "base/Error.h"
#include "base/Metrics.h"
#include "data/ConnectionParameters.h"
#include "data/ConnectionSetup.h"
#include "data/DataSet.h"
#include "data/DatabaseThread.h"
#include "data/FailureHints.h"
#include "data/FaultPoints.h"
#include "data/FieldLists.h"
#include "data/UniConnection.h"
#include "tests/testbed/TestBed.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

using testbed::Engine;
using testbed::TempDatabase;

namespace {

struct State
{
    bool connected;
    QString database;
    QStringList options;
};

State stateOf(const UniConnection &c)
{
    return {c.connected(), c.database(), c.specificOptions()};
}

const QStringList withOption{QLatin1String(ClientLibraryOption)};

// Runs the set-up and returns the message it failed with, or the empty text.
QString runSetUp(UniConnection &first, UniConnection &second, const QString &dir)
{
    try {
        setUpConnections(first, second, dir);
    } catch (const Error &e) {
        return e.message();
    }
    return {};
}

QString companyStatement()
{
    return fieldlists::EntrepriseStatement;
}

} // namespace

class TestConnections : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_database.emplace(Engine::Embedded); }

    // Every call of the client is checked on its own: the one that fails throws with the client's
    // own message, and no later call runs on what it left.
    void throwsRightAfterTheCallThatFailed()
    {
        const fb::Client &client = testbed::client();
        fb::Status st(client);
        fb::Ref<Firebird::IMetadataBuilder> builder(client.master()->getMetadataBuilder(&st, 1));
        bool later = false;
        try {
            builder->setType(&st, 7, SQL_LONG); // there is one field only
            later = true;
            builder->setType(&st, 0, SQL_LONG);
            QFAIL("no error");
        } catch (const fb::DbError &e) {
            QVERIFY(!later);
            QVERIFY2(e.message().contains(QStringLiteral("Index")) || e.message().contains(QStringLiteral("index")),
                     qPrintable(e.message()));
        }
    }

    // A statement the engine refuses to prepare reports the engine's own message, and the
    // attachment stays usable.
    void reportsTheFailingStepOfAPreparation_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown table") << "select * from NO_SUCH_TABLE where X = ?" << "Table unknown";
        QTest::newRow("unknown column") << "select NO_SUCH_COLUMN from ENTET" << "Column unknown";
        QTest::newRow("syntax") << "select from" << "Token unknown";
    }

    void reportsTheFailingStepOfAPreparation()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        Attachment a = Attachment::attach(testbed::client(), m_database->connectionString(), testbed::login(), testbed::texts());
        try {
            a.describe(sql);
            QFAIL("no error");
        } catch (const fb::DbError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // The attachment is sound afterwards.
        QCOMPARE(a.query(QStringLiteral("select count(*) from RDB$DATABASE")).rows.size(), size_t(1));
    }

    // New parameters may be installed while calls run on the connections' threads (the set-up
    // saves settings while the kiosk looks a code up): a call reads what was installed before or
    // after, never a half-written copy, and an attachment keeps the table check time it was
    // opened with. (The sanitizer run's ThreadSanitizer sees the parameters read and written.)
    void parametersInstalledWhileCallsRun()
    {
        UniConnection c(QStringLiteral("installed meanwhile"));
        c.setDatabase(m_database->connectionString());
        std::atomic<bool> done{false};
        std::atomic<int> installed{0};
        std::thread installing([&] {
            ConnectionParameters p = connectionparameters::current();
            for (int i = 0; !done; ++i) {
                p.tableCheckMilliseconds = i % 2 ? 0 : 1000; // 0: every run reads the tables' versions
                p.codePage = i % 2 ? QStringLiteral("CP1252") : QStringLiteral("CP1256");
                connectionparameters::install(p);
                ++installed;
            }
        });
        const auto restore = qScopeGuard([&] {
            done = true;
            installing.join();
            installConnectionParameters();
        });
        QTRY_VERIFY(installed > 0);
        for (int i = 0; i < 200; ++i) {
            const size_t rows = c.read([](const Attachment &a) {
                return a.query(QStringLiteral("select count(*) from RDB$DATABASE")).rows.size();
            });
            QCOMPARE(rows, size_t(1));
        }
        QVERIFY(installed > 1);
    }

    void cleanupTestCase() { m_database.reset(); }
    void cleanup()
    {
        qunsetenv("QUELVANE_CLIENT_LIBRARY");
        installConnectionParameters();
    }

    // Ch.txt contents: %1 stands for a reachable database, %2 for a path where none is.
    void setsUpFromChTxt_data()
    {
        QTest::addColumn<QByteArray>("file"); // null: no Ch.txt at all
        QTest::addColumn<QString>("message"); // a regular expression; empty: no failure
        QTest::addColumn<int>("firstState");  // 0 closed and empty, 1 configured but closed, 2 open
        QTest::addColumn<int>("secondState");
        QTest::addColumn<QString>("clientLibrary");

        QTest::newRow("missing file") << QByteArray() << QStringLiteral("^Cannot open file \".*/Ch\\.txt\"\\. No such file or directory$") << 0 << 0 << QString();
        QTest::newRow("empty file") << QByteArray("") << QStringLiteral("^List index out of bounds \\(0\\)$") << 0 << 0 << QString();
        QTest::newRow("client library not loadable") << QByteArray("%1\r\n%1\r\n")
            << QStringLiteral("^Cannot load client library: libfbclient-not-there\\.so$") << 1 << 0
            << QStringLiteral("libfbclient-not-there.so");
        QTest::newRow("first attachment fails") << QByteArray("%2\r\n%1\r\n") << QStringLiteral("^I/O error .*%2") << 1 << 0 << QString();
        QTest::newRow("blank first line") << QByteArray("  \r\n%1\r\n") << QStringLiteral("^Ch\\.txt line 1 names no database$") << 1 << 0 << QString();
        QTest::newRow("only one line") << QByteArray("%1\r\n") << QStringLiteral("^List index out of bounds \\(1\\)$") << 2 << 0 << QString();
        QTest::newRow("second attachment fails") << QByteArray("%1\r\n%2\r\n") << QStringLiteral("^I/O error .*%2") << 2 << 1 << QString();
        QTest::newRow("two lines") << QByteArray("%1\r\n%1\r\n") << QString() << 2 << 2 << QString();
        QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF%1\r\n%1\r\n") << QString() << 2 << 2 << QString();
        QTest::newRow("LF only") << QByteArray("%1\n%1\n") << QString() << 2 << 2 << QString();
        QTest::newRow("CR only") << QByteArray("%1\r%1\r") << QString() << 2 << 2 << QString();
        QTest::newRow("blanks and tabs around") << QByteArray(" \t%1 \t\r\n\t%1  \r\n") << QString() << 2 << 2 << QString();
        QTest::newRow("three lines") << QByteArray("%1\r\n%1\r\nnot a database\r\n") << QString() << 2 << 2 << QString();
    }

    void setsUpFromChTxt()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        QFETCH(int, firstState);
        QFETCH(int, secondState);
        QFETCH(QString, clientLibrary);

        QTemporaryDir dir;
        const QString good = m_database->connectionString();
        const QString missing = dir.filePath(QStringLiteral("missing.fdb"));
        const QString text = QString::fromLatin1(file).replace(QLatin1String("%1"), good).replace(QLatin1String("%2"), missing);
        if (!file.isNull())
            testbed::writeFile(dir.path(), QStringLiteral("Ch.txt"), text.toLatin1());
        if (!clientLibrary.isEmpty())
            qputenv("QUELVANE_CLIENT_LIBRARY", clientLibrary.toLatin1());
        installConnectionParameters();

        UniConnection first(QStringLiteral("UniConnection1"));
        UniConnection second(QStringLiteral("UniConnection2"));
        const QString got = runSetUp(first, second, dir.path());
        if (message.isEmpty())
            QCOMPARE(got, QString());
        else
            QVERIFY2(QRegularExpression(message.arg(QRegularExpression::escape(missing))).match(got).hasMatch(),
                     qPrintable(got));

        const QStringList lines = QString(text).remove(QChar(0xEF)).remove(QChar(0xBB)).remove(QChar(0xBF))
                                      .split(QRegularExpression("[\r\n]+"));
        auto check = [&](const UniConnection &c, int expected, int line) {
            const State s = stateOf(c);
            QCOMPARE(s.connected, expected == 2);
            if (expected == 0) {
                QCOMPARE(s.database, QString());
                QCOMPARE(s.options, QStringList());
            } else {
                QCOMPARE(s.database, lines.at(line).trimmed());
                QCOMPARE(s.options, withOption);
            }
        };
        check(first, firstState, 0);
        check(second, secondState, 1);
    }

    // A configured connection that could not attach is attempted again by the next data set that
    // needs it, and succeeds once the cause has gone.
    void attemptsAClosedConnectionAgain()
    {
        QTemporaryDir dir;
        const QString later = dir.filePath(QStringLiteral("later.fdb"));
        testbed::writeChTxt(dir.path(), {m_database->connectionString(), later});
        UniConnection first(QStringLiteral("UniConnection1"));
        UniConnection second(QStringLiteral("UniConnection2"));
        QVERIFY(!runSetUp(first, second, dir.path()).isEmpty());

        Query company(QStringLiteral("Entreprise"), second, fieldlists::entreprise);
        company.setSQL(companyStatement());
        QVERIFY_THROWS_EXCEPTION(Error, company.open());
        QVERIFY(!second.connected());

        {
            Attachment created = Attachment::create(testbed::client(), later, testbed::login(), testbed::texts());
            created.execute(posschema::createEntreprise());
        }
        company.open();
        QVERIFY(second.connected());
        QVERIFY(company.isActive());
    }

    // The set-up done again at every tick while the first database is down leaves each
    // connection with its one client-library option, never one more per try.
    void aSetUpDoneAgainKeepsOneOption()
    {
        QTemporaryDir dir;
        testbed::writeChTxt(dir.path(), {dir.filePath(QStringLiteral("missing.fdb")), m_database->connectionString()});
        UniConnection first(QStringLiteral("UniConnection1"));
        UniConnection second(QStringLiteral("UniConnection2"));
        for (int tick = 0; tick < 3; ++tick) {
            QVERIFY(!runSetUp(first, second, dir.path()).isEmpty());
            QCOMPARE(first.specificOptions(), withOption);
            QCOMPARE(second.specificOptions(), QStringList());
        }
        testbed::writeChTxt(dir.path(), {m_database->connectionString(), m_database->connectionString()});
        for (int tick = 0; tick < 2; ++tick) {
            QCOMPARE(runSetUp(first, second, dir.path()), QString());
            QCOMPARE(first.specificOptions(), withOption);
            QCOMPARE(second.specificOptions(), withOption);
        }
    }

    void bothLinesMayNameTheSameDatabase()
    {
        QTemporaryDir dir;
        testbed::writeChTxt(dir.path(), {m_database->connectionString(), m_database->connectionString()});
        UniConnection first(QStringLiteral("UniConnection1"));
        UniConnection second(QStringLiteral("UniConnection2"));
        QCOMPARE(runSetUp(first, second, dir.path()), QString());
        first.setConnected(false);
        QVERIFY(!first.connected());
        QVERIFY(second.connected());
    }

    // The password is a setting; a refused login reports the server's text and never the password.
    // It is said at once and never tried again as a server restarting would be (a dozen attaches
    // in 10 s, after which Firebird answers that address slowly): the next calls within a minute
    // get the same answer without asking the server.
    void refusedLoginKeepsThePasswordSecret()
    {
        TempDatabase onServer(Engine::Server, {});
        QTemporaryDir dir;
        testbed::writeChTxt(dir.path(), {onServer.connectionString(), onServer.connectionString()});
        const QByteArray previous = qgetenv("ISC_PASSWORD");
        qputenv("ISC_PASSWORD", "wrong-Secret-42");
        installConnectionParameters();
        auto attaches = std::make_shared<std::atomic<int>>(0);
        faultpoint::install([attaches](faultpoint::Step step, const QString &) {
            if (step == faultpoint::Step::Attach)
                ++*attaches;
        });
        const auto restore = qScopeGuard([previous] {
            faultpoint::install(nullptr);
            qputenv("ISC_PASSWORD", previous);
            installConnectionParameters();
        });
        UniConnection first(QStringLiteral("UniConnection1"));
        UniConnection second(QStringLiteral("UniConnection2"));
        QElapsedTimer clock;
        clock.start();
        const QString message = runSetUp(first, second, dir.path());
        QVERIFY2(message.contains(QStringLiteral("password")), qPrintable(message));
        QVERIFY(!message.contains(QStringLiteral("wrong-Secret-42")));
        QVERIFY(!first.connected());
        QCOMPARE(attaches->load(), 1);
        // Said at once (tens of ms here), and 4 s for a busy machine: under the connect time-out
        // (5 s) that a wait for the server would take, far under the retries' 10 s.
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        // A read a moment later, as the ticks try: the same answer, the server left alone.
        QString again;
        try {
            first.read([](const Attachment &a) { return a.query(QStringLiteral("select 1 from RDB$DATABASE")); });
        } catch (const std::exception &e) {
            again = messageOf(e);
        }
        QCOMPARE(again, message);
        QCOMPARE(attaches->load(), 1);
    }

    // Firebird answers an address slowly after a few refused logins. An attachment given up for
    // want of an answer after its server refused the login is said as such, never as a hung
    // server or a firewall; without a refusal before, it is. The slow answer is a fault point that
    // holds the attachment past its bound.
    void aSlowAnswerAfterRefusedLoginsIsSaidAsSuch_data()
    {
        QTest::addColumn<bool>("refusedBefore");
        QTest::addColumn<QString>("hint"); // its start
        QTest::newRow("after a refused login") << true << "the server slows its answers after refused logins: check the password";
        QTest::newRow("no login refused before") << false << "the server takes connections but answers nothing";
    }

    void aSlowAnswerAfterRefusedLoginsIsSaidAsSuch()
    {
        QFETCH(bool, refusedBefore);
        QFETCH(QString, hint);
        TempDatabase onServer(Engine::Server, {});
        const QByteArray previous = qgetenv("ISC_PASSWORD");
        qputenv("ISC_PASSWORD", "wrong-Secret-43");
        installConnectionParameters();
        ConnectionParameters quick = connectionparameters::current();
        quick.connectTimeoutSeconds = 1;
        connectionparameters::install(quick);
        auto holding = std::make_shared<std::atomic<bool>>(false);
        const auto restore = qScopeGuard([previous, holding] {
            *holding = false;
            faultpoint::install(nullptr);
            qputenv("ISC_PASSWORD", previous);
            installConnectionParameters();
        });
        if (refusedBefore) {
            UniConnection first(QStringLiteral("UniConnection1"));
            QVERIFY_THROWS_EXCEPTION(fb::DbError, configureAndConnect(first, onServer.connectionString()));
        }
        // The next login on the same database is answered only after the bound.
        *holding = true;
        faultpoint::install([holding](faultpoint::Step step, const QString &) {
            while (step == faultpoint::Step::Attach && *holding)
                QThread::msleep(10);
        });
        UniConnection second(QStringLiteral("UniConnection2"));
        second.setLine(2);
        QString given;
        try {
            configureAndConnect(second, onServer.connectionString());
            QFAIL("attached");
        } catch (const NoAnswerAttaching &e) {
            QCOMPARE(e.afterRefusedLogin(), refusedBefore);
            given = failurehint::forFailure(e);
        }
        QVERIFY2(given.startsWith(hint), qPrintable(given));
        QVERIFY(!given.contains(QStringLiteral("wrong-Secret-43")));
        if (refusedBefore) {
            QVERIFY2(!given.contains(QStringLiteral("firewall")), qPrintable(given));
            // Not asked again at once, as a refused login is not: the same answer, without the wait.
            *holding = false;
            QVERIFY_THROWS_EXCEPTION(NoAnswerAttaching, second.setConnected(true));
        }
    }

    // A login that fails on this PC (the client cannot open /dev/urandom, as when the process has
    // run out of descriptors) is no refused password: it is counted as a failed login, never held
    // off as a refusal, and the next call, once the PC has recovered, logs in.
    void localFailureDuringLoginIsNoRefusal()
    {
        if (!qEnvironmentVariable("LD_PRELOAD").contains(QStringLiteral("no_entropy")))
            QSKIP("runs as tst_connections_no_entropy, with the failing /dev/urandom preloaded");
        TempDatabase onServer(Engine::Server, {});
        QTemporaryDir dir;
        testbed::writeChTxt(dir.path(), {onServer.connectionString(), onServer.connectionString()});
        installConnectionParameters();
        const auto failuresOf = [](metrics::Failure kind) {
            return metrics::figures().connections[0].failures[size_t(kind)];
        };
        const std::uint64_t refusedBefore = failuresOf(metrics::Failure::Refused);
        const std::uint64_t failedBefore = failuresOf(metrics::Failure::LoginFailed);
        UniConnection first(QStringLiteral("UniConnection1"));
        UniConnection second(QStringLiteral("UniConnection2"));
        qputenv("QUELVANE_TEST_NO_ENTROPY", "1");
        const auto restore = qScopeGuard([] { qunsetenv("QUELVANE_TEST_NO_ENTROPY"); });
        const QString message = runSetUp(first, second, dir.path());
        QVERIFY2(!message.isEmpty(), "the login was made without random bytes");
        QVERIFY2(!message.contains(QStringLiteral("ISC_PASSWORD")), qPrintable(message));
        QVERIFY(!first.connected());
        QCOMPARE(failuresOf(metrics::Failure::Refused), refusedBefore);
        QVERIFY(failuresOf(metrics::Failure::LoginFailed) > failedBefore);

        qunsetenv("QUELVANE_TEST_NO_ENTROPY");
        first.read([](const Attachment &a) { return a.query(QStringLiteral("select 1 from RDB$DATABASE")); });
        QVERIFY(first.connected());
        QCOMPARE(failuresOf(metrics::Failure::Refused), refusedBefore);
    }

    // A server restarted between two reads: the read after the restart is tried once more on a
    // fresh attachment, and nothing is reported. A server that takes the connection but never
    // answers (hung, or behind a silent network) holds an attachment no longer than the connect
    // time-out.
    void survivesServerFaults()
    {
        const QString script = qEnvironmentVariable("QUELVANE_FBSERVER_SCRIPT");
        QTemporaryDir serverDir;
        const QString port = qEnvironmentVariable("QUELVANE_TEST_SPARE_PORT");
        const QString password = qEnvironmentVariable("ISC_PASSWORD");
        auto server = [&](const QString &command) {
            QProcess p;
            p.start(script, {command, serverDir.path(), port, password});
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitCode(), 0);
        };
        server(QStringLiteral("start"));
        {
            TempDatabase db(Engine::Server, posschema::createAll(), QStringLiteral("127.0.0.1/") + port);
            db.execute(QStringLiteral("insert into ENTREPRISE values (1, 'Shop', null)"));
            QTemporaryDir dir;
            testbed::writeChTxt(dir.path(), {db.connectionString(), db.connectionString()});
            UniConnection first(QStringLiteral("UniConnection1"));
            UniConnection second(QStringLiteral("UniConnection2"));
            QCOMPARE(runSetUp(first, second, dir.path()), QString());
            db.detach();

            Query company(QStringLiteral("Entreprise"), first, fieldlists::entreprise);
            company.setSQL(companyStatement());
            company.open();
            QCOMPARE(company.recordCount(), 1);

            // The read after the restart is tried again on a fresh attachment: nothing is reported.
            for (int restart = 0; restart < 2; ++restart) {
                server(QStringLiteral("restart"));
                company.open();
                QVERIFY(company.isActive());
                QCOMPARE(company.fieldByName(QStringLiteral("RAISON_SOCIALE")).asString(), QStringLiteral("Shop"));
            }
        }
        // Hung: stopped with SIGSTOP.
        QFile pidFile(QDir(serverDir.path()).filePath(QStringLiteral("server.pid")));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
        {
            TempDatabase db(Engine::Server, {}, QStringLiteral("127.0.0.1/") + port);
            db.detach();
            ::kill(pid, SIGSTOP);
            ConnectionParameters quick = connectionparameters::current();
            quick.connectTimeoutSeconds = 1;
            connectionparameters::install(quick);
            const auto restore = qScopeGuard([] { installConnectionParameters(); });
            UniConnection connection(QStringLiteral("UniConnection1"));
            connection.setDatabase(db.connectionString());
            QElapsedTimer clock;
            clock.start();
            QString message;
            try {
                connection.setConnected(true);
            } catch (const Error &e) {
                message = e.message();
            }
            const qint64 waited = clock.elapsed();
            ::kill(pid, SIGCONT);
            QVERIFY2(!message.isEmpty(), "attached to a hung server");
            // The attach's bound (the connect time-out and a second: 2 s) and 4 s for a busy
            // machine; the client left to itself waits without end.
            QVERIFY2(waited < 2000 + 4000,
                     qPrintable(QStringLiteral("%1 ms: %2").arg(waited).arg(message)));
            QVERIFY(!connection.connected());
            connection.setConnected(true); // the server is back
            QVERIFY(connection.connected());
        }
        server(QStringLiteral("stop"));
    }

private:
    std::optional<TempDatabase> m_database;
};

QUELVANE_TEST_GUILESS_MAIN(TestConnections)
#include "tst_connections.moc"
