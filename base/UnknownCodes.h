#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>

// The codes customers scanned and the catalogue did not know: each an item on a shelf that the
// till cannot sell at the right price. Kept in a small CSV file of the kiosk's state folder,
// bounded to the most recently seen codes; a code found by a later scan (the shop added the
// item) drops out. The file is replaced whole, never written in place, so that a power cut
// leaves the previous file or the new one.
class UnknownCodes
{
public:
    // The codes kept: past it, those scanned fewest times and seen longest ago go.
    static constexpr int DefaultKept = 5000;

    // Reads the file when there is one (an unreadable or foreign line is skipped).
    explicit UnknownCodes(QString filePath = QString(), int kept = DefaultKept);

    void notRegistered(const QString &code, const QDateTime &when);
    void found(const QString &code);

    // "code,times_scanned,first_seen,last_seen" after a UTF-8 byte order mark, most scanned
    // first, then most recently seen; ready for a spreadsheet opening it with "," or ";": a code of
    // digits after a tab (text, its leading zeros kept), any other code a
    // spreadsheet would take for a formula with a leading apostrophe, a field with either
    // separator quoted.
    QByteArray csv() const;
    int size() const;

    // Writes the file when something changed since the last write; false when it could not.
    bool save();
    // The same, at most once per interval (a tick calls it), on the steady clock: a wall clock
    // moved back (by hand, by a time server) never holds a save up.
    bool saveIfDue(std::chrono::steady_clock::time_point now, std::chrono::seconds interval = std::chrono::seconds(60));

private:
    struct Entry
    {
        qint64 times = 0;
        QDateTime first;
        QDateTime last;
    };
    void dropOldest();
    // The text of a copy of the codes, built without the lock: the window takes it at every scan.
    static QByteArray csvOf(const QHash<QString, Entry> &codes);

    mutable std::mutex m_mutex;
    QString m_path;
    int m_kept;
    QHash<QString, Entry> m_codes;
    bool m_changed = false;
    std::optional<std::chrono::steady_clock::time_point> m_savedAt;
};

namespace unknowncodes {

inline constexpr const char *FileName = "unknown-codes.csv";

// The kiosk's one store: in the folder given (the state folder), opened once.
UnknownCodes &store();
void open(const QString &directory);
// Saves the store at most once a minute from a thread of its own, from now on (once per process).
void keepSaving();

} // namespace unknowncodes
