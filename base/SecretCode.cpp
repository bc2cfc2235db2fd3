/*
 * Makes one text of scheme, iteration count, salt and key out of a code, and checks a typed code
 * against such a text. matches() takes the iterations, the salt and the key's length from the
 * stored text, so Iterations, SaltLength and KeyLength can change and older hashes still match. A
 * text that split() cannot take apart is compared as a code in clear.
 */
#include "base/SecretCode.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>

namespace secretcode {

namespace {

constexpr int KeyLength = 32;
constexpr int SaltLength = 16;

// Compares without leaving the time it takes to tell how much of it was equal.
bool sameBytes(const QByteArray &x, const QByteArray &y)
{
    // Different lengths count from the start; otherwise a missing byte, compared as 0, would equal
    // a zero byte.
    unsigned difference = unsigned(x.size() ^ y.size());
    for (qsizetype i = 0; i < x.size(); ++i)
        difference |= unsigned(char(x.at(i) ^ (i < y.size() ? y.at(i) : 0)));
    return difference == 0;
}

struct Parts
{
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

bool split(const QString &stored, Parts *parts)
{
    const QStringList fields = stored.split(u'$');
    if (fields.size() != 4 || fields.at(0) != QLatin1String(Scheme))
        return false;
    bool ok = false;
    parts->iterations = fields.at(1).toInt(&ok);
    parts->salt = QByteArray::fromBase64(fields.at(2).toLatin1());
    parts->key = QByteArray::fromBase64(fields.at(3).toLatin1());
    // The upper limit keeps a mistyped count from holding up the check for very long. An empty key
    // must be refused: pbkdf2Sha256() asked for length 0 returns an empty key too, and every code
    // would match.
    return ok && parts->iterations > 0 && parts->iterations <= 10000000 && !parts->salt.isEmpty() && !parts->key.isEmpty();
}

} // namespace

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int keyLength)
{
    QByteArray key;
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    // A block gives 32 bytes and is numbered from 1, high byte first. A key of 40 bytes takes two
    // blocks, cut to 40 at the end.
    for (quint32 block = 1; key.size() < keyLength; ++block) {
        QByteArray index(4, '\0');
        index[0] = char(block >> 24);
        index[1] = char(block >> 16);
        index[2] = char(block >> 8);
        index[3] = char(block);
        mac.reset();
        mac.addData(salt);
        mac.addData(index);
        QByteArray u = mac.result();
        QByteArray t = u;
        // The first round is done above, so iterations - 1 remain. reset() drops the message but
        // keeps the password as the key.
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (int j = 0; j < int(t.size()); ++j)
                t[j] = char(t.at(j) ^ u.at(j));
        }
        key += t;
    }
    key.truncate(keyLength);
    return key;
}

QString hash(const QString &code, const QByteArray &salt, int iterations)
{
    const QByteArray key = pbkdf2Sha256(code.toUtf8(), salt, iterations, KeyLength);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(QLatin1String(Scheme))
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

// Each call draws a new salt, so one code hashed twice gives two different texts; compare with
// matches(), not by hashing again.
QString hash(const QString &code)
{
    QByteArray salt(SaltLength, '\0');
    for (int i = 0; i < int(salt.size()); ++i)
        salt[i] = char(QRandomGenerator::system()->generate() & 0xff);
    return hash(code, salt, Iterations);
}

bool isHash(const QString &stored)
{
    Parts parts;
    return split(stored, &parts);
}

bool matches(const QString &stored, const QString &typed)
{
    if (stored.isEmpty())
        return false;
    Parts parts;
    if (!split(stored, &parts))
        return sameBytes(stored.toUtf8(), typed.toUtf8());
    return sameBytes(pbkdf2Sha256(typed.toUtf8(), parts.salt, parts.iterations, int(parts.key.size())), parts.key);
}

} // namespace secretcode
