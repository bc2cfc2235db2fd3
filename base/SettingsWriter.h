#pragma once

#include "base/Wording.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

// Writes the settings file as the set-up saves it: each setting changed replaces its line where it
// stands (or is added at the end), one it removes goes, and every other line (comments, settings
// of the technician's own) stays as it was. The file is replaced whole (never left half written)
// and is readable by its owner alone.
//
// Secrets never stand in it in clear where the system can help: the database password is kept
// with Windows' data protection for the user (QUELVANE_PASSWORD_DPAPI); on Linux, which has no
// such service at hand, it stands in ISC_PASSWORD of the owner-only file, as a systemd
// EnvironmentFile holds it. The editor's and technician's codes are written as salted hashes.
namespace settingswriter {

struct Change
{
    QString name;
    std::optional<QString> value; // none: the setting is removed
};
using Changes = std::vector<Change>;

// The changes that keep the database password: protected on Windows, in clear (owner-only file)
// elsewhere; the other form's line removed.
Changes password(const QString &password);
// The change that keeps a code (the editor's, the technician's) as a hash; an empty code removes it.
Change code(const QString &name, const QString &code);

// A value as the settings file's reader (systemd's rules) reads it back unchanged.
QString quoted(const QString &value);

// The file's new text, from its old one.
QByteArray rewrite(const QByteArray &old, const Changes &changes);

// Writes the changes into the file (made, with its folder, when missing). Refuses (returns
// false with the reason) a file it cannot keep from other users. Never names a value.
bool write(const QString &path, const Changes &changes, Wording *why);
// "PATH cannot be written: what the system says", in each language.
Wording cannotBeWritten(const QString &path, const QString &systemSays);

} // namespace settingswriter
