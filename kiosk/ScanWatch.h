#pragma once

#include <QElapsedTimer>
#include <QString>

#include <optional>

// Watches one lookup from the scan's Enter to its answer: a slow one is logged, each is counted
// for the monitoring by its outcome and time, and a code the catalogue does not know is noted
// for the shop (one it knows again drops out of that list). A lookup that ends without an
// answer (it threw) counts as failed.
class ScanWatch
{
public:
    static constexpr int SlowLookupMilliseconds = 250;

    explicit ScanWatch(QString code);
    ~ScanWatch();
    ScanWatch(const ScanWatch &) = delete;
    ScanWatch &operator=(const ScanWatch &) = delete;

    // knownAs: what the list of unknown codes keeps the scan under (a scale label's key), when
    // not the code itself.
    void answered(bool found, const QString &knownAs = QString())
    {
        m_found = found;
        m_knownAs = knownAs;
    }

private:
    QString m_code;
    QString m_knownAs;
    QElapsedTimer m_took;
    std::optional<bool> m_found;
};
