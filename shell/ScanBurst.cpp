/*
 * Tracks a burst by its last key alone; exactly m_quiet later it is over.
 */
#include "shell/ScanBurst.h"

void ScanBurst::keyTyped(qint64 atMilliseconds, bool enter)
{
    m_lastKey = atMilliseconds;
    m_open = !enter;
}

bool ScanBurst::underway(qint64 nowMilliseconds) const
{
    return m_open && nowMilliseconds - m_lastKey < m_quiet;
}
