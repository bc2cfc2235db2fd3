/*
 * Finds, reads and decodes a small text file and hands out its lines by index. readLines fetches
 * the bytes and passes them to decodeLines, which has decodeText choose the encoding and then
 * splits the text; lineAt checks an index against the resulting list. nearMisses and
 * missingFileHint take no part in the reading: they look at the folder on their own to word a
 * message.
 */
#include "data/ChTxt.h"

#include "base/Error.h"
#include "data/ConnectionParameters.h"
#include "data/TextEncoding.h"
#include "base/platform/System.h"

#include <QDir>
#include <QRegularExpression>

namespace chtxt {

namespace {

QString decodeText(const QByteArray &bytes, const QString &codePageName)
{
    auto starts = [&](const char *mark, int n) { return bytes.size() >= n && bytes.startsWith(QByteArray(mark, n)); };
    QString text;
    if (starts("\xEF\xBB\xBF", 3)) {
        text = QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    } else if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2)) {
        const bool little = bytes.at(0) == '\xFF';
        // An odd last byte is dropped by the division: 7 bytes are the mark, two units and one
        // byte ignored.
        const qsizetype units = (bytes.size() - 2) / 2;
        text.resize(units);
        for (qsizetype i = 0; i < units; ++i) {
            // The uchar casts stop a byte of 0x80 or more from being sign-extended into the other
            // half. Little-endian 41 00 and big-endian 00 41 both give 0x0041.
            const auto lo = uchar(bytes.at(2 + 2 * i + (little ? 0 : 1)));
            const auto hi = uchar(bytes.at(2 + 2 * i + (little ? 1 : 0)));
            text.data()[i] = QChar(char16_t(lo | (hi << 8)));
        }
    } else if (textencoding::isUtf8BeyondAscii(bytes)) {
        // What Notepad, nano and printf write: UTF-8 without a mark.
        text = QString::fromUtf8(bytes);
    } else {
        // Plain ASCII without a mark also lands here, so an unknown code page name fails even for
        // such a file.
        const auto codePage = platform::openCodePage(codePageName);
        if (!codePage)
            throw Error(QStringLiteral("Unknown code page: ") + codePageName);
        text = codePage->toUnicode(bytes.constData(), bytes.size());
    }
    // The cut is made on the decoded text, since in UTF-16 the bytes of plain letters contain
    // zeros.
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0)
        text.truncate(nul);
    return text;
}

QString withoutTrailingBlanksAndStops(QString text)
{
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == u'.'))
        text.chop(1);
    return text;
}

} // namespace

QStringList decodeLines(const QByteArray &bytes, const QString &codePageName)
{
    const QString text = decodeText(bytes, codePageName);
    QStringList lines;
    qsizetype start = 0;
    qsizetype i = 0;
    // Two line ends in a row keep the empty line between them: "a\r\n\r\nb" gives "a", "" and "b".
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines << text.mid(start, i - start);
            i += (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

QStringList readLines(const QString &directory)
{
    const QString dir = directory.isEmpty() ? QDir::currentPath() : directory;
    const QString path = QDir::toNativeSeparators(QDir(dir).filePath(QLatin1String(FileName)));
    QByteArray bytes;
    try {
        bytes = platform::readFileDenyingWriters(path);
    } catch (const platform::OsError &e) {
        // Only an OsError becomes CannotOpen; an unknown code page, thrown from decodeLines below,
        // leaves as a plain Error.
        throw CannotOpen(QStringLiteral("Cannot open file \"%1\". %2").arg(path, withoutTrailingBlanksAndStops(e.text())), dir);
    }
    return decodeLines(bytes, connectionparameters::current().codePage);
}

QStringList nearMisses(const QString &directory)
{
    // Ch.txt.txt (Windows hides the extension it adds), ch.txt, CH.TXT, "Ch .txt", Ch.txt.bak, Ch.
    static const QRegularExpression like(QStringLiteral("^ch((\\.te?xt)+(\\.[a-z0-9~]{1,4})?)?$"));
    QStringList found;
    const QDir dir(directory.isEmpty() ? QDir::currentPath() : directory);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (name == QLatin1String(FileName))
            continue;
        QString folded = name.toLower();
        folded.remove(QRegularExpression(QStringLiteral("\\s")));
        // A .txt or .text must come before another ending: "ch.txt.bak" matches, "ch.bak" does
        // not, and a bare "ch" does.
        if (like.match(folded).hasMatch())
            found << name;
    }
    return found;
}

QString missingFileHint(const QString &directory, const QString &whereItIsWritten)
{
    QString hint = QStringLiteral("the kiosk reads Ch.txt in the folder it is started in");
    const QStringList near = nearMisses(directory);
    if (!near.isEmpty()) {
        QStringList quoted;
        for (const QString &name : near)
            quoted << u'"' + name + u'"';
        hint += QStringLiteral("; beside it is %1: rename it Ch.txt (Windows hides the .txt it adds to a name)")
                    .arg(quoted.join(QStringLiteral(", ")));
    }
    if (!whereItIsWritten.isEmpty())
        hint += QStringLiteral("; ") + whereItIsWritten;
    return hint;
}

QString lineAt(const QStringList &lines, int index)
{
    // The index counts from 0, so asking a one-line file for its second line throws with 1.
    if (index < 0 || index >= lines.size())
        throw MissingLine(index);
    return lines.at(index);
}

} // namespace chtxt
