#pragma once

#include <QObject>
#include <QString>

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

    // How long a later copy waits for the first copy to answer.
    static constexpr int AnswerTimeoutMs = 2000;

private:
    QWidget &m_window;
    bool m_enabled = true;
};
