#include "kiosk/EditorPin.h"

#include "base/Log.h"

using namespace std::chrono;

namespace {

// Compares without leaving the time it takes to tell how much of the code was right.
bool sameCode(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    unsigned difference = unsigned(x.size() ^ y.size());
    for (qsizetype i = 0; i < x.size(); ++i)
        difference |= unsigned(char(x.at(i) ^ (i < y.size() ? y.at(i) : 0)));
    return difference == 0;
}

} // namespace

EditorPin::Verdict EditorPin::check(const QString &typed, Clock::time_point now)
{
    if (lockedSeconds(now) > 0)
        return Verdict::Locked;
    if (sameCode(typed, m_pin)) {
        m_wrongInARow = 0;
        return Verdict::Accepted;
    }
    ++m_wrongInARow;
    qCWarning(lcEditor) << "wrong editor code entered," << m_wrongInARow << "in a row";
    if (m_wrongInARow >= WrongInARowToLock) {
        m_wrongInARow = 0;
        m_lockedUntil = now + LockTime;
        qCWarning(lcEditor) << "editor code locked for" << LockTime.count() << "s";
    }
    return Verdict::Wrong;
}

bool EditorPin::matches(const QString &typed, Clock::time_point now) const
{
    return lockedSeconds(now) == 0 && sameCode(typed, m_pin);
}

int EditorPin::lockedSeconds(Clock::time_point now) const
{
    if (now >= m_lockedUntil)
        return 0;
    return int(duration_cast<seconds>(m_lockedUntil - now + milliseconds(999)).count());
}
