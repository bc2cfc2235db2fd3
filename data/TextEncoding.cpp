/*
 * Judges by the shape of bytes and characters whether text was read in the right code page.
 * designationBytes() fetches the raw bytes, and examine() decodes them in the given code page,
 * counts those looksGarbled() flags, and tries other code pages when the count is high enough.
 * isUtf8BeyondAscii() and decodeAll() stand apart from that path and are called directly. No state
 * is kept between calls.
 */
#include "data/TextEncoding.h"

#include "base/platform/System.h"
#include "data/Attachment.h"

namespace textencoding {

bool isUtf8BeyondAscii(const QByteArray &bytes)
{
    bool beyond = false;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        beyond = true;
        int length = 0;
        char32_t least = 0;
        char32_t code = 0;
        // The lead byte gives the length and the first bits of the code; least is the smallest
        // code that needs that length. For C3 A9, the lead leaves 3, and the next byte makes it (3
        // << 6) | 0x29 = 0xE9, which is é.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, least = 0x80, code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, least = 0x800, code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, least = 0x10000, code = lead & 0x07;
        } else {
            return false; // a continuation byte alone, 0xC0, 0xC1 or 0xF5 up
        }
        // A sequence cut off by the end of the data is refused before the loop below could read
        // past it.
        if (i + length > n)
            return false;
        for (int k = 1; k < length; ++k) {
            const unsigned char next = p[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // E0 80 80 gives 0, below 0x800, so it is overlong; ED A0 80 gives 0xD800, a surrogate; F4
        // 90 80 80 gives 0x110000, past the end of Unicode.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return beyond;
}

namespace {

bool isArabic(char32_t c)
{
    return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF)
        || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

bool isLatinBeyondAscii(char32_t c)
{
    // The two codes left out are the signs × and ÷, which sit among the letters of this range.
    return c >= 0x00C0 && c <= 0x024F && c != 0x00D7 && c != 0x00F7;
}

bool isAsciiLetter(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// What may stand between two letters of a designation besides ASCII.
bool allowedBetweenLetters(char32_t c)
{
    switch (c) {
    case 0x00A0: // no-break space
    case 0x00B0: // degree sign
    case 0x00B7: // middle dot
    case 0x2018:
    case 0x2019: // apostrophes
    case 0x060C: // Arabic comma
    case 0x061B:
    case 0x061F:
    case 0x066B:
    case 0x066C:
        return true;
    default:
        return c >= 0x2010 && c <= 0x2015; // dashes
    }
}

bool isLetterOrMark(QChar c)
{
    // Marks count as part of a word, so an Arabic vowel sign or a combining accent does not split
    // it.
    return c.isLetter() || c.isMark();
}

} // namespace

bool looksGarbled(const QString &designation)
{
    const qsizetype n = designation.size();
    int latinRun = 0;
    bool wordHasArabic = false;
    bool wordHasLatin = false;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = designation.at(i);
        const char32_t u = c.unicode();
        if (u == 0xFFFD || (u >= 0x80 && u <= 0x9F))
            return true;
        // Both neighbours must be letters, so a symbol at either end of the text, or beside a
        // space or digit, raises no suspicion.
        if (u >= 0x80 && !isLetterOrMark(c) && !allowedBetweenLetters(u) && i > 0 && i + 1 < n
            && isLetterOrMark(designation.at(i - 1)) && isLetterOrMark(designation.at(i + 1)))
            return true;
        // Any other character, an ASCII letter included, starts the count again: "ÍáíÈ" is caught
        // at its third letter, "née" never gets past 1.
        latinRun = isLatinBeyondAscii(u) ? latinRun + 1 : 0;
        if (latinRun >= 3)
            return true;
        if (isLetterOrMark(c)) {
            wordHasArabic = wordHasArabic || isArabic(u);
            wordHasLatin = wordHasLatin || isAsciiLetter(u) || isLatinBeyondAscii(u);
            if (wordHasArabic && wordHasLatin)
                return true;
        } else {
            // Scripts are compared within one word: an Arabic word, a space and a Latin brand name
            // pass.
            wordHasArabic = wordHasLatin = false;
        }
    }
    return false;
}

std::optional<std::vector<QString>> decodeAll(const std::vector<QByteArray> &designations, const QString &codePage)
{
    const std::unique_ptr<platform::CodePage> converter = platform::openCodePage(codePage);
    if (!converter)
        return std::nullopt;
    std::vector<QString> texts;
    texts.reserve(designations.size());
    // Order and number are kept, so text i belongs to designation i.
    for (const QByteArray &bytes : designations)
        texts.push_back(converter->toUnicode(bytes.constData(), bytes.size()));
    return texts;
}

namespace {

bool beyondAscii(const QByteArray &bytes)
{
    for (const char b : bytes)
        if (uchar(b) >= 0x80)
            return true;
    return false;
}

// How many of the designations beyond ASCII look garbled in the code page; -1 when it is unknown.
int suspectIn(const std::vector<QByteArray> &designations, const QString &codePage, std::vector<QString> *sample = nullptr)
{
    const std::unique_ptr<platform::CodePage> converter = platform::openCodePage(codePage);
    if (!converter)
        return -1;
    int suspect = 0;
    for (const QByteArray &bytes : designations) {
        if (!beyondAscii(bytes))
            continue;
        const QString text = converter->toUnicode(bytes.constData(), bytes.size());
        if (looksGarbled(text))
            ++suspect;
        // Takes the first five texts whether garbled or not, so a reader sees a fair sample.
        if (sample && sample->size() < 5)
            sample->push_back(text);
    }
    return suspect;
}

} // namespace

Verdict examine(const std::vector<QByteArray> &designations, const QString &codePage)
{
    Verdict verdict;
    for (const QByteArray &bytes : designations)
        verdict.beyondAscii += beyondAscii(bytes) ? 1 : 0;
    // An unknown code page gives -1, which becomes 0 here, and the verdict is then not garbled.
    verdict.suspect = std::max(0, suspectIn(designations, codePage, &verdict.sample));
    // Multiplying keeps the fifth in whole numbers: of 20 designations beyond ASCII, 4 suspects
    // are enough (4 * 5 = 20), 3 are not.
    verdict.garbled = verdict.suspect > 0 && verdict.suspect * 5 >= verdict.beyondAscii;
    if (!verdict.garbled)
        return verdict;
    const struct
    {
        const char *codePage;
        const char *setting;
    } candidates[] = {{"CP1256", "1256"}, {"CP1252", "1252"}, {"UTF-8", "UTF8"}};
    int best = verdict.suspect;
    for (const auto &candidate : candidates) {
        if (QString::fromLatin1(candidate.codePage).compare(codePage, Qt::CaseInsensitive) == 0)
            continue;
        const int suspect = suspectIn(designations, QLatin1String(candidate.codePage));
        // With 12 suspects a candidate may have at most 3. The strict comparison with best lets
        // the earlier candidate win a tie, and -1 drops a code page the system lacks. If none
        // qualifies, setting stays empty although garbled is true.
        if (suspect >= 0 && suspect * 4 <= verdict.suspect && suspect < best) {
            best = suspect;
            verdict.setting = QLatin1String(candidate.setting);
        }
    }
    return verdict;
}

std::optional<std::vector<QByteArray>> designationBytes(const Attachment &attachment, int count)
{
    const std::vector<ColumnInfo> columns = attachment.describe(QStringLiteral("select DESIGNATION from ARTICL_LOTS"));
    // Firebird keeps the character set in the low byte and the collation above it, so the mask
    // lets a collation pass unnoticed. Character set 0 is NONE.
    if (columns.empty() || (columns.front().charSet & 0xFF) != 0)
        return std::nullopt;
    // At least 1, because varchar(0) is not a valid type for the cast.
    const unsigned length = std::max(1u, columns.front().length);
    // The cast to octets makes the engine return the stored bytes without converting them. Both
    // numbers are raised to at least 1, so a count of 0 still asks for one row.
    const ResultData rows = attachment.query(
        QStringLiteral("select first %1 cast(DESIGNATION as varchar(%2) character set octets) from ARTICL_LOTS"
                       " where DESIGNATION is not null and DESIGNATION <> ''")
            .arg(std::max(1, count))
            .arg(length));
    std::vector<QByteArray> designations;
    for (const Row &row : rows.rows)
        if (const auto *bytes = std::get_if<QByteArray>(&row.front()))
            designations.push_back(*bytes);
    return designations;
}

} // namespace textencoding
