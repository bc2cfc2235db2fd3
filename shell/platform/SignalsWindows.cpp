// A Windows program without a console is asked to end through its windows: the end of the user's
// session (signing out, shutting down) sends WM_ENDSESSION to every top-level window, and the
// system ends the process soon after they have all answered. The kiosk takes it as Linux's
// SIGTERM, at once, so that it ends in order as far as it gets and its log says why it ended. A
// close request (WM_CLOSE: Alt+F4, taskkill without /F) stays the window's own business.
// Both reach a window through its thread's queue, which a stuck window's thread never reads: a
// hidden top-level window on a thread of its own hears them too and tells the watchdog, which ends
// a process whose window's thread does not answer within its grace.
#include "shell/platform/Platform.h"

#include "base/QtCompat.h"
#include "base/Watchdog.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>

#include <thread>

#include <windows.h>

namespace platform {

namespace {

class SessionEndFilter final : public QAbstractNativeEventFilter
{
public:
    SessionEndFilter(QObject *context, std::function<void()> quit, std::function<void(int)> taken)
        : m_context(context), m_quit(std::move(quit)), m_taken(std::move(taken))
    {
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qtcompat::NativeEventResult *) override
    {
        if (m_asked || eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        // Sent to each top-level window, hidden ones included: the first one asks.
        if (msg->message != WM_ENDSESSION || msg->wParam == FALSE || !m_context)
            return false;
        m_asked = true;
        if (m_taken)
            m_taken(128 + 1);
        m_quit();
        return false; // Qt's own handling goes on
    }

private:
    QPointer<QObject> m_context;
    std::function<void()> m_quit;
    std::function<void(int)> m_taken;
    bool m_asked = false;
};

std::function<void(int)> &requestTaken()
{
    static std::function<void(int)> taken;
    return taken;
}

LRESULT CALLBACK listenerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_QUERYENDSESSION:
        // The session may end: a window's thread that is stuck cannot answer for itself.
        watchdog::closeRequested(128 + 1);
        return TRUE;
    case WM_ENDSESSION:
        if (wParam && requestTaken())
            requestTaken()(128 + 1);
        return 0;
    case WM_CLOSE:
        // Never closes itself; the kiosk's window decides, if its thread can.
        watchdog::closeRequested(128 + 15);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The listening window and its loop, on a thread that lives as long as the process.
void startListenerThread()
{
    std::thread([] {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = listenerProcedure;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = L"QuelvaneEndListener";
        if (!RegisterClassW(&windowClass))
            return;
        // Top-level (not message-only): the session's end is broadcast to top-level windows only.
        if (!CreateWindowExW(WS_EX_TOOLWINDOW, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                             nullptr, instance, nullptr))
            return;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
    }).detach();
}

} // namespace

void holdTerminationSignals()
{
}

void quitOnTerminationSignals(QObject *context, std::function<void()> quit, std::function<void(int)> taken)
{
    static SessionEndFilter *filter = nullptr;
    if (filter)
        return;
    requestTaken() = taken;
    filter = new SessionEndFilter(context, std::move(quit), std::move(taken));
    QCoreApplication::instance()->installNativeEventFilter(filter);
    startListenerThread();
}

namespace {

std::function<void(int)> &consoleEnd()
{
    static std::function<void(int)> end;
    return end;
}

// Runs on a thread the system starts for it; the process is ended from here.
BOOL WINAPI onConsoleControl(DWORD event)
{
    const int status = event == CTRL_C_EVENT ? 128 + 2 : event == CTRL_BREAK_EVENT ? 128 + 21 : 128 + 1;
    if (consoleEnd())
        consoleEnd()(status);
    return TRUE;
}

} // namespace

void endOnTerminationSignals(std::function<void(int status)> end)
{
    consoleEnd() = std::move(end);
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

} // namespace platform
