#pragma once

#include <QLoggingCategory>
#include <QString>

// What the kiosk logs, by subject. Nothing logged carries a password or an editor code; a login
// appears by its user name only.
Q_DECLARE_LOGGING_CATEGORY(lcKiosk)    // start, stop, message boxes, slow lookups
Q_DECLARE_LOGGING_CATEGORY(lcDatabase) // connections lost, given up and restored
Q_DECLARE_LOGGING_CATEGORY(lcEditor)   // saves of the shop header, editor codes refused
Q_DECLARE_LOGGING_CATEGORY(lcGuard)    // hand-overs between copies of the kiosk

// The log file: every message of the program, with its time, level and category, appended to a
// file besides going to standard error. The file is capped: past its size it becomes the one old
// file kept (".1" added) and a new one starts.
namespace applog {

inline constexpr qint64 DefaultCapBytes = 1024 * 1024;
inline constexpr const char *FileName = "quelvane.log";

// Starts the file in the directory (made when missing; the system's state folder by default).
// Returns false, and logs to standard error only, when it cannot be written.
bool startFile(const QString &directory = QString(), qint64 capBytes = DefaultCapBytes);
// Stops writing the file; messages go to standard error only.
void stopFile();
// The file being written, or empty.
QString filePath();

} // namespace applog
