// A Windows program without a console is asked to end through its windows: the end of the user's
// session (signing out, shutting down) sends WM_ENDSESSION to every top-level window, and the
// system ends the process soon after they have all answered. The kiosk takes it as Linux's
// SIGTERM, at once, so that it ends in order as far as it gets and its log says why it ended. A
// close request (WM_CLOSE: Alt+F4, taskkill without /F) stays the window's own business.
#include "shell/platform/Platform.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>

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

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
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

} // namespace

void holdTerminationSignals()
{
}

void quitOnTerminationSignals(QObject *context, std::function<void()> quit, std::function<void(int)> taken)
{
    static SessionEndFilter *filter = nullptr;
    if (filter)
        return;
    filter = new SessionEndFilter(context, std::move(quit), std::move(taken));
    QCoreApplication::instance()->installNativeEventFilter(filter);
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
