#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Keeping a secret (the database password) in a file so that the file alone does not give it
// away. On Windows the system's data protection for the current user (DPAPI): only this user's
// sign-in on this machine turns it back. Elsewhere there is no such service at hand and the file
// itself is kept from other users (readable by its owner alone).
namespace platform {

// Whether protect() does anything on this system.
bool protectsSecrets();

// The secret protected for the current user; empty when it cannot be (or the system has no way).
QByteArray protectSecret(const QString &secret);

// The secret back, or nothing when the bytes were not protected by this user on this machine.
std::optional<QString> unprotectSecret(const QByteArray &protectedBytes);

// Whether anyone but the file's owner may read it (its group or everyone); false when the system
// cannot tell or the file is missing.
bool readableByOthers(const QString &path);

// Makes the file readable and writable by its owner alone. False when that cannot be done.
bool restrictToOwner(const QString &path);

} // namespace platform
