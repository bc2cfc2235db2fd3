#include "data/CharacterSets.h"

#include <algorithm>

#include "base/Error.h"

namespace {

// Firebird character set identifiers and the code page each one is.
const char *codePageNameOf(unsigned charSetId)
{
    switch (charSetId) {
    case 2: return "ASCII";
    case 3: // UNICODE_FSS
    case 4: return "UTF-8";
    case 21: return "ISO-8859-1";
    case 51: return "CP1250";
    case 52: return "CP1251";
    case 53: return "CP1252";
    case 54: return "CP1253";
    case 55: return "CP1254";
    case 58: return "CP1255";
    case 59: return "CP1256";
    case 60: return "CP1257";
    case 65: return "CP1258";
    default: return nullptr;
    }
}

} // namespace

CharacterSets::CharacterSets(const QString &codePageForNone)
    : m_none(platform::openCodePage(codePageForNone))
{
    if (!m_none)
        throw Error(QStringLiteral("Unknown code page: ") + codePageForNone);
}

const platform::CodePage &CharacterSets::codePageFor(unsigned charSetId) const
{
    charSetId &= 0xFF;
    const char *name = codePageNameOf(charSetId);
    if (!name)
        return *m_none;
    auto &slot = m_declared[charSetId];
    if (!slot)
        slot = platform::openCodePage(QString::fromLatin1(name));
    return slot ? *slot : *m_none;
}

QString CharacterSets::decode(unsigned charSetId, const char *data, qsizetype size) const
{
    // Most text of a shop's rows is plain ASCII, the same in every code page the kiosk meets.
    if (std::all_of(data, data + size, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(data, size);
    return codePageFor(charSetId).toUnicode(data, size);
}

QByteArray CharacterSets::encode(unsigned charSetId, const QString &text) const
{
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return text.toLatin1();
    return codePageFor(charSetId).fromUnicode(text);
}
