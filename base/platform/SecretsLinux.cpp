/*
 * Keeps no encrypted form of a secret: protecting gives empty bytes and unprotecting gives
 * nothing. What it works with instead is the file's permission bits, which it tests and narrows to
 * the owner.
 */
#include "base/platform/Secrets.h"

#include <sys/stat.h>

#include <QFile>

namespace platform {

bool protectsSecrets()
{
    return false;
}

QByteArray protectSecret(const QString &)
{
    return {};
}

std::optional<QString> unprotectSecret(const QByteArray &)
{
    return std::nullopt;
}

bool readableByOthers(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return (st.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH)) != 0;
}

bool restrictToOwner(const QString &path)
{
    // The bits are read back because a file system without Unix modes may accept chmod and change
    // nothing.
    return ::chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR) == 0 && !readableByOthers(path);
}

} // namespace platform
