#include "shell/SingleInstance.h"

#include "shell/QuitRequest.h"
#include "base/Log.h"
#include "shell/platform/Platform.h"

#include <QFileInfo>
#include <QWidget>

namespace singleinstance {

namespace {

std::unique_ptr<platform::InstanceMarker> &marker()
{
    static std::unique_ptr<platform::InstanceMarker> m;
    return m;
}

} // namespace

QString programIdentity(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    // Only a to z are shifted, whatever the locale: kiosk.exe becomes KIOSK.EXE, while an accented
    // letter stays as it is.
    for (QChar &c : name)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    return name;
}

void checkIdentity(const QString &executablePath)
{
    marker() = platform::openInstanceMarker(programIdentity(executablePath));
}

bool previousCopyRuns()
{
    return marker() && marker()->previousCopyRuns();
}

void release()
{
    // Destroys the marker; from here on previousCopyRuns answers false and loaded returns early.
    marker().reset();
}

platform::SetUpAgainAnswer askToSetUpAgain(const QString &executablePath)
{
    return platform::askFirstCopyToSetUpAgain(programIdentity(executablePath), SetUpAgainAnswerTimeoutMs);
}

// The marker of this process, if any.
platform::InstanceMarker *current()
{
    return marker().get();
}

} // namespace singleinstance

SingleInstanceGuard::SingleInstanceGuard(QWidget &window) : QObject(&window), m_window(window)
{
    setObjectName(QStringLiteral("OneInstance1"));
}

void SingleInstanceGuard::loaded()
{
    platform::InstanceMarker *marker = singleinstance::current();
    if (!m_enabled || !marker)
        return;
    if (!marker->previousCopyRuns()) {
        QWidget *window = &m_window;
        marker->serve(m_window, [window] {
            qCInfo(lcGuard) << "a later copy of the kiosk was started: this one is brought forward";
            // Clears the minimised bit alone, so a window that was also maximised comes back
            // maximised.
            if (window->isMinimized())
                window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
            window->raise();
            window->activateWindow();
        });
        return;
    }
    qCInfo(lcGuard) << "the kiosk runs already: it is brought forward and this copy ends";
    marker->activatePreviousCopy(AnswerTimeoutMs);
    // A quit request, honoured by the event loop after the remaining start-up steps.
    quitrequest::post();
}

void SingleInstanceGuard::serveSetUpAgain(std::function<void(std::function<void(bool)>)> onSetUpAgain)
{
    platform::InstanceMarker *marker = singleinstance::current();
    if (m_enabled && marker && !marker->previousCopyRuns())
        marker->serveSetUpAgain(std::move(onSetUpAgain));
}
