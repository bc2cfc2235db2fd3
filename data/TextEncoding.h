#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class Attachment;

// Whether text was read in the code page it was written in: Ch.txt without a byte-order mark,
// and the designations of a database whose text columns carry no character set of their own
// (their bytes are read in the code page the settings name, QUELVANE_CODEPAGE).
namespace textencoding {

// Whether the bytes are valid UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF)
// and hold at least one character beyond ASCII. Arabic written in code page 1256 is not valid
// UTF-8 in practice: its letters are bytes from 0xC1 up, which UTF-8 only uses to start a
// sequence, followed by another such letter rather than by a continuation byte (0x80-0xBF).
bool isUtf8BeyondAscii(const QByteArray &bytes);

// Whether one designation, as read, shows signs of a wrong code page. The rule (by the
// characters read, not by any dictionary):
//  1. a character no designation holds: the replacement character U+FFFD, a C1 control
//     (U+0080-U+009F), or a symbol beyond ASCII standing between two letters (Ø­Ù, Ã©e: the
//     bytes of UTF-8 read one by one); no-break spaces, apostrophes, dashes, the degree sign
//     and Arabic punctuation are allowed there;
//  2. three or more Latin letters beyond ASCII in a row (ÍáíÈ: Arabic read in a Latin code
//     page; French never puts three accented letters side by side);
//  3. a word that mixes Arabic letters with Latin ones (ةPICERIE: a French capital read in an
//     Arabic code page).
bool looksGarbled(const QString &designation);

// The designations' bytes read in a code page (its name as the settings give it: "CP1256",
// "UTF-8"), or nothing when the system does not know the code page.
std::optional<std::vector<QString>> decodeAll(const std::vector<QByteArray> &designations, const QString &codePage);

// What a sample of designations says of a code page.
struct Verdict
{
    bool garbled = false;
    int suspect = 0;       // designations that look garbled in the code page
    int beyondAscii = 0;   // designations with any byte beyond ASCII (only they can tell)
    QString setting;       // when garbled and a code page reads them right: the value to set,
                           // as QUELVANE_CODEPAGE takes it ("1256", "1252", "UTF8")
    std::vector<QString> sample; // the first designations beyond ASCII as the code page reads them
};

// The designations are read wrong when at least one, and at least a fifth of those beyond
// ASCII, look garbled. Then the code pages 1256, 1252 and UTF-8 are tried, and the one with the
// fewest garbled designations, at most a quarter as many, is named.
Verdict examine(const std::vector<QByteArray> &designations, const QString &codePage);

// The first `count` designations of ARTICL_LOTS that are not empty, as the bytes the database
// holds, for examine(). Nothing when the column declares a character set of its own: the kiosk
// then reads it in that set, whatever the settings' code page.
std::optional<std::vector<QByteArray>> designationBytes(const Attachment &attachment, int count = 200);

} // namespace textencoding
