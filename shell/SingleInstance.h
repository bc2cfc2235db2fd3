#pragma once

#include "shell/platform/Platform.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

// Only one copy of the kiosk runs in a user's session: a later launch of the same executable
// brings the running copy forward and ends by itself.
namespace singleinstance {

// The executable's file name without its directory, ASCII letters in upper case.
QString programIdentity(const QString &executablePath);

// The identity check, made once per process at start: opens the marker and records whether a
// previous copy runs. A marker that cannot be opened leaves the process as the first copy.
void checkIdentity(const QString &executablePath);
bool previousCopyRuns();

// Lets the marker go; the process ends soon after.
void release();

// For quelvane --setup, which holds no marker: asks the first copy of the executable running in
// the user's session to take its set-up files again, over the guard's channel (private to the
// user; the request carries nothing, the copy reads its own files from its own start folder).
platform::SetUpAgainAnswer askToSetUpAgain(const QString &executablePath);
// How long quelvane --setup waits for the answer.
constexpr int SetUpAgainAnswerTimeoutMs = 5000;

} // namespace singleinstance

// The single-instance component of the kiosk window. When the window has been built it reacts:
// the first copy starts answering restore requests; a later copy asks the first to come forward
// and posts a quit request, which the event loop honours once the window has been shown.
class SingleInstanceGuard : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstanceGuard(QWidget &window);

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    void loaded();

    // The first copy: a request to take the set-up files again (quelvane --setup has written them)
    // calls onSetUpAgain with the function that answers it (true: taken; false: refused).
    void serveSetUpAgain(std::function<void(std::function<void(bool taken)> answer)> onSetUpAgain);

    // How long a later copy waits for the first copy to answer.
    static constexpr int AnswerTimeoutMs = 2000;

private:
    QWidget &m_window;
    bool m_enabled = true;
};
