// A kiosk whose window's thread stops for good (a hook makes it stop a second after the window
// shows) is never left frozen: the watchdog ends it and the session launcher starts it again; a
// request to end that the window's thread cannot honour still ends it; under systemd the
// window's beats reach the service manager as its notification protocol has them.
#include "base/Watchdog.h"
#include "tests/testbed/TestBed.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <thread>

namespace {

// A kiosk's folder (no Ch.txt: it starts and says so) and its environment, with the freeze hook
// armed once.
QProcessEnvironment frozenOnce(const QTemporaryDir &dir)
{
    QFile(dir.filePath(QStringLiteral("freeze"))).open(QIODevice::WriteOnly);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("QUELVANE_TEST_FREEZE_ONCE"), dir.filePath(QStringLiteral("freeze")));
    env.insert(QStringLiteral("QUELVANE_ANSWER_TIMEOUT"), QStringLiteral("1"));
    env.remove(QStringLiteral("NOTIFY_SOCKET"));
    env.remove(QStringLiteral("WATCHDOG_USEC"));
    return env;
}

// A kiosk started in the folder with the environment, and ended with the test (let go first,
// were it stopped).
struct Kiosk : QProcess
{
    Kiosk(const QTemporaryDir &dir, const QProcessEnvironment &env)
    {
        setProcessEnvironment(env);
        setWorkingDirectory(dir.path());
        start(testbed::executable(QStringLiteral("quelvane")), QStringList());
    }
    ~Kiosk() override
    {
        if (state() == QProcess::NotRunning)
            return;
        ::kill(systemPid(), SIGCONT);
        kill();
        waitForFinished(5000);
    }
    pid_t systemPid() const { return pid_t(processId()); }
};

// Waits for the text on the process's standard error, past what was seen before.
bool waitForText(QProcess &process, const QByteArray &text, int milliseconds, QByteArray &seen)
{
    const qsizetype from = seen.size();
    QElapsedTimer clock;
    clock.start();
    while (seen.indexOf(text, from) < 0 && clock.elapsed() < milliseconds) {
        process.waitForReadyRead(100);
        seen += process.readAllStandardError();
    }
    return seen.indexOf(text, from) >= 0;
}

} // namespace

class TestWatchdog : public QObject
{
    Q_OBJECT

private slots:
    // Frozen, the kiosk ends: by itself once its bound has passed, or within the grace after
    // SIGTERM (it ignored SIGTERM for good before).
    void endsAFrozenWindow_data()
    {
        QTest::addColumn<bool>("terminated");
        QTest::addColumn<int>("status");
        QTest::newRow("left frozen: the watchdog") << false << watchdog::FrozenStatus;
        QTest::newRow("SIGTERM while frozen") << true << 128 + SIGTERM;
    }

    void endsAFrozenWindow()
    {
        QFETCH(bool, terminated);
        QFETCH(int, status);
        QTemporaryDir dir;
        QProcessEnvironment env = frozenOnce(dir);
        env.insert(QStringLiteral("QUELVANE_WATCHDOG"), terminated ? QStringLiteral("0") : QStringLiteral("3"));
        Kiosk kiosk(dir, env);
        QVERIFY(kiosk.waitForStarted());
        QByteArray seen;
        QVERIFY2(waitForText(kiosk, "stops for good", 20000, seen), seen.constData());
        QElapsedTimer frozen;
        frozen.start();
        if (terminated)
            ::kill(kiosk.systemPid(), SIGTERM);
        QVERIFY2(kiosk.waitForFinished(8000), seen.constData());
        qInfo("ended %lld ms after %s", frozen.elapsed(), terminated ? "SIGTERM" : "the freeze");
        QCOMPARE(kiosk.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kiosk.exitCode(), status);
        QVERIFY(frozen.elapsed() >= (terminated ? 4500 : 1900)); // not before its time (a beat a second)
        if (!terminated) {
            // It says the time it compared.
            seen += kiosk.readAllStandardError();
            const QRegularExpressionMatch said = QRegularExpression(QStringLiteral("has not gone round its loop for ([0-9]+) s"))
                                                     .match(QString::fromLocal8Bit(seen));
            QVERIFY2(said.hasMatch() && said.captured(1).toInt() >= 3, seen.constData());
        }
    }

    // A kiosk stopped for longer than its bound (SIGSTOP, as a debugger or a suspended PC stops
    // it) goes on when it is let go: the watchdog takes the gap in its own sleep for what it is and
    // counts again. It was ended with status 70 at once before.
    void goesOnAfterAStop()
    {
        QTemporaryDir dir;
        QProcessEnvironment env = frozenOnce(dir);
        QFile::remove(dir.filePath(QStringLiteral("freeze")));
        env.insert(QStringLiteral("QUELVANE_WATCHDOG"), QStringLiteral("3"));
        Kiosk kiosk(dir, env);
        QVERIFY(kiosk.waitForStarted());
        QByteArray seen;
        QVERIFY2(waitForText(kiosk, "the watchdog ends the kiosk when", 20000, seen), seen.constData());
        // Stopped for three times its bound.
        QCOMPARE(::kill(kiosk.systemPid(), SIGSTOP), 0);
        std::this_thread::sleep_for(std::chrono::seconds(9));
        QCOMPARE(::kill(kiosk.systemPid(), SIGCONT), 0);
        QVERIFY2(waitForText(kiosk, "(the process was stopped or the PC suspended)", 10000, seen), seen.constData());
        const QRegularExpressionMatch said = QRegularExpression(QStringLiteral("the watchdog did not run for ([0-9]+) s"))
                                                 .match(QString::fromLocal8Bit(seen));
        QVERIFY2(said.hasMatch() && said.captured(1).toInt() >= 8, seen.constData());
        QCOMPARE(kiosk.state(), QProcess::Running);
        // Its window beats on: asked to end, it ends in order.
        ::kill(kiosk.systemPid(), SIGTERM);
        QVERIFY(kiosk.waitForFinished(8000));
        seen += kiosk.readAllStandardError();
        QCOMPARE(kiosk.exitCode(), 0);
        QVERIFY2(!seen.contains("the kiosk ends, to be started again"), seen.constData());
    }

    // Without systemd, the session launcher starts a kiosk that the watchdog ended again, and
    // the new one runs; the launcher's own end ends both.
    void theLauncherStartsItAgain()
    {
        QTemporaryDir dir;
        QProcessEnvironment env = frozenOnce(dir);
        env.insert(QStringLiteral("QUELVANE_WATCHDOG"), QStringLiteral("2"));
        env.insert(QStringLiteral("QUELVANE_HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("PATH"), QFileInfo(testbed::executable(QStringLiteral("quelvane"))).absolutePath()
                                               + u':' + env.value(QStringLiteral("PATH")));
        QProcess launcher;
        launcher.setProcessEnvironment(env);
        launcher.start(QStringLiteral("sh"), {qEnvironmentVariable("QUELVANE_SOURCE_DIR") + QStringLiteral("/resources/linux/quelvane-session")});
        QVERIFY(launcher.waitForStarted());
        QByteArray seen;
        QVERIFY2(waitForText(launcher, "stops for good", 20000, seen), seen.constData());
        QElapsedTimer frozen;
        frozen.start();
        QVERIFY2(waitForText(launcher, "ended with status 70; starting it again", 10000, seen), seen.constData());
        QVERIFY2(waitForText(launcher, "started, version", 15000, seen), seen.constData());
        qInfo("a working kiosk again %lld ms after the freeze", frozen.elapsed());
        QTest::qWait(3000);
        QVERIFY2(!seen.mid(seen.lastIndexOf("started, version")).contains("ended with status"), seen.constData());
        ::kill(pid_t(launcher.processId()), SIGTERM);
        QVERIFY(launcher.waitForFinished(8000));
        QCOMPARE(launcher.exitCode(), 0);
    }

    // Under systemd (Type=notify, WatchdogSec=): READY=1 once the window shows, WATCHDOG=1 as
    // long as its thread goes round its loop, none once it stops; then systemd, not the kiosk,
    // ends it.
    void tellsTheServiceManager()
    {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("notify")));
        const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        QVERIFY(listener >= 0);
        const auto closeListener = qScopeGuard([listener] { ::close(listener); });
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

        QProcessEnvironment env = frozenOnce(dir);
        env.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromLocal8Bit(path));
        env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("2000000"));
        env.insert(QStringLiteral("QUELVANE_WATCHDOG"), QStringLiteral("2"));
        Kiosk kiosk(dir, env);
        QVERIFY(kiosk.waitForStarted());
        QByteArray seen;
        QStringList messages;
        QElapsedTimer clock;
        clock.start();
        qint64 frozenAt = -1;
        qint64 lastPing = -1;
        while (clock.elapsed() < 25000 && (frozenAt < 0 || clock.elapsed() - frozenAt < 5000)) {
            kiosk.waitForReadyRead(50);
            seen += kiosk.readAllStandardError();
            if (frozenAt < 0 && seen.contains("stops for good"))
                frozenAt = clock.elapsed();
            char datagram[256];
            for (ssize_t n; (n = ::recv(listener, datagram, sizeof datagram, 0)) > 0;) {
                messages << QString::fromLatin1(datagram, int(n));
                if (messages.back() == QLatin1String("WATCHDOG=1"))
                    lastPing = clock.elapsed();
            }
        }
        QVERIFY2(frozenAt >= 0, seen.constData());
        QVERIFY(!messages.isEmpty());
        QCOMPARE(messages.front(), QStringLiteral("READY=1"));
        QVERIFY2(messages.count(QStringLiteral("WATCHDOG=1")) >= 1, qPrintable(messages.join(u' ')));
        // The pings stopped with the window's thread; the kiosk waits for systemd to end it.
        QVERIFY2(lastPing <= frozenAt + 200, qPrintable(QStringLiteral("%1 %2").arg(lastPing).arg(frozenAt)));
        QCOMPARE(kiosk.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestWatchdog)
#include "tst_watchdog.moc"
