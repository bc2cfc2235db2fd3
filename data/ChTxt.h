#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Ch.txt: the two database connection strings, one per line.
namespace chtxt {

inline constexpr const char *FileName = "Ch.txt";

// Decodes the file's bytes: a byte-order mark (UTF-8, UTF-16 LE, UTF-16 BE) decides, else the
// 8-bit code page; a NUL ends the text. Lines end at CR LF, CR or LF; a line end at the very end
// adds no empty line.
QStringList decodeLines(const QByteArray &bytes, const QString &codePageName);

// Reads Ch.txt from the directory (the process's current one by default), without a byte-order
// mark in the code page of the installed connection parameters. Throws Error
// "Cannot open file \"<full path>\". <system text>" when it cannot be read.
QStringList readLines(const QString &directory = QString());

// Item `index` of the lines, or Error "List index out of bounds (<index>)".
QString lineAt(const QStringList &lines, int index);

} // namespace chtxt
