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

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using testbed::Engine;
using testbed::TempDatabase;

namespace {

// How long a copy may take to start or end before the test takes it for one that never will.
constexpr int StartTimeoutMs = 20000;

// What a kiosk tells the service manager (NOTIFY_SOCKET), read from a socket of the test's own.
class ServiceManager
{
public:
    explicit ServiceManager(const QString &path) : m_path(QFile::encodeName(path))
    {
        m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, m_path.constData(), size_t(m_path.size()));
        if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_socket);
            m_socket = -1;
        }
    }
    ~ServiceManager()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    ServiceManager(const ServiceManager &) = delete;
    ServiceManager &operator=(const ServiceManager &) = delete;

    bool listens() const { return m_socket >= 0; }
    QString path() const { return QFile::decodeName(m_path); }
    // Everything told so far.
    const QByteArray &told()
    {
        char datagram[4096];
        for (ssize_t n; (n = ::recv(m_socket, datagram, sizeof datagram, 0)) > 0;)
            m_told += QByteArray(datagram, int(n)) + '\n';
        return m_told;
    }

private:
    QByteArray m_path;
    int m_socket = -1;
    QByteArray m_told;
};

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

    // A process of the test's; with the given settings ("NAME=value") besides the test's; its
    // errors shown with the test's, or read by the test (errorsRead).
    QProcess &start(const QString &program, const QStringList &arguments = {}, const QString &directory = QString(),
                    const QString &runtimeDirectory = QString(), const QStringList &settings = {}, bool errorsRead = false)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory.isEmpty() ? m_session.path() : runtimeDirectory);
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_state.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("NOTIFY_SOCKET"));
        for (const QString &setting : settings)
            env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(directory.isEmpty() ? m_work.path() : directory);
        p->setProcessChannelMode(errorsRead ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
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
        else // it runs as a first copy of its own name: it serves
            QVERIFY2(waitUntilServing(singleinstance::programIdentity(secondName)), "a copy under another name did not run as a first copy");
        QCOMPARE(second.state(), secondEnds ? QProcess::NotRunning : QProcess::Running);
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
        // Only a first copy serves: a later one hands over and ends.
        QVERIFY2(waitUntilServing(QStringLiteral("QUELVANE")), "the launch after kill -9 did not run as the first copy");
        QCOMPARE(next.state(), QProcess::Running);
    }

    // The system's request to end (SIGTERM) ends the kiosk in order, also on the embedded engine,
    // whose own handler would keep it running: sent once the kiosk has told the service manager
    // that it is ready (the splash, the connections and the window behind it).
    void endsWhenAskedTo()
    {
        QTemporaryDir shop;
        QProcess demo;
        demo.start(testbed::executable(QStringLiteral("quelvane-demo-db")), {shop.path()});
        QVERIFY(demo.waitForFinished(60000));
        ServiceManager manager(QDir(shop.path()).filePath(QStringLiteral("notify")));
        QVERIFY(manager.listens());
        QProcess &kiosk = start(copyOfKiosk(QStringLiteral("quelvane")), {}, shop.path(), QString(),
                                {QStringLiteral("NOTIFY_SOCKET=") + manager.path()});
        QTRY_VERIFY_WITH_TIMEOUT(manager.told().contains("READY=1"), StartTimeoutMs);
        QCOMPARE(kiosk.state(), QProcess::Running);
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
    // brought forward all the same: the later copy tries again until its time-out (2 s). The
    // first copy serves once the later one has begun to try.
    void firstCopyStillStarting()
    {
        QProcess &first = start(QCoreApplication::applicationFilePath(), {QStringLiteral("--late"), QStringLiteral("QUELVANE")});
        QVERIFY(first.waitForReadyRead(StartTimeoutMs));
        QCOMPARE(first.readLine().trimmed(), QByteArray("holding"));
        QProcess &later = start(copyOfKiosk(QStringLiteral("quelvane")), {}, QString(), QString(), {}, true);
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += later.readAllStandardError()).contains("the kiosk runs already"), StartTimeoutMs);
        first.write("serve\n");
        QVERIFY(first.waitForBytesWritten(StartTimeoutMs));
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
    // request (--probe; --late serves only when told, after taking the marker) or accepts
    // connections and never answers (--silent).
    if (argc == 3 && (QByteArray(argv[1]) == "--probe" || QByteArray(argv[1]) == "--silent" || QByteArray(argv[1]) == "--late")) {
        QApplication app(argc, argv);
        const bool silent = QByteArray(argv[1]) == "--silent";
        auto marker = platform::openInstanceMarker(QString::fromLocal8Bit(argv[2]));
        if (!marker || marker->previousCopyRuns())
            return 1;
        QWidget window;
        if (QByteArray(argv[1]) == "--late") {
            // Holds the marker at once and serves when the test says so (a line on its input), as
            // a first copy still building its window.
            std::puts("holding");
            std::fflush(stdout);
            char line[16];
            if (!std::fgets(line, sizeof line, stdin))
                return 1;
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
