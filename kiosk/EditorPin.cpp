/*
 * Compares typed codes with the stored one, counts wrong ones in a row and holds a timed lock.
 * check() is the path that changes this state: it looks at the lock first, then at the code, then
 * saves; matches() and lockedSeconds() only read. The lock runs on the monotonic clock in memory;
 * save() turns its end into wall-clock time for the state file and the constructor turns it back.
 */
#include "kiosk/EditorPin.h"

#include "base/Log.h"
#include "base/SecretCode.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

using namespace std::chrono;

namespace {

// The settings keep a hash of the code (a code kept in clear from before is compared as it stands).
bool sameCode(const QString &typed, const QString &stored)
{
    return secretcode::matches(stored, typed);
}

} // namespace


EditorPin::EditorPin(QString pin, QString stateFile) : m_pin(std::move(pin)), m_stateFile(std::move(stateFile))
{
    if (m_stateFile.isEmpty() || m_pin.isEmpty())
        return;
    QFile file(m_stateFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // "wrong=N" and "lockedUntil=<seconds since 1970>": the lock's end on the wall clock, which a
    // restart keeps, taken back onto the monotonic one (never for longer than a lock lasts).
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QByteArray value = line.mid(line.indexOf('=') + 1).trimmed();
        // A count that reaches the limit is reset as the lock starts, so 2 is the highest value
        // ever kept.
        if (line.startsWith("wrong="))
            m_wrongInARow = std::clamp(value.toInt(), 0, WrongInARowToLock - 1);
        if (line.startsWith("lockedUntil=")) {
            const auto left = seconds(value.toLongLong()) - duration_cast<seconds>(system_clock::now().time_since_epoch());
            if (left > seconds(0))
                m_lockedUntil = Clock::now() + std::min<seconds>(left, LockTime);
        }
    }
}

void EditorPin::save(Clock::time_point now) const
{
    if (m_stateFile.isEmpty())
        return;
    const auto lockLeft = duration_cast<seconds>(m_lockedUntil - now);
    // No file stands for no wrong code and no lock; what is left of a lock is cut to whole seconds
    // here.
    if (m_wrongInARow == 0 && lockLeft <= seconds(0)) {
        QFile::remove(m_stateFile);
        return;
    }
    QSaveFile file(m_stateFile);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QByteArray text = "wrong=" + QByteArray::number(m_wrongInARow) + '\n';
    // With 45 s left at wall time 1000 this writes 1045; a restart at 1020 reads 25 s left.
    if (lockLeft > seconds(0))
        text += "lockedUntil="
            + QByteArray::number(qint64((duration_cast<seconds>(system_clock::now().time_since_epoch()) + lockLeft).count()))
            + '\n';
    file.write(text);
    file.commit();
}

EditorPin::Verdict EditorPin::check(const QString &typed, Clock::time_point now)
{
    // An attempt during the lock is neither counted nor lengthens it.
    if (lockedSeconds(now) > 0)
        return Verdict::Locked;
    if (sameCode(typed, m_pin)) {
        m_wrongInARow = 0;
        save(now);
        return Verdict::Accepted;
    }
    ++m_wrongInARow;
    qCWarning(lcEditor) << "wrong editor code entered," << m_wrongInARow << "in a row";
    if (m_wrongInARow >= WrongInARowToLock) {
        m_wrongInARow = 0;
        m_lockedUntil = now + LockTime;
        qCWarning(lcEditor) << "editor code locked for" << LockTime.count() << "s";
    }
    save(now);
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
    // 999 ms before the cut rounds up: 200 ms left shows as 1.
    return int(duration_cast<seconds>(m_lockedUntil - now + milliseconds(999)).count());
}
