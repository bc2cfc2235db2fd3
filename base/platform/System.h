#pragma once

#include "base/Wording.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <memory>

// What the data layer needs of the operating system, and what differs between the shop floor's
// Windows machines and the Linux machines we build and test on. One source file per system
// implements it; nothing else says #ifdef.
namespace platform {

// File name of the Firebird client library as the operating system's library search knows it.
QString defaultClientLibraryName();

// What the client library setting names, as it is to be loaded: on Windows a bare file name is
// looked for in the program's own folder, then in the system folder, and nowhere else (never the
// current folder, where anyone may put a file of that name); elsewhere the name as given, for
// the system's library search. A name with a folder is taken as it is.
QString clientLibraryToLoad(const QString &setting);

// Name of the 8-bit code page that text without a byte-order mark, and text columns without a
// character set of their own, are read in when no setting names one.
QString defaultCodePageName();

// Converts between one 8-bit (or multi-byte) code page and Unicode.
class CodePage
{
public:
    virtual ~CodePage() = default;
    virtual QString toUnicode(const char *data, qsizetype size) const = 0;
    virtual QByteArray fromUnicode(const QString &text) const = 0;
};

// Returns nullptr when the system does not know the code page.
std::unique_ptr<CodePage> openCodePage(const QString &name);

// The folder of the kiosk's own state (its log): $XDG_STATE_HOME/quelvane, else
// ~/.local/state/quelvane; on Windows Quelvane in the user's local application data. Empty when
// the system names none.
QString stateDirectory();

// Where the settings file lies when no QUELVANE_SETTINGS_FILE names one: on Linux
// $XDG_CONFIG_HOME/quelvane/quelvane.env (else ~/.config/...); on Windows quelvane.env in the
// state folder, which the kiosk's own account writes without an administrator. Empty when the
// system names no such folder.
QString defaultSettingsFile();

// The technician's commands write to what they were started from: a program of the Windows
// subsystem has no standard streams of its own, so there it takes the handles its starter gave it
// (a redirection, a pipe) and, for the rest, its parent's console. Returns whether standard
// output leads somewhere (always elsewhere than on Windows).
bool attachToParentConsole();

// Reads a whole file, sharing it with other readers but not with writers. On failure throws
// OsError carrying the operating system's own text for the error.
QByteArray readFileDenyingWriters(const QString &path);

// Has handler called when the program ends through exit() or a return from main, before the
// exit handlers registered so far, with the exit status. False when the system cannot tell the
// status (Windows: there the process's other threads are ended before the libraries clean up, so
// nothing they hold can keep it from ending); the handler is then not installed.
bool callAtExit(void (*handler)(int status));

// What the system says of this process, for the monitoring's process_* figures; a figure below
// zero is not known here.
struct ProcessFigures
{
    double startTimeSeconds = -1; // since the Unix epoch
    double cpuSeconds = -1;       // user and system
    double residentBytes = -1;
    double virtualBytes = -1;
    double openFds = -1;
    double maxFds = -1;
};
ProcessFigures processFigures();

// Raises the process's limit of open descriptors to the most the system allows it, so that no
// number of connections from outside can leave the kiosk without one for its own files, its
// display and its database. The limit in force afterwards (0 where the system has no such limit).
long raiseDescriptorLimit();

// The service manager that started the process, told how the process is doing (systemd's
// notification protocol: "READY=1", "WATCHDOG=1", "STOPPING=1"). Nothing where none listens.
void notifyServiceManager(const char *state);
// How often the service manager wants to hear "WATCHDOG=1" from this process; 0: it does not.
long long serviceWatchdogMicroseconds();

// Ends the process at once with the status: no exit handler runs and no library is told, so
// nothing a thread left inside a library can hold the ending up. (On Windows the C library's
// _Exit still has every DLL clean up, each waiting on what its threads held.)
[[noreturn]] void endProcessNow(int status);

// Ends the process with the status once the program's own ending is done (output flushed, log
// closed, client libraries shut down). Elsewhere than on Windows the exit handlers run. On
// Windows the process ends as endProcessNow ends it: ExitProcess first ends the other threads
// wherever they are, then has every DLL clean up, and a DLL that waits there for a lock one of
// those threads held (the loader's, the heap's, a library's own) waits for ever. Our threads
// that outlive their work (a probe, a call given up and come back, a shutdown helper) may be
// anywhere at that moment, so the system's own advice holds: TerminateProcess.
[[noreturn]] void endProcess(int status);

// Runs the calling thread below the program's other threads (the nice value 10 on Linux, below
// normal on Windows): work that others can ask of it as fast as they like (the monitoring
// endpoint) never takes the processor from the window's thread, and still gets its share beside
// the machine's other programs.
void lowerThisThreadsPriority();

// Whether the path still names the file open in the handle (another copy of the program may have
// renamed it, rotating the log they share). True when the system cannot tell.
bool pathNamesOpenFile(const QString &path, int handle);

// Whether standard input is a console someone types at; and, when it is, whether what is typed
// there is shown (off while a password is typed). Returns whether the echo could be set.
bool standardInputIsConsole();
bool setStandardInputEcho(bool on);

// Where a technician changes the kiosk's set-up on this system, as the hints at a failure name
// it: Ch.txt (its lines), and the settings (the login, the code page, the screen).
Wording chTxtPlace();
Wording settingsPlace();
inline QString whereChTxtIsWritten() { return chTxtPlace().english; }
inline QString whereSettingsAreChanged() { return settingsPlace().english; }

class OsError : public std::exception
{
public:
    explicit OsError(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

} // namespace platform
