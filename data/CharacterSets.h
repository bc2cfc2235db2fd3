#pragma once

#include "base/platform/System.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <set>

// Text to and from the database. The attachment uses no connection character set, so the
// server hands each text over in the character set of its column: columns of character set NONE
// are read in the configured 8-bit code page, columns that declare their own set in that set.
class CharacterSets
{
public:
    explicit CharacterSets(const QString &codePageForNone);

    QString decode(unsigned charSetId, const char *data, qsizetype size) const;
    QByteArray encode(unsigned charSetId, const QString &text) const;
    // The characters of the text that the character set cannot hold (each once, in order): they
    // would be stored as '?'.
    QString unrepresentable(unsigned charSetId, const QString &text) const;

    // The code page used for character set NONE (and for statement texts).
    const platform::CodePage &noneCodePage() const { return *m_none; }

    static constexpr unsigned None = 0;
    static constexpr unsigned Octets = 1;

private:
    const platform::CodePage &codePageFor(unsigned charSetId) const;

    std::unique_ptr<platform::CodePage> m_none;
    QString m_noneName;
    // Opened at first use; the calls of a connection and one it left behind may ask together.
    mutable std::mutex m_lock;
    mutable std::mutex m_converting;
    mutable std::map<unsigned, std::unique_ptr<platform::CodePage>> m_declared;
    mutable std::set<unsigned> m_saidUnknown;
};
