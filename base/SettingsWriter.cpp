/*
 * Turns setting changes into the new text of a settings file and puts it in place of the old one.
 * password() and code() only build changes; write() applies them: it reads the current text, has
 * rewrite() merge the changes into it, with quoted() shaping each value, and commits the result.
 * Nothing is remembered between calls: the old text is read afresh on every write, so lines edited
 * by hand since the last one are carried over.
 */
#include "base/SettingsWriter.h"

#include "base/SecretCode.h"
#include "base/Settings.h"
#include "base/platform/Secrets.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

namespace settingswriter {

// Each result sets one name and removes the other, so both changes must reach the same rewrite():
// with the second left out, an earlier password would stay in the file under the other name.
Changes password(const QString &password)
{
    if (platform::protectsSecrets()) {
        // The protected bytes may hold anything, so they are kept as base64 text. Its padding "="
        // is outside the plain set of quoted(), so a padded value is written in double quotes.
        const QByteArray kept = platform::protectSecret(password);
        if (!kept.isEmpty())
            return {{QLatin1String(settings::ProtectedPasswordName), QString::fromLatin1(kept.toBase64())},
                    {QStringLiteral("ISC_PASSWORD"), std::nullopt}};
    }
    return {{QStringLiteral("ISC_PASSWORD"), password}, {QLatin1String(settings::ProtectedPasswordName), std::nullopt}};
}

Change code(const QString &name, const QString &code)
{
    // Without this an empty code would be stored as the hash of an empty text instead of having
    // its line removed.
    if (code.isEmpty())
        return {name, std::nullopt};
    return {name, secretcode::hash(code)};
}

QString quoted(const QString &value)
{
    // Plain when nothing in it means anything to the reader; else double quotes, whose escapes
    // the reader takes back.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@+,%-]*$"));
    if (plain.match(value).hasMatch())
        return value;
    QString text = QStringLiteral("\"");
    // One pass over the original characters, so an added backslash is not itself escaped: a b$1
    // becomes "a b\$1".
    for (const QChar c : value) {
        if (c == u'"' || c == u'\\' || c == u'`' || c == u'$')
            text += u'\\';
        text += c;
    }
    return text + u'"';
}

// With A set to "3 4" and B to "5", the lines #x, A=1, A=2 become #x, A="3 4", B=5.
QByteArray rewrite(const QByteArray &old, const Changes &changes)
{
    static const QRegularExpression assignment(QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*="));
    QSet<QString> written;
    // Searched from the back, so that of two changes to one name the later counts, as with
    // assignments in the file itself.
    auto changeFor = [&changes](const QString &name) -> const Change * {
        for (auto it = changes.rbegin(); it != changes.rend(); ++it)
            if (it->name == name)
                return &*it;
        return nullptr;
    };
    QByteArray text;
    QList<QByteArray> lines = old.split('\n');
    // A text ending in a line break splits into one empty piece too many; kept, it would add a
    // blank line at every save.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    for (const QByteArray &line : std::as_const(lines)) {
        const QRegularExpressionMatch m = assignment.match(QString::fromUtf8(line));
        const Change *change = m.hasMatch() ? changeFor(m.captured(1)) : nullptr;
        if (!change) {
            // The original bytes are copied, not the decoded text used for matching, so a line
            // that is not valid UTF-8 survives unchanged.
            text += line + '\n';
            continue;
        }
        // The first line of the name takes the new value; any further one goes.
        if (change->value && !written.contains(change->name))
            text += (change->name + u'=' + quoted(*change->value)).toUtf8() + '\n';
        written.insert(change->name);
    }
    // What is left are names without a line in the old text; removing such a name adds nothing.
    for (const Change &change : changes) {
        if (change.value && !written.contains(change.name)) {
            text += (change.name + u'=' + quoted(*changeFor(change.name)->value)).toUtf8() + '\n';
            written.insert(change.name);
        }
    }
    return text;
}

Wording cannotBeWritten(const QString &path, const QString &systemSays)
{
    return Wording{QStringLiteral("%1 cannot be written: %2"), QStringLiteral(u"تعذرت كتابة %1: %2"),
                   QStringLiteral(u"impossible d'écrire %1 : %2")}
        .arg(QDir::toNativeSeparators(path))
        .arg(systemSays);
}

// On false, why holds the reason, so it must not be null; on success it is left untouched.
bool write(const QString &path, const Changes &changes, Wording *why)
{
    const QFileInfo info(path);
    // The system's own words for a file it cannot open follow each language's sentence.
    const auto cannot = [&path](const Wording &what, const QString &systemSays) {
        return what.arg(QDir::toNativeSeparators(path)).arg(systemSays);
    };
    if (!QDir().mkpath(info.absolutePath())) {
        *why = Wording{QStringLiteral("the folder %1 cannot be made"), QStringLiteral(u"تعذر إنشاء المجلد %1"),
                       QStringLiteral(u"le dossier %1 ne peut pas être créé")}
                   .arg(QDir::toNativeSeparators(info.absolutePath()));
        return false;
    }
    QByteArray old;
    if (info.exists()) {
        QFile file(path);
        // An existing file that cannot be opened stops the write: going on with an empty old text
        // would lose all its other lines.
        if (!file.open(QIODevice::ReadOnly)) {
            *why = cannot({QStringLiteral("%1 cannot be read: %2"), QStringLiteral(u"تعذرت قراءة %1: %2"),
                           QStringLiteral(u"impossible de lire %1 : %2")},
                          file.errorString());
            return false;
        }
        old = file.readAll();
    }
    QSaveFile file(path);
    // Made for its owner alone before anything is written into it.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        *why = cannotBeWritten(path, file.errorString());
        return false;
    }
    // The result is not looked at here because QSaveFile remembers a failed write and commit()
    // then returns false, leaving the previous file in place.
    file.write(rewrite(old, changes));
    if (!file.commit()) {
        *why = cannotBeWritten(path, file.errorString());
        return false;
    }
    // A file system that keeps no owner-only files (a FAT stick, a share) cannot hold the password.
    if (platform::readableByOthers(path) && !platform::restrictToOwner(path)) {
        QFile::remove(path);
        *why = Wording{QStringLiteral("%1 would be readable by other users (its file system keeps no owner-only files);"
                                      " it holds the database password: put it elsewhere (QUELVANE_SETTINGS_FILE)"),
                       QStringLiteral(u"سيكون %1 مقروءًا لمستخدمين آخرين (نظام ملفاته لا يحفظ ملفات خاصة بمالكها)، وفيه"
                                      u" كلمة مرور قاعدة البيانات: ضعه في مكان آخر (\u2066QUELVANE_SETTINGS_FILE\u2069)"),
                       QStringLiteral(u"%1 serait lisible par d'autres utilisateurs (son système de fichiers ne garde pas de"
                                      u" fichiers réservés à leur propriétaire) ; il contient le mot de passe de la base :"
                                      u" mettez-le ailleurs (QUELVANE_SETTINGS_FILE)")}
                   .arg(QDir::toNativeSeparators(path));
        return false;
    }
    return true;
}

} // namespace settingswriter
