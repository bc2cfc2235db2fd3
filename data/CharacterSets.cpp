#include "data/CharacterSets.h"

#include <algorithm>

#include "base/Error.h"
#include "base/Log.h"

namespace {

// Firebird's character sets and the code page each one is, by the converter's name; the sets
// not here (NONE, OCTETS and the few no converter knows) are read in the code page for text
// without a set of its own.
const char *codePageNameOf(unsigned charSetId)
{
    switch (charSetId) {
    case 2: return "ASCII";
    case 3: // UNICODE_FSS
    case 4: return "UTF-8";
    case 5: return "SJIS";
    case 6: return "EUC-JP";
    case 9: return "CP737";
    case 10: return "CP437";
    case 11: return "CP850";
    case 12: return "CP865";
    case 13: return "CP860";
    case 14: return "CP863";
    case 15: return "CP775";
    case 16: return "CP858";
    case 17: return "CP862";
    case 18: return "CP864";
    case 21: return "ISO-8859-1";
    case 22: return "ISO-8859-2";
    case 23: return "ISO-8859-3";
    case 34: return "ISO-8859-4";
    case 35: return "ISO-8859-5";
    case 36: return "ISO-8859-6";
    case 37: return "ISO-8859-7";
    case 38: return "ISO-8859-8";
    case 39: return "ISO-8859-9";
    case 40: return "ISO-8859-13";
    case 44: return "EUC-KR";
    case 45: return "CP852";
    case 46: return "CP857";
    case 47: return "CP861";
    case 48: return "CP866";
    case 49: return "CP869";
    case 51: return "CP1250";
    case 52: return "CP1251";
    case 53: return "CP1252";
    case 54: return "CP1253";
    case 55: return "CP1254";
    case 56: return "BIG5";
    case 57: return "GB2312";
    case 58: return "CP1255";
    case 59: return "CP1256";
    case 60: return "CP1257";
    case 63: return "KOI8-R";
    case 64: return "KOI8-U";
    case 65: return "CP1258";
    case 66: return "TIS-620";
    case 67: return "GBK";
    case 68: return "IBM943";
    case 69: return "GB18030";
    default: return nullptr;
    }
}

} // namespace

CharacterSets::CharacterSets(const QString &codePageForNone)
    : m_none(platform::openCodePage(codePageForNone)), m_noneName(codePageForNone)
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
    const std::lock_guard<std::mutex> lock(m_lock);
    auto &slot = m_declared[charSetId];
    if (!slot) {
        slot = platform::openCodePage(QString::fromLatin1(name));
        if (!slot && m_saidUnknown.insert(charSetId).second)
            qCWarning(lcDatabase).noquote() << "text in character set" << name << "cannot be converted here;"
                                            << "it is read in the code page" << m_noneName;
    }
    return slot ? *slot : *m_none;
}

QString CharacterSets::decode(unsigned charSetId, const char *data, qsizetype size) const
{
    // Most text of a shop's rows is plain ASCII, the same in every code page the kiosk meets.
    if (std::all_of(data, data + size, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(data, size);
    const platform::CodePage &codePage = codePageFor(charSetId);
    // A converter keeps state between its calls: one call at a time, whatever threads ask (a
    // call left behind still decoding, and the next call on the same connection).
    const std::lock_guard<std::mutex> converting(m_converting);
    return codePage.toUnicode(data, size);
}

QByteArray CharacterSets::encode(unsigned charSetId, const QString &text) const
{
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return text.toLatin1();
    const platform::CodePage &codePage = codePageFor(charSetId);
    const std::lock_guard<std::mutex> converting(m_converting);
    return codePage.fromUnicode(text);
}

QString CharacterSets::unrepresentable(unsigned charSetId, const QString &text) const
{
    QString lost;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // One character, a surrogate pair whole.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        i += length - 1;
        if (character.front().unicode() < 0x80 || lost.contains(character))
            continue;
        const QByteArray stored = encode(charSetId, character);
        if (decode(charSetId, stored.constData(), stored.size()) != character)
            lost += character;
    }
    return lost;
}
