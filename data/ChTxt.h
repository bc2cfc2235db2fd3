#pragma once

#include "base/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Ch.txt: the two database connection strings, one per line.
namespace chtxt {

inline constexpr const char *FileName = "Ch.txt";

// Ch.txt could not be read; the folder it was looked for in.
class CannotOpen : public Error
{
public:
    CannotOpen(const QString &message, QString directory) : Error(message), m_directory(std::move(directory)) {}
    const QString &directory() const { return m_directory; }

private:
    QString m_directory;
};

// Ch.txt lacks the line asked for: "List index out of bounds (<index>)".
class MissingLine : public Error
{
public:
    explicit MissingLine(int index) : Error(QStringLiteral("List index out of bounds (%1)").arg(index)), m_index(index) {}
    int index() const { return m_index; }

private:
    int m_index;
};

// Decodes the file's bytes: a byte-order mark (UTF-8, UTF-16 LE, UTF-16 BE) decides; without
// one, bytes that are valid UTF-8 with a character beyond ASCII are UTF-8 (what Notepad, nano
// and printf write), others are read in the 8-bit code page; a NUL ends the text. Lines end at CR LF, CR or LF; a line end at the very end
// adds no empty line.
QStringList decodeLines(const QByteArray &bytes, const QString &codePageName);

// Reads Ch.txt from the directory (the process's current one by default), without a byte-order
// mark in the code page of the installed connection parameters. Throws CannotOpen
// "Cannot open file \"<full path>\". <system text>" when it cannot be read.
QStringList readLines(const QString &directory = QString());

// The files beside a missing Ch.txt that were meant to be it: Ch.txt.txt (Windows hides the
// extension Notepad adds), ch.txt or CH.TXT (Linux tells case apart), "Ch .txt", Ch.txt.bak.
// Their names, in order.
QStringList nearMisses(const QString &directory = QString());

// The hint for a Ch.txt that cannot be opened: where the kiosk looks for it, the near misses
// beside it, and where a technician writes it on this system (whereItIsWritten, if any).
QString missingFileHint(const QString &directory = QString(), const QString &whereItIsWritten = QString());

// Item `index` of the lines, or MissingLine "List index out of bounds (<index>)".
QString lineAt(const QStringList &lines, int index);

} // namespace chtxt
