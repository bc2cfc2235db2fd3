// Linux side of the single-instance marker: a lock file that the kernel releases when its holder
// ends (also on kill -9), and a local socket through which a later copy asks the first to come to
// the front, and quelvane --setup asks it to take its set-up files again. Both live in a
// directory only the user can reach.
#include "shell/platform/Platform.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr char RestoreRequest = 'R';
constexpr char SetUpAgainRequest = 'S';
constexpr char Done = 'K';
constexpr char Busy = 'B';
constexpr char NotServed = 'N';

// Whether a directory is the user's own and closed to others, after closing it when it is the
// user's and was open (a directory of somebody else's, or a link, is never taken).
bool madePrivate(const QString &dir)
{
    const QByteArray path = QFile::encodeName(dir);
    struct stat st{};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return ::lstat(path.constData(), &st) == 0 && (st.st_mode & 0077) == 0;
}

// The first private place of the user's among $XDG_RUNTIME_DIR, a folder in the user's state
// folder and /tmp/quelvane-<uid>; empty when none can be had.
QString privateDirectory()
{
    QStringList candidates;
    if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR"); !runtime.isEmpty())
        candidates << runtime;
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() && !qEnvironmentVariableIsEmpty("HOME"))
        state = qEnvironmentVariable("HOME") + QStringLiteral("/.local/state");
    if (!state.isEmpty())
        candidates << state + QStringLiteral("/quelvane");
    candidates << QStringLiteral("/tmp/quelvane-%1").arg(::getuid());
    for (const QString &dir : std::as_const(candidates)) {
        if (dir != candidates.front() || !QFileInfo::exists(dir)) {
            QDir().mkpath(QFileInfo(dir).path());
            ::mkdir(QFile::encodeName(dir).constData(), 0700);
        }
        if (madePrivate(dir))
            return dir;
        qWarning("single-instance guard: %s is not a private folder of this user; trying another",
                 qPrintable(dir));
    }
    return {};
}

class LinuxInstanceMarker final : public InstanceMarker
{
public:
    LinuxInstanceMarker(int lockFd, QString socketPath, bool previous)
        : m_lockFd(lockFd), m_socketPath(std::move(socketPath)), m_previous(previous)
    {
    }
    ~LinuxInstanceMarker() override
    {
        if (m_server) {
            m_server->close();
            QFile::remove(m_socketPath);
        }
        ::close(m_lockFd);
    }

    bool previousCopyRuns() const override { return m_previous; }

    void serveSetUpAgain(std::function<void(std::function<void(bool)>)> onSetUpAgain) override
    {
        m_onSetUpAgain = std::move(onSetUpAgain);
    }

    void serve(QWidget &, std::function<void()> onRestore) override
    {
        if (m_previous || m_server)
            return;
        QFile::remove(m_socketPath); // left behind by a copy that was killed
        m_server = std::make_unique<QLocalServer>();
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(m_socketPath)) {
            m_server.reset();
            return;
        }
        QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this, onRestore] {
            while (QLocalSocket *peer = m_server->nextPendingConnection()) {
                QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
                QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer, onRestore] {
                    const QByteArray request = peer->readAll();
                    if (request.contains(SetUpAgainRequest)) {
                        if (!m_onSetUpAgain) {
                            peer->write(&NotServed, 1);
                            peer->flush();
                            peer->disconnectFromServer();
                            return;
                        }
                        // Answered when the kiosk has decided, which may be after this turn.
                        m_onSetUpAgain([socket = QPointer<QLocalSocket>(peer)](bool taken) {
                            if (!socket)
                                return;
                            socket->write(taken ? &Done : &Busy, 1);
                            socket->flush();
                            socket->disconnectFromServer();
                        });
                        return;
                    }
                    if (request.contains(RestoreRequest)) {
                        onRestore();
                        peer->write(&Done, 1);
                        peer->flush();
                    }
                    peer->disconnectFromServer();
                });
            }
        });
    }

    void activatePreviousCopy(int timeoutMs) override
    {
        if (!m_previous)
            return;
        QElapsedTimer clock;
        clock.start();
        QLocalSocket socket;
        // The first copy may still be building its window: it serves once it has. Try again
        // until the time-out rather than give up at once.
        for (;;) {
            socket.connectToServer(m_socketPath);
            if (socket.waitForConnected(std::max(1, timeoutMs - int(clock.elapsed()))))
                break;
            socket.abort();
            if (clock.elapsed() >= timeoutMs)
                return;
            QThread::msleep(50);
        }
        socket.write(&RestoreRequest, 1);
        socket.waitForBytesWritten(std::max(1, timeoutMs - int(clock.elapsed())));
        socket.waitForReadyRead(std::max(1, timeoutMs - int(clock.elapsed())));
    }

private:
    int m_lockFd;
    QString m_socketPath;
    bool m_previous;
    std::unique_ptr<QLocalServer> m_server;
    std::function<void(std::function<void(bool)>)> m_onSetUpAgain;
};

QString socketBase(const QString &dir, const QString &identity)
{
    return QDir(dir).filePath(QStringLiteral("quelvane-") + identity);
}

} // namespace

SetUpAgainAnswer askFirstCopyToSetUpAgain(const QString &identity, int timeoutMs)
{
    const QString dir = privateDirectory();
    if (dir.isEmpty() || identity.isEmpty() || identity.contains(u'/'))
        return SetUpAgainAnswer::CannotAsk;
    QElapsedTimer clock;
    clock.start();
    QLocalSocket socket;
    // Nobody listening: no copy runs (a copy still starting reads the files written already).
    socket.connectToServer(socketBase(dir, identity) + QStringLiteral(".sock"));
    if (!socket.waitForConnected(timeoutMs))
        return SetUpAgainAnswer::NoCopyRuns;
    socket.write(&SetUpAgainRequest, 1);
    socket.waitForBytesWritten(std::max(1, timeoutMs - int(clock.elapsed())));
    while (socket.bytesAvailable() == 0 && clock.elapsed() < timeoutMs
           && socket.state() == QLocalSocket::ConnectedState)
        socket.waitForReadyRead(std::max(1, timeoutMs - int(clock.elapsed())));
    const QByteArray answer = socket.read(1);
    if (answer.isEmpty())
        return SetUpAgainAnswer::NoAnswer;
    switch (answer.at(0)) {
    case Done:
        return SetUpAgainAnswer::Taken;
    case Busy:
        return SetUpAgainAnswer::Busy;
    case NotServed:
        return SetUpAgainAnswer::CannotAsk;
    default:
        return SetUpAgainAnswer::NoAnswer;
    }
}

std::unique_ptr<InstanceMarker> openInstanceMarker(const QString &identity)
{
    const QString dir = privateDirectory();
    if (dir.isEmpty()) {
        qWarning("single-instance guard: no private folder of this user can be had; this copy runs as the first");
        return nullptr;
    }
    if (identity.isEmpty() || identity.contains(u'/'))
        return nullptr;
    const QString base = socketBase(dir, identity);
    const int fd = ::open(QFile::encodeName(base + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    // The first copy holds the lock for as long as it runs; the kernel drops it when it ends.
    const bool previous = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    return std::make_unique<LinuxInstanceMarker>(fd, base + QStringLiteral(".sock"), previous);
}

} // namespace platform
