#pragma once

#include <QString>

#include <chrono>

// The code the shop sets to keep customers out of the shop information editor. Three wrong codes
// in a row lock it for a minute, during which no code is tried, the right one neither. Wrong
// codes are logged, never the code typed nor the right one.
class EditorPin
{
public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict { Accepted, Wrong, Locked };

    static constexpr int WrongInARowToLock = 3;
    static constexpr std::chrono::seconds LockTime{60};

    // The code as the settings keep it: its hash, or the code itself from before codes were hashed.
    // An empty code asks nothing: the editor opens at a click. With a state file, the wrong codes
    // in a row and the lock are kept there too, so that a restart of the kiosk lifts nothing.
    explicit EditorPin(QString pin = QString(), QString stateFile = QString());

    bool required() const { return !m_pin.isEmpty(); }
    Verdict check(const QString &typed, Clock::time_point now);
    // Whether the code would be accepted now, counting nothing.
    bool matches(const QString &typed, Clock::time_point now) const;
    // Whole seconds of the lock still to run (rounded up); 0 when not locked.
    int lockedSeconds(Clock::time_point now) const;

private:
    void save(Clock::time_point now) const;

    QString m_pin;
    QString m_stateFile;
    int m_wrongInARow = 0;
    Clock::time_point m_lockedUntil{};
};
