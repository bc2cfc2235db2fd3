/*
 * The object's lifetime is the measurement: answered() only records, and the destructor reports,
 * so a lookup left by an exception is reported too.
 */
#include "kiosk/ScanWatch.h"

#include "base/Log.h"
#include "base/Metrics.h"
#include "base/UnknownCodes.h"

#include <QDateTime>

#include <chrono>

ScanWatch::ScanWatch(QString code) : m_code(std::move(code))
{
    m_took.start();
}

ScanWatch::~ScanWatch()
{
    const qint64 took = m_took.nsecsElapsed();
    // Compared in nanoseconds but logged in whole milliseconds: 250.9 ms is over the limit and
    // reads "250 ms".
    if (took > qint64(SlowLookupMilliseconds) * 1000000)
        qCWarning(lcKiosk).noquote() << "slow lookup:" << m_code << "took" << took / 1000000 << "ms";
    const QDateTime now = QDateTime::currentDateTime();
    const metrics::ScanOutcome outcome = !m_found ? metrics::ScanOutcome::Failed
                                       : *m_found ? metrics::ScanOutcome::Priced
                                                  : metrics::ScanOutcome::NotRegistered;
    metrics::scanLookedUp(outcome, std::chrono::nanoseconds(took), now);
    const QString &known = m_knownAs.isEmpty() ? m_code : m_knownAs;
    // A failed lookup tells nothing about the code, so the list stays untouched.
    if (outcome == metrics::ScanOutcome::NotRegistered)
        unknowncodes::store().notRegistered(known, now);
    else if (outcome == metrics::ScanOutcome::Priced)
        unknowncodes::store().found(known);
}
