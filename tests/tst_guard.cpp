#include "shell/SingleInstance.h"
#include "shell/platform/Platform.h"
#include "tests/testbed/TestBed.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTest>
#include <QWidget>

#include <sys/stat.h>

using testbed::Engine;
using testbed::TempDatabase;

namespace {

constexpr int StartTimeoutMs = 20000;
// A later copy ends about 2.5 s after its start (the splash, the connections, its window); one
// that still runs after this long runs as a first copy.
constexpr int LaterCopyEndsMs = 4500;

} // namespace

// Copies of the real kiosk started side by side, each in a private session directory of the
// test's own. They need no X server: the copies meet through the session directory.
class TestGuard : public QObject
{
    Q_OBJECT

    std::optional<TempDatabase> m_db;
    QTemporaryDir m_session;
    QTemporaryDir m_state;
    QTemporaryDir m_work;
    std::vector<std::unique_ptr<QProcess>> m_running;

    QString copyOfKiosk(const QString &fileName)
    {
        const QString path = QDir(m_work.path()).filePath(fileName);
        if (!QFile::exists(path))
            QFile::copy(testbed::executable(QStringLiteral("quelvane")), path);
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
        return path;
    }

    QProcess &start(const QString &program, const QStringList &arguments = {}, const QString &directory = QString(),
                    const QString &runtimeDirectory = QString())
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory.isEmpty() ? m_session.path() : runtimeDirectory);
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_state.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(directory.isEmpty() ? m_work.path() : directory);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(program, arguments);
        p->waitForStarted();
        m_running.push_back(std::move(p));
        return *m_running.back();
    }

    // The first copy answers restore requests once its window has been built.
    bool waitUntilServing(const QString &identity)
    {
        const QString socket = QDir(m_session.path()).filePath(QStringLiteral("quelvane-%1.sock").arg(identity));
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(socket) && clock.elapsed() < StartTimeoutMs)
            QTest::qWait(50);
        return QFile::exists(socket);
    }

    static bool endsWithin(QProcess &p, int ms) { return p.waitForFinished(ms) && p.exitStatus() == QProcess::NormalExit; }
    static bool stillRuns(QProcess &p, int ms) { return !p.waitForFinished(ms) && p.state() == QProcess::Running; }

private slots:
    void initTestCase()
    {
        ::chmod(QFile::encodeName(m_session.path()).constData(), 0700);
        m_db.emplace(Engine::Server);
        testbed::writeChTxt(m_work.path(), {m_db->connectionString(), m_db->connectionString()});
    }

    void cleanup()
    {
        for (auto &p : m_running) {
            p->kill();
            p->waitForFinished(5000);
        }
        m_running.clear();
        // What killed copies leave behind must not pass for a copy that serves.
        for (const QString &f : QDir(m_session.path()).entryList(QDir::Files | QDir::System))
            QFile::remove(QDir(m_session.path()).filePath(f));
    }

    void cleanupTestCase() { m_db.reset(); }

    void formsTheIdentity_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("identity");
        QTest::newRow("plain") << "/opt/kiosk/quelvane" << "QUELVANE";
        QTest::newRow("mixed case") << "C:/Kiosk/QuelVane.exe" << "QUELVANE.EXE";
        QTest::newRow("ASCII letters only") << "/k/prix-é1.exe" << QStringLiteral("PRIX-é1.EXE");
    }

    void formsTheIdentity()
    {
        QFETCH(QString, path);
        QFETCH(QString, identity);
        QCOMPARE(singleinstance::programIdentity(path), identity);
    }

    // A later copy shows its window and ends by itself; the first copy gets the restore request.
    void laterCopyEndsByItself()
    {
        QProcess &first = start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe"), QStringLiteral("QUELVANE")});
        QVERIFY(first.waitForReadyRead(StartTimeoutMs));
        QCOMPARE(first.readLine().trimmed(), QByteArray("serving"));

        QProcess &later = start(copyOfKiosk(QStringLiteral("quelvane")));
        QVERIFY2(endsWithin(later, StartTimeoutMs), "the later copy did not end by itself");
        QCOMPARE(later.exitCode(), 0);
        QVERIFY(first.waitForReadyRead(5000));
        QCOMPARE(first.readLine().trimmed(), QByteArray("restore"));
        QCOMPARE(first.state(), QProcess::Running);
    }

    void copiesOfTheKioskMeet_data()
    {
        QTest::addColumn<QString>("secondName");
        QTest::addColumn<bool>("secondEnds");
        QTest::addColumn<bool>("kioskFirst"); // else a first copy that only holds the marker
        QTest::newRow("same name, two kiosks") << "quelvane" << true << true;
        QTest::newRow("name differing in case") << "QuelVane" << true << false;
        QTest::newRow("another name") << "quelvane-copy" << false << false;
    }

    void copiesOfTheKioskMeet()
    {
        QFETCH(QString, secondName);
        QFETCH(bool, secondEnds);
        QFETCH(bool, kioskFirst);
        QProcess &first = kioskFirst
            ? start(copyOfKiosk(QStringLiteral("quelvane")))
            : start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe"), QStringLiteral("QUELVANE")});
        QVERIFY(waitUntilServing(QStringLiteral("QUELVANE")));
        QProcess &second = start(copyOfKiosk(secondName));
        if (secondEnds)
            QVERIFY2(endsWithin(second, StartTimeoutMs), "the later copy did not end by itself");
        else
            QVERIFY2(stillRuns(second, LaterCopyEndsMs), "a copy under another name did not keep running");
        QCOMPARE(first.state(), QProcess::Running);
    }

    // The marker goes with its holder, however it ends: after kill -9 the next launch is first.
    void firstCopyKilled()
    {
        QProcess &first = start(copyOfKiosk(QStringLiteral("quelvane")));
        QVERIFY(waitUntilServing(QStringLiteral("QUELVANE")));
        first.kill();
        QVERIFY(first.waitForFinished(5000));
        QFile::remove(QDir(m_session.path()).filePath(QStringLiteral("quelvane-QUELVANE.sock")));
        QProcess &next = start(copyOfKiosk(QStringLiteral("quelvane")));
        QVERIFY2(stillRuns(next, LaterCopyEndsMs), "the launch after kill -9 did not run as the first copy");
        QVERIFY(waitUntilServing(QStringLiteral("QUELVANE")));
    }

    // The system's request to end (SIGTERM) ends the kiosk in order, also on the embedded engine,
    // whose own handler would keep it running.
    void endsWhenAskedTo()
    {
        QTemporaryDir shop;
        QProcess demo;
        demo.start(testbed::executable(QStringLiteral("quelvane-demo-db")), {shop.path()});
        QVERIFY(demo.waitForFinished(60000));
        QProcess &kiosk = start(copyOfKiosk(QStringLiteral("quelvane")), {}, shop.path());
        QVERIFY(waitUntilServing(QStringLiteral("QUELVANE")));
        QTest::qWait(3000); // the splash, then the connections
        kiosk.terminate();
        QVERIFY2(endsWithin(kiosk, 10000), "the kiosk ignored SIGTERM");
        QCOMPARE(kiosk.exitCode(), 0);
    }

    // A runtime folder that is somebody else's is not used; the copies meet in another private
    // place of the user's instead of both running.
    void meetsElsewhereWhenTheFolderIsNotPrivate()
    {
        QTemporaryDir foreign;
        QVERIFY(::chown(QFile::encodeName(foreign.path()).constData(), 65534, 65534) == 0 || ::getuid() != 0);
        if (::getuid() != 0)
            QVERIFY(::chmod(QFile::encodeName(foreign.path()).constData(), 0777) == 0);
        QProcess &first = start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe"), QStringLiteral("QUELVANE")},
                                QString(), foreign.path());
        QVERIFY(first.waitForReadyRead(StartTimeoutMs));
        QCOMPARE(first.readLine().trimmed(), QByteArray("serving"));
        QVERIFY(QFile::exists(QDir(m_state.path()).filePath(QStringLiteral("quelvane/quelvane-QUELVANE.lock"))));
        QProcess &later = start(copyOfKiosk(QStringLiteral("quelvane")), {}, QString(), foreign.path());
        QVERIFY2(endsWithin(later, StartTimeoutMs), "the later copy did not end by itself");
        QVERIFY(first.waitForReadyRead(5000));
        QCOMPARE(first.readLine().trimmed(), QByteArray("restore"));
    }

    // A first copy that still builds its window (it holds the marker but does not serve yet) is
    // brought forward all the same: the later copy tries again until its time-out.
    void firstCopyStillStarting()
    {
        QProcess &first = start(QCoreApplication::applicationFilePath(), {QStringLiteral("--late"), QStringLiteral("QUELVANE")});
        QVERIFY(first.waitForReadyRead(StartTimeoutMs));
        QCOMPARE(first.readLine().trimmed(), QByteArray("holding"));
        QProcess &later = start(copyOfKiosk(QStringLiteral("quelvane")));
        QVERIFY2(endsWithin(later, StartTimeoutMs), "the later copy did not end by itself");
        QTRY_VERIFY_WITH_TIMEOUT(first.canReadLine() || first.waitForReadyRead(100), 5000);
        QByteArray seen = first.readAll();
        QVERIFY2(seen.contains("serving") && seen.contains("restore"), seen.constData());
    }

    // A first copy that takes requests but never answers does not hold a later copy up.
    void silentFirstCopy()
    {
        QProcess &first = start(QCoreApplication::applicationFilePath(), {QStringLiteral("--silent"), QStringLiteral("QUELVANE")});
        QVERIFY(first.waitForReadyRead(StartTimeoutMs));
        QProcess &later = start(copyOfKiosk(QStringLiteral("quelvane")));
        QVERIFY2(endsWithin(later, StartTimeoutMs), "the later copy waited for a silent first copy");
    }
};

int main(int argc, char **argv)
{
    // Helper modes: a first copy holding the marker of an identity, that reports each restore
    // request (--probe; --late serves only a second after taking the marker) or accepts
    // connections and never answers (--silent).
    if (argc == 3 && (QByteArray(argv[1]) == "--probe" || QByteArray(argv[1]) == "--silent" || QByteArray(argv[1]) == "--late")) {
        QApplication app(argc, argv);
        const bool silent = QByteArray(argv[1]) == "--silent";
        auto marker = platform::openInstanceMarker(QString::fromLocal8Bit(argv[2]));
        if (!marker || marker->previousCopyRuns())
            return 1;
        QWidget window;
        if (QByteArray(argv[1]) == "--late") {
            // Holds the marker at once and serves a second later, as a first copy building its window.
            std::puts("holding");
            std::fflush(stdout);
            QThread::msleep(1000);
        }
        if (silent) {
            marker->serve(window, [] { QThread::sleep(60); });
        } else {
            marker->serve(window, [] {
                std::puts("restore");
                std::fflush(stdout);
            });
        }
        std::puts("serving");
        std::fflush(stdout);
        return app.exec();
    }
    QApplication app(argc, argv);
    TestGuard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_guard.moc"
