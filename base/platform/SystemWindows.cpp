// Windows side of the platform piece, written against the Win32 documentation; built with MinGW
// and run under Wine by the Windows tests.
#include "base/platform/System.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <windows.h>
#include <psapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Qt keeps a regular expression's JIT stack in a thread_local whose destructor runs at a thread's
// end. With MinGW-w64's emulated TLS that storage is freed before the destructor reads it: a
// std::thread that matched an expression (a connection's thread checking a login's name) takes
// the program down as it ends. The interpreter needs no per-thread stack; the kiosk's expressions
// are short and few. An explicit QT_ENABLE_REGEXP_JIT still decides.
const bool regularExpressionsInterpreted = [] {
    // Runs while the program's static objects are initialised, before main, so the variable is in
    // place before main's code matches any expression.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT"))
        qputenv("QT_ENABLE_REGEXP_JIT", "0");
    return true;
}();

} // namespace

namespace platform {

QString defaultClientLibraryName()
{
    return QStringLiteral("Fbclient.dll");
}

QString clientLibraryToLoad(const QString &setting)
{
    // The colon catches a drive without a slash, as in C:fb.dll, which also names a place and is
    // left as it is.
    if (setting.contains(u'/') || setting.contains(u'\\') || setting.contains(u':'))
        return setting;
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(setting);
    if (QFileInfo::exists(beside))
        return QDir::toNativeSeparators(beside);
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    // The call returns 0 on failure and the size it needs when the buffer is too small, so only a
    // length below MAX_PATH means a filled buffer. Whether the file exists there is left for the
    // loading to find out.
    if (length > 0 && length < MAX_PATH)
        return QDir::toNativeSeparators(QDir(QString::fromWCharArray(system, int(length))).filePath(setting));
    // Even this last resort is a full path, since a bare name would set off the system's own
    // library search.
    return QDir::toNativeSeparators(beside);
}

bool standardInputIsConsole()
{
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so a pipe or a file gives false. The mode
    // itself is not used.
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool setStandardInputEcho(bool on)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode))
        return false;
    // Flips the echo bit alone and keeps the rest of the console's mode.
    mode = on ? (mode | ENABLE_ECHO_INPUT) : (mode & ~DWORD(ENABLE_ECHO_INPUT));
    return SetConsoleMode(input, mode) != 0;
}

Wording chTxtPlace()
{
    // U+2066 and U+2069 keep the key names and the command left to right within the Arabic.
    return {QStringLiteral("the set-up window writes it (Ctrl+Alt+S on the kiosk, the \"Quelvane set-up\" entry, or quelvane --setup)"),
            QStringLiteral(u"تكتبه نافذة الإعداد (\u2066Ctrl+Alt+S\u2069 على الكشك، أو مدخل \u2066\"Quelvane set-up\"\u2069، أو \u2066quelvane --setup\u2069)"),
            QStringLiteral(u"la fenêtre de configuration l'écrit (Ctrl+Alt+S sur le kiosque, l'entrée « Quelvane set-up »,"
                           u" ou quelvane --setup)")};
}

Wording settingsPlace()
{
    return {QStringLiteral("the set-up window (Ctrl+Alt+S on the kiosk, the \"Quelvane set-up\" entry, or quelvane --setup), or the settings file"
                           " %LOCALAPPDATA%\\Quelvane\\quelvane.env"),
            QStringLiteral(u"نافذة الإعداد (\u2066Ctrl+Alt+S\u2069 على الكشك، أو مدخل \u2066\"Quelvane set-up\"\u2069، أو \u2066quelvane --setup\u2069) أو ملف"
                           u" الإعدادات \u2066%LOCALAPPDATA%\\Quelvane\\quelvane.env\u2069"),
            QStringLiteral(u"la fenêtre de configuration (Ctrl+Alt+S sur le kiosque, l'entrée « Quelvane set-up », ou"
                           u" quelvane --setup) ou le fichier de réglages %LOCALAPPDATA%\\Quelvane\\quelvane.env")};
}

QString defaultCodePageName()
{
    // The system's ANSI code page, written so that codePageNumber can read it back: 1256 becomes
    // "CP1256" and then 1256 again.
    return QStringLiteral("CP%1").arg(GetACP());
}

namespace {

// Holds just the code page's number, with no handle to close and no state between calls. Each
// conversion calls the system twice, first for the length and then to fill a buffer of exactly
// that size.
class WindowsCodePage final : public CodePage
{
public:
    explicit WindowsCodePage(UINT cp) : m_cp(cp) {}

    QString toUnicode(const char *data, qsizetype size) const override
    {
        // The system call treats a length of zero as an error, so empty input is answered here.
        if (size == 0)
            return {};
        // With flags 0 an invalid byte does not fail the call. The length is in UTF-16 units,
        // which is what QString counts, wchar_t being 16 bits on Windows.
        const int n = MultiByteToWideChar(m_cp, 0, data, int(size), nullptr, 0);
        QString out(n, Qt::Uninitialized);
        MultiByteToWideChar(m_cp, 0, data, int(size), reinterpret_cast<wchar_t *>(out.data()), n);
        return out;
    }

    QByteArray fromUnicode(const QString &text) const override
    {
        if (text.isEmpty())
            return {};
        const auto *w = reinterpret_cast<const wchar_t *>(text.utf16());
        // No default character is passed, so the system's own stands in for what the page lacks.
        // For UTF-8 both last arguments have to be null, or the call fails.
        const int n = WideCharToMultiByte(m_cp, 0, w, int(text.size()), nullptr, 0, nullptr, nullptr);
        QByteArray out(n, Qt::Uninitialized);
        WideCharToMultiByte(m_cp, 0, w, int(text.size()), out.data(), n, nullptr, nullptr);
        return out;
    }

private:
    UINT m_cp;
};

// Turns a code page name, in upper or lower case, into the Windows number; 0 means unknown.
// "CPxyz" gives 0 too, since toUInt yields 0 for what is no number.
UINT codePageNumber(const QString &name)
{
    const QString n = name.toUpper();
    if (n == QLatin1String("UTF-8"))
        return CP_UTF8;
    if (n.startsWith(QLatin1String("CP")))
        return n.mid(2).toUInt();
    if (n == QLatin1String("ISO-8859-1"))
        return 28591;
    if (n == QLatin1String("ASCII"))
        return 20127;
    // ISO-8859-6, for example, becomes 28590 + 6 = 28596. A part number that Windows does not have
    // is turned away later by GetCPInfo.
    if (n.startsWith(QLatin1String("ISO-8859-")))
        return n == QLatin1String("ISO-8859-13") ? 28603 : 28590 + n.mid(9).toUInt();
    // Names from which no number can be worked out. They must be in upper case here, as the name
    // compared with them is.
    static const struct
    {
        const char *name;
        UINT codePage;
    } named[] = {{"SJIS", 932}, {"EUC-JP", 20932}, {"EUC-KR", 949}, {"BIG5", 950}, {"GB2312", 936}, {"GBK", 936},
                 {"GB18030", 54936}, {"KOI8-R", 20866}, {"KOI8-U", 21866}, {"TIS-620", 874}, {"IBM943", 932}};
    for (const auto &entry : named)
        if (n == QLatin1String(entry.name))
            return entry.codePage;
    return 0;
}

QString systemMessage(DWORD code)
{
    wchar_t *buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast of a pointer to a pointer; LocalFree releases it. IGNORE_INSERTS leaves
    // placeholders such as %1 alone, as no arguments are given for them.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    // The buffer stays null when the system has no text for the code; the result is then empty,
    // and LocalFree accepts the null.
    QString text = buffer ? QString::fromWCharArray(buffer) : QString();
    LocalFree(buffer);
    return text;
}

} // namespace

std::unique_ptr<CodePage> openCodePage(const QString &name)
{
    const UINT cp = codePageNumber(name);
    CPINFO info;
    // Zero has to be tested first: to Windows it means the default ANSI page, so GetCPInfo would
    // accept an unknown name.
    if (cp == 0 || !GetCPInfo(cp, &info))
        return nullptr;
    return std::make_unique<WindowsCodePage>(cp);
}

QByteArray readFileDenyingWriters(const QString &path)
{
    // Sharing for reading only makes the open fail while someone has the file open for writing,
    // and keeps new writers out until the handle is closed.
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw OsError(systemMessage(GetLastError()));
    QByteArray data;
    char buffer[4096];
    DWORD got = 0;
    // A successful read of zero bytes marks the end of the file.
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
        data.append(buffer, got);
    CloseHandle(h);
    return data;
}

QString stateDirectory()
{
    // %LOCALAPPDATA%: the machine's own, not roamed with the user's profile.
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    return local.isEmpty() ? QString() : local + QStringLiteral("/Quelvane");
}

QString defaultSettingsFile()
{
    // An empty state folder gives an empty path here, never a file at the root.
    const QString state = stateDirectory();
    return state.isEmpty() ? QString() : state + QStringLiteral("/quelvane.env");
}

namespace {

// A stream of the C library that leads nowhere (a program of the Windows subsystem gets none)
// takes the handle the program was given for it: a pipe or a file its starter redirected it to.
bool connectToGivenHandle(FILE *stream, DWORD which, bool writing)
{
    // A stream without a file has a negative descriptor; one that already leads somewhere is left
    // alone.
    if (_fileno(stream) >= 0)
        return true;
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    // Wraps the system's handle in a descriptor of the C library, which its streams need.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), writing ? _O_WRONLY : _O_RDONLY);
    if (fd < 0)
        return false;
    FILE *reopened = nullptr;
    // Opening NUL first gives the stream a valid descriptor, onto which _dup2 then puts the given
    // handle. Here _dup2 returns 0 on success, not the new descriptor as in POSIX.
    if (freopen_s(&reopened, "NUL", writing ? "w" : "r", stream) != 0 || _dup2(fd, _fileno(stream)) != 0)
        return false;
    // Output goes unbuffered, so nothing written is lost when endProcessNow ends the process
    // without flushing.
    setvbuf(stream, nullptr, writing ? _IONBF : _IOFBF, 0);
    return true;
}

} // namespace

bool attachToParentConsole()
{
    // Redirected by the starter (quelvane --lookup - < codes.txt > prices.txt): those stay.
    bool out = connectToGivenHandle(stdout, STD_OUTPUT_HANDLE, true);
    const bool err = connectToGivenHandle(stderr, STD_ERROR_HANDLE, true);
    const bool in = connectToGivenHandle(stdin, STD_INPUT_HANDLE, false);
    // The rest, started from a console window: that console.
    if ((!out || !err || !in) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        // Only streams still unconnected are reopened, so a redirection is kept beside the
        // console. The result tells of standard output alone.
        FILE *stream = nullptr;
        if (!out)
            out = freopen_s(&stream, "CONOUT$", "w", stdout) == 0;
        if (!err)
            freopen_s(&stream, "CONOUT$", "w", stderr);
        if (!in)
            freopen_s(&stream, "CONIN$", "r", stdin);
    }
    return out;
}

bool callAtExit(void (*)(int status))
{
    return false;
}

ProcessFigures processFigures()
{
    ProcessFigures figures;
    FILETIME created{}, ended{}, kernel{}, user{};
    auto seconds = [](const FILETIME &t) {
        // Joins the two 32-bit halves before scaling: 116444736000000000 units are 11644473600
        // seconds, which as a creation time comes out as 0, the Unix epoch.
        return double((quint64(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7; // 100 ns units
    };
    if (GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) {
        figures.cpuSeconds = seconds(kernel) + seconds(user);
        figures.startTimeSeconds = seconds(created) - 11644473600.0; // from 1601 to 1970
    }
    PROCESS_MEMORY_COUNTERS_EX memory{};
    // The size tells the system that the longer structure, the one with PrivateUsage, is being
    // passed behind the cast.
    memory.cb = sizeof memory;
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&memory), sizeof memory)) {
        figures.residentBytes = double(memory.WorkingSetSize);
        // This is the memory committed for the process alone, not its whole address range as in
        // the Linux figure.
        figures.virtualBytes = double(memory.PrivateUsage);
    }
    return figures;
}

void endProcessNow(int status)
{
    TerminateProcess(GetCurrentProcess(), UINT(status));
    std::_Exit(status); // not reached: a process may always end itself
}

void endProcess(int status)
{
    endProcessNow(status);
}

bool pathNamesOpenFile(const QString &path, int handle)
{
    // The descriptor still owns this handle, so it is not closed here.
    const HANDLE open = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
    BY_HANDLE_FILE_INFORMATION openInfo{};
    if (open == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(open, &openInfo))
        return true;
    // Access 0 asks for the file's attributes only, and sharing everything lets the open succeed
    // beside writers and a copy that is renaming the log.
    const HANDLE named = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION namedInfo{};
    const bool known = GetFileInformationByHandle(named, &namedInfo);
    CloseHandle(named);
    // Volume serial number and file index together identify a file, as device and inode do on
    // Linux. If they cannot be read, the answer is true.
    return !known
        || (namedInfo.dwVolumeSerialNumber == openInfo.dwVolumeSerialNumber
            && namedInfo.nFileIndexHigh == openInfo.nFileIndexHigh && namedInfo.nFileIndexLow == openInfo.nFileIndexLow);
}

long raiseDescriptorLimit()
{
    return 0; // handles, not descriptors: no such limit to raise
}

void notifyServiceManager(const char *)
{
}

long long serviceWatchdogMicroseconds()
{
    // Tells the caller that no watchdog message is awaited, in keeping with notifyServiceManager,
    // which sends nothing here.
    return 0;
}

// GetCurrentThread gives a pseudo handle for the calling thread, which needs no closing.
void lowerThisThreadsPriority()
{
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

} // namespace platform
