#pragma once

#include <QtGlobal>

// Whether a scanner is typing a code into the barcode field right now: its last key came less
// than the quiet time ago and no Enter has ended the code yet. A reset tick that fell into such a
// burst would cut the code in two.
class ScanBurst
{
public:
    static constexpr int DefaultQuietMilliseconds = 500;

    explicit ScanBurst(int quietMilliseconds = DefaultQuietMilliseconds) : m_quiet(quietMilliseconds) {}

    int quietMilliseconds() const { return m_quiet; }
    void setQuietMilliseconds(int milliseconds) { m_quiet = milliseconds; }

    // A key typed at the given time on a monotonic clock in milliseconds.
    void keyTyped(qint64 atMilliseconds, bool enter);
    bool underway(qint64 nowMilliseconds) const;
    // Forgets the keys typed so far.
    void reset() { m_open = false; }

    // Whether characters typed in the given time came from a scanner rather than a hand: a code of
    // six characters or more at most 30 ms a key (a scanner types one every few milliseconds, a
    // hand one every tenth of a second or more).
    static constexpr int ScannerKeyMilliseconds = 30;
    static bool looksScanned(qsizetype characters, qint64 firstToLastMilliseconds)
    {
        return characters >= 6 && firstToLastMilliseconds <= (characters - 1) * ScannerKeyMilliseconds;
    }

private:
    int m_quiet;
    qint64 m_lastKey = 0;
    bool m_open = false; // keys typed and no Enter yet
};

// A result just put on the screen is read for a moment at least: a reset tick that falls sooner
// after it appeared leaves it, and the next tick resets as usual.
class FreshResult
{
public:
    static constexpr int DefaultMilliseconds = 1000;

    explicit FreshResult(int milliseconds = DefaultMilliseconds) : m_least(milliseconds) {}

    int milliseconds() const { return m_least; }
    void setMilliseconds(int milliseconds) { m_least = milliseconds; }

    // Times on the same monotonic clock as ScanBurst's, in milliseconds.
    void shown(qint64 atMilliseconds)
    {
        m_shownAt = atMilliseconds;
        m_on = true;
    }
    void cleared() { m_on = false; }
    bool fresh(qint64 nowMilliseconds) const { return m_on && nowMilliseconds - m_shownAt < m_least; }

private:
    int m_least;
    qint64 m_shownAt = 0;
    bool m_on = false;
};
