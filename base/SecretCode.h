#pragma once

#include <QByteArray>
#include <QString>

// The editor's and the technician's codes as the settings keep them: a salted, slow hash
// (PBKDF2-HMAC-SHA256), never the code. A value written before codes were hashed is the code
// itself and is still accepted as it stands.
namespace secretcode {

inline constexpr int Iterations = 100000;
inline constexpr const char *Scheme = "pbkdf2-sha256";

// "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>", with a fresh random salt.
QString hash(const QString &code);
QString hash(const QString &code, const QByteArray &salt, int iterations);

// Whether the stored value is a hash of ours (rather than a code kept in clear from before).
bool isHash(const QString &stored);

// Whether the typed code is the one stored: checked against the hash, or compared with a code
// kept in clear, in a time that does not tell how much of it was right. An empty stored value
// matches nothing.
bool matches(const QString &stored, const QString &typed);

// PBKDF2 with HMAC-SHA256 (RFC 8018), for the hash above and its test.
QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int keyLength);

} // namespace secretcode
