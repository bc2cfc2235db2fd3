/*
 * Answers the platform questions with POSIX and Linux calls: iconv for code pages, /proc for the
 * process's figures, environment variables for folders, and a datagram socket for the service
 * manager. The functions keep no state of their own between calls; a code page object does,
 * holding two iconv descriptors from openCodePage until it is destroyed. Reading a whole file
 * throws OsError on failure, while the others show a failure in their result or pass over it.
 */
#include "base/platform/System.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <iconv.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

QString defaultClientLibraryName()
{
    return QStringLiteral("libfbclient.so.2");
}

QString clientLibraryToLoad(const QString &setting)
{
    // dlopen never looks in the current folder for a bare name.
    return setting;
}

bool standardInputIsConsole()
{
    return ::isatty(STDIN_FILENO) == 1;
}

bool setStandardInputEcho(bool on)
{
    termios mode{};
    // Fails when standard input is no terminal. The mode in force is read first so that only the
    // echo bit changes and line editing and signal keys stay as they were.
    if (::tcgetattr(STDIN_FILENO, &mode) != 0)
        return false;
    if (on)
        mode.c_lflag |= ECHO;
    else
        mode.c_lflag &= ~tcflag_t(ECHO);
    return ::tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0;
}

Wording chTxtPlace()
{
    // In the Arabic text U+2066 and U+2069 isolate paths and commands, so that the right-to-left
    // sentence around them does not reorder their parts.
    return {QStringLiteral("edit Ch.txt in the kiosk's folder (~/quelvane for the package's quelvane.service), or have"
                           " quelvane --setup write it"),
            QStringLiteral(u"عدّل Ch.txt في مجلد الكشك (\u2066~/quelvane\u2069 لخدمة \u2066quelvane.service\u2069) أو احفظه من نافذة الإعداد"
                           u" أو بالأمر \u2066quelvane --setup\u2069"),
            QStringLiteral(u"modifiez Ch.txt dans le dossier du kiosque (~/quelvane pour le service quelvane.service),"
                           u" ou enregistrez-le depuis la fenêtre de configuration ou par quelvane --setup")};
}

Wording settingsPlace()
{
    return {QStringLiteral("the settings file ~/.config/quelvane/quelvane.env (quelvane.service and quelvane-session"
                           " read it), or the set-up window (Ctrl+Alt+S on the kiosk, or quelvane --setup)"),
            QStringLiteral(u"نافذة الإعداد (\u2066Ctrl+Alt+S\u2069 على الكشك، أو \u2066quelvane --setup\u2069) أو ملف الإعدادات"
                           u" \u2066~/.config/quelvane/quelvane.env\u2069"),
            QStringLiteral(u"la fenêtre de configuration (Ctrl+Alt+S sur le kiosque, ou quelvane --setup) ou le fichier"
                           u" de réglages ~/.config/quelvane/quelvane.env")};
}

QString defaultCodePageName()
{
    // The kiosk's texts are Arabic and French; Windows-1256 carries both.
    return QStringLiteral("CP1256");
}

namespace {

// Owns one descriptor for each direction. A descriptor carries conversion state, so although the
// methods are const, two threads must not convert in the same direction on one object at once.
class IconvCodePage final : public CodePage
{
public:
    IconvCodePage(iconv_t toUnicode, iconv_t fromUnicode) : m_to(toUnicode), m_from(fromUnicode) {}
    ~IconvCodePage() override
    {
        iconv_close(m_to);
        iconv_close(m_from);
    }

    QString toUnicode(const char *data, qsizetype size) const override
    {
        // The replacement is U+FFFD as its two little-endian bytes, to match the UTF-16LE output.
        // Input is skipped one byte at a time.
        QByteArray utf16 = convert(m_to, data, size, 1, "\xFD\xFF");
        return QString(reinterpret_cast<const QChar *>(utf16.constData()), utf16.size() / 2);
    }

    QByteArray fromUnicode(const QString &text) const override
    {
        // Sizes are in bytes, two to each UTF-16 unit. A character outside the code page that
        // needs a surrogate pair gives two question marks, one for each unit skipped.
        return convert(m_from, reinterpret_cast<const char *>(text.utf16()), text.size() * 2, 2, "?");
    }

private:
    // Converts as much as possible; an unconvertible input unit becomes the replacement.
    static QByteArray convert(iconv_t cd, const char *data, qsizetype size, int inputUnit,
                              const char *replacement)
    {
        QByteArray out;
        out.reserve(size * 2 + 8);
        // Puts the descriptor back in its initial state; otherwise a text that ended in
        // mid-sequence could affect the next one converted.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char *in = const_cast<char *>(data);
        size_t inLeft = size_t(size);
        char buffer[1024];
        while (inLeft > 0) {
            char *o = buffer;
            size_t oLeft = sizeof buffer;
            // Advances in and o past what was converted. E2BIG only means that the buffer is full:
            // 3000 single-byte letters make 6000 bytes of UTF-16 and take six rounds of up to
            // 1024.
            const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
            out.append(buffer, o - buffer);
            if (r == size_t(-1) && errno != E2BIG) {
                out.append(replacement, qsizetype(std::strlen(replacement)));
                // The last unit may be incomplete: with one byte left and a unit of two, one is
                // skipped, as subtracting two would wrap the unsigned count.
                const size_t skip = std::min<size_t>(inLeft, size_t(inputUnit));
                in += skip;
                inLeft -= skip;
            }
        }
        return out;
    }

    iconv_t m_to;
    iconv_t m_from;
};

} // namespace

std::unique_ptr<CodePage> openCodePage(const QString &name)
{
    const QByteArray n = name.toLatin1();
    // The byte order is spelled out so that iconv writes no byte-order mark and the units can be
    // taken as QChar directly.
    iconv_t to = iconv_open("UTF-16LE", n.constData());
    if (to == iconv_t(-1))
        return nullptr;
    iconv_t from = iconv_open(n.constData(), "UTF-16LE");
    if (from == iconv_t(-1)) {
        // No object owns the first descriptor yet, so it is closed by hand.
        iconv_close(to);
        return nullptr;
    }
    return std::make_unique<IconvCodePage>(to, from);
}

QByteArray readFileDenyingWriters(const QString &path)
{
    // Linux has no share modes; a writer holding the file open cannot be refused here.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw OsError(QString::fromLocal8Bit(std::strerror(errno)));
    QByteArray data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // Saved first, since close may overwrite errno.
            const int e = errno;
            ::close(fd);
            throw OsError(QString::fromLocal8Bit(std::strerror(e)));
        }
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    return data;
}

QString stateDirectory()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A variable set but empty counts as unset. With HOME=/home/a alone the result is
    // /home/a/.local/state/quelvane.
    if (state.isEmpty() && !qEnvironmentVariableIsEmpty("HOME"))
        state = qEnvironmentVariable("HOME") + QStringLiteral("/.local/state");
    return state.isEmpty() ? QString() : state + QStringLiteral("/quelvane");
}

QString defaultSettingsFile()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() && !qEnvironmentVariableIsEmpty("HOME"))
        config = qEnvironmentVariable("HOME") + QStringLiteral("/.config");
    return config.isEmpty() ? QString() : config + QStringLiteral("/quelvane/quelvane.env");
}

bool attachToParentConsole()
{
    return true;
}

bool callAtExit(void (*handler)(int status))
{
    // on_exit, unlike atexit, hands over the exit status, plus one pointer. The handler travels in
    // that pointer, and the captureless lambda casts it back and calls it.
    return ::on_exit([](int status, void *h) { reinterpret_cast<void (*)(int)>(h)(status); },
                     reinterpret_cast<void *>(handler)) == 0;
}

ProcessFigures processFigures()
{
    ProcessFigures figures;
    QFile statFile(QStringLiteral("/proc/self/stat"));
    if (!statFile.open(QIODevice::ReadOnly))
        return figures;
    // The fields after the command's name, which may hold blanks and parentheses itself.
    const QByteArray stat = statFile.readAll();
    // Skips the parenthesis and the blank after it, so index 0 is field 3 and index 11 is field
    // 14.
    const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    const double page = double(::sysconf(_SC_PAGESIZE));
    // Index 21 is the highest read, so 22 entries are needed.
    if (f.size() > 21 && ticks > 0) {
        // Fields 14, 15, 22, 23 and 24 of proc(5), counted from the state (field 3).
        figures.cpuSeconds = (f.at(11).toDouble() + f.at(12).toDouble()) / ticks;
        figures.virtualBytes = f.at(20).toDouble();
        figures.residentBytes = f.at(21).toDouble() * page;
        // The start time in field 22 counts ticks since boot, and btime is the boot in seconds
        // since the epoch. At 100 ticks a second, 25000 ticks put the start 250 seconds after
        // btime.
        QFile systemStat(QStringLiteral("/proc/stat"));
        if (systemStat.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : systemStat.readAll().split('\n'))
                if (line.startsWith("btime "))
                    figures.startTimeSeconds = line.mid(6).trimmed().toDouble() + f.at(19).toDouble() / ticks;
        }
    }
    if (DIR *fds = ::opendir("/proc/self/fd")) {
        int count = 0;
        while (const dirent *entry = ::readdir(fds))
            if (entry->d_name[0] != '.')
                ++count;
        ::closedir(fds);
        figures.openFds = count - 1; // not the one that read the folder
    }
    // Without a limit maxFds stays at -1, the mark for unknown.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        figures.maxFds = double(limit.rlim_cur);
    return figures;
}

long raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        // A process may raise its soft limit to the hard one without privileges. The limit is then
        // read again, so the result is what holds even if setting it failed.
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur == RLIM_INFINITY ? 0 : long(limit.rlim_cur);
}

void notifyServiceManager(const char *state)
{
    const char *where = std::getenv("NOTIFY_SOCKET");
    if (!where || (where[0] != '/' && where[0] != '@'))
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(where);
    // A name that would leave no room for a closing zero is not used.
    if (length >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, where, length);
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0'; // an abstract socket
    // The address length passed to sendto covers just the name, because in an abstract address
    // trailing zeros would count as part of it. "@abc" is sent as a zero byte and "abc", four
    // bytes after the family field.
    const int notifier = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (notifier < 0)
        return;
    ::sendto(notifier, state, std::strlen(state), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&address),
             socklen_t(offsetof(sockaddr_un, sun_path) + length));
    ::close(notifier);
}

long long serviceWatchdogMicroseconds()
{
    const char *usec = std::getenv("WATCHDOG_USEC");
    const char *pid = std::getenv("WATCHDOG_PID");
    // Child processes inherit these variables; WATCHDOG_PID tells whether the request is meant for
    // this one. Without it the interval is taken as meant for this process.
    if (!usec || (pid && std::atoll(pid) != ::getpid()))
        return 0;
    return std::max(0LL, std::atoll(usec));
}

void endProcessNow(int status)
{
    std::_Exit(status);
}

void endProcess(int status)
{
    // Runs the exit handlers, among them one installed by callAtExit, which endProcessNow skips.
    std::exit(status);
}

bool pathNamesOpenFile(const QString &path, int handle)
{
    struct stat named {};
    struct stat open {};
    if (::fstat(handle, &open) != 0)
        return true;
    if (::stat(QFile::encodeName(path).constData(), &named) != 0)
        return false; // gone: renamed or removed
    // Device and inode together identify a file whatever its name. A renamed log keeps its inode,
    // so a new file at the old path compares unequal.
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

void lowerThisThreadsPriority()
{
    // Linux keeps a nice value per thread: this thread's alone, named by its own id.
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 10);
}

} // namespace platform
