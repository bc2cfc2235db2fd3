#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class QObject;
class QWidget;

// What the windows need of the operating system beyond Qt: the splash drawn by the window system,
// the splash picture, the single-instance marker and the termination signals. One source file per
// system implements it; nothing else says #ifdef.
namespace platform {

// Hands a premultiplied 32-bit picture to the window system as the window's whole content, so that
// it stays drawn without the program painting (a layered window on Windows, the window's
// background pixmap on X11). Elsewhere the window paints the picture itself.
void showLayered(QWidget &window, const QImage &premultiplied);

// The splash picture stored in the program itself: the raw-data resource "LOGO" on Windows, the
// compiled-in resource elsewhere. Empty when missing.
QByteArray logoResource();

// The marker through which copies of the program within one user session find each other. It
// disappears with the last copy that holds it, however that copy ends.
class InstanceMarker
{
public:
    virtual ~InstanceMarker() = default;
    // Whether another copy held the marker when this one was opened.
    virtual bool previousCopyRuns() const = 0;
    // First copy: a later copy's restore request calls onRestore on the user-interface thread.
    virtual void serve(QWidget &mainWindow, std::function<void()> onRestore) = 0;
    // Later copy: asks the first copy to restore itself and come to the front, waiting for it at
    // most timeoutMs. No other data passes.
    virtual void activatePreviousCopy(int timeoutMs) = 0;
    // First copy: another process of the user's asks it to take its set-up files again (quelvane
    // --setup has written them). onSetUpAgain is called on the user-interface thread with the
    // function that answers (true: taken; false: refused, the kiosk is busy), at once or later.
    // Where the system has no such channel, nothing asks.
    virtual void serveSetUpAgain(std::function<void(std::function<void(bool taken)> answer)> onSetUpAgain)
    {
        (void)onSetUpAgain;
    }
};

// What the first copy of the program named identity answered when asked to take its set-up files
// again: no copy runs in the user's session, it took them, it is busy and refused, it did not
// answer in time, or the system has no channel to ask it through.
enum class SetUpAgainAnswer { NoCopyRuns, Taken, Busy, NoAnswer, CannotAsk };
SetUpAgainAnswer askFirstCopyToSetUpAgain(const QString &identity, int timeoutMs);

// Opens the marker named with the program identity; nullptr when it cannot be created or opened.
std::unique_ptr<InstanceMarker> openInstanceMarker(const QString &identity);

// Keeps the screen from blanking and the display from sleeping while the program runs; the
// system lifts it when the program ends, however it ends (a suspended X screen saver, tied to the
// program's X connection; the thread's execution state on Windows). False when it cannot.
bool keepScreenOn();

// Whether a window can be shown at all, before the application is made (Qt aborts the program
// when it cannot reach a display); else why not, in words for a technician.
bool displayReachable(QString *why);

// Ends the program in order when the system asks it to (SIGTERM, SIGINT or SIGHUP on Linux, the end of
// the user's session on Windows).
// holdTerminationSignals comes first, before any thread starts; quitOnTerminationSignals then
// calls quit on the context's (user-interface) thread for each request, from then on.
void holdTerminationSignals();
// `taken`, when given, is called on the thread that took the request, at once, with the exit
// status the request asks for (128 + the signal's number), whatever the context's thread is doing.
void quitOnTerminationSignals(QObject *context, std::function<void()> quit, std::function<void(int status)> taken = {});
// For a program without an event loop (the technician's commands), after holdTerminationSignals:
// end is called on a thread of its own at the first request to end (SIGINT, SIGTERM, SIGHUP on
// Linux; Ctrl+C, Ctrl+Break or the console closing on Windows) with the exit status a shell
// expects of it (128 + the signal's number).
void endOnTerminationSignals(std::function<void(int status)> end);

} // namespace platform
