#pragma once

#include <QString>

// The few settings the kiosk takes besides Ch.txt. Every command of the program reads them from
// one place: the settings file (see filePath()), and the environment for every name it sets,
// which overrides the file's value. Firebird's own ISC_USER and ISC_PASSWORD carry the login, so
// a technician sets them the way every Firebird tool expects.
namespace settings {

// The settings file: QUELVANE_SETTINGS_FILE, else the system's place (Linux
// $XDG_CONFIG_HOME/quelvane/quelvane.env, else ~/.config/quelvane/quelvane.env; Windows
// %LOCALAPPDATA%\Quelvane\quelvane.env, which the kiosk's own account writes without an
// administrator).
QString filePath();

// Reads the settings file (again): from now on its values serve every name the environment
// leaves unset or empty. A missing file gives no values and is no failure; a file that cannot be
// read is said on standard error and in the log (its values are then none), and so is a line it
// cannot read. Returns false when the file exists and cannot be read.
bool load(const QString &path = filePath());

// A setting: the environment's value when it sets one that is not empty, else the settings
// file's, else empty.
QString value(const char *name);
// The settings file's own value, whatever the environment says.
QString fileValue(const char *name);

// The name under which the settings file keeps the database password protected by the system
// for the user (Windows' data protection), in base64; ISC_PASSWORD in clear is read as well.
inline constexpr const char *ProtectedPasswordName = "QUELVANE_PASSWORD_DPAPI";

// QUELVANE_CLIENT_LIBRARY, else the platform's name of the Firebird client library.
QString clientLibrary();

// ISC_USER, else "SYSDBA".
QString userName();

// Firebird's factory password, which a fresh server installation gives SYSDBA.
inline constexpr const char *FactoryPassword = "masterkey";

// ISC_PASSWORD from the environment; else the settings file's protected password, else its
// ISC_PASSWORD; else Firebird's factory password. Never logged or shown.
QString password();

// QUELVANE_EDITOR_PIN: the code asked before the shop information editor opens; empty when the
// editor opens at a click, as it always did. The settings keep a hash of it (see SecretCode);
// a code kept in clear from before is taken as well. Never logged or shown.
QString editorPin();

// QUELVANE_TECHNICIAN_PIN: the code asked before the set-up window opens from a running kiosk;
// kept as the editor's code is. Empty when none is set.
QString technicianPin();

// QUELVANE_EDITOR_IDLE_CLOSE: seconds the shop information editor stays open without a key or a
// click before it closes by itself, without saving; else 120.
int editorIdleCloseMilliseconds();

// QUELVANE_WATCHDOG: seconds the window's thread may go without a turn of its event loop before
// the kiosk ends itself to be started again (by the session launcher or the Windows supervisor;
// under systemd its own watchdog does it); else 60; 0 turns it off.
int watchdogMilliseconds();

// QUELVANE_METRICS_LISTEN: the address and port the monitoring's HTTP endpoint listens on
// ("127.0.0.1:9464", "0.0.0.0:9464", "[::1]:9464", or a port alone for every address); empty
// (the default): no endpoint.
QString metricsListen();
// QUELVANE_METRICS_TOKEN: when set, every request to the endpoint must carry
// "Authorization: Bearer <token>". Never logged or shown.
QString metricsToken();
// QUELVANE_METRICS_OPEN: 1, yes, true or on lets the endpoint listen beyond this machine without
// a token (anyone on the network reads it); else such an endpoint is refused at start.
bool metricsOpen();

// QUELVANE_SCALE_LABELS: the patterns of the labels the shop's scale prints for weighed items
// (base/ScaleLabels.h); empty (the default): no code is read as a label.
QString scaleLabels();

// QUELVANE_CODEPAGE, else the platform's 8-bit code page.
QString codePage();
// The code page a setting names, as the system's converters know it: "1256", "WIN1256",
// "win1256" and "CP1256" are all "CP1256"; "UTF8" is "UTF-8"; anything else as written.
QString codePageName(const QString &setting);

// How the customer's screen is held, each off by default so that the window stays as designed:
// QUELVANE_FULL_SCREEN (the whole screen, without a frame), QUELVANE_HIDE_POINTER (no mouse
// pointer while the kiosk is idle) and QUELVANE_KEEP_SCREEN_ON (no screen saver, no display
// sleep while the kiosk runs), each turned on by 1, yes, true or on.
struct CustomerScreen
{
    bool fullScreen = false;
    bool hidePointer = false;
    bool keepScreenOn = false;
};
CustomerScreen customerScreen();

// QUELVANE_ANSWER_TIMEOUT: seconds a database call may go unanswered before it is given up
// (a hung server, a pulled cable); else 8. Whole or decimal seconds, at least 0.1.
int answerTimeoutMilliseconds();
bool answerTimeoutSet();

// QUELVANE_LONG_ANSWER_TIMEOUT: seconds a call is still waited for while its server is seen to
// work (a slow lookup on a large catalogue), and what the technician's commands wait; else 120.
int longAnswerTimeoutMilliseconds();

// QUELVANE_RETRY_TIME: seconds a lookup that meets a lost or refused connection (a server
// restarting) is tried again before its failure is reported; else 10. 0 tries once more at once.
int retryMilliseconds();

} // namespace settings
