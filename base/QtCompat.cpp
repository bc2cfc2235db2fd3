/*
 * Picks at compile time the call that the Qt version at hand offers. Before Qt 6.3, which brought
 * the open that takes permissions, a Unix build creates the file through POSIX calls first.
 */
#include "base/QtCompat.h"

#include <QLibraryInfo>

#if QT_VERSION < QT_VERSION_CHECK(6, 3, 0) && defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qtcompat {

QString translationsFolder()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
}

bool openCreating(QFile &file, QIODevice::OpenMode mode, QFileDevice::Permissions permissions)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 3, 0)
    return file.open(mode, permissions);
#else
#if defined(Q_OS_UNIX)
    // Created empty with the permissions, then opened as asked.
    static const struct
    {
        QFileDevice::Permission qt;
        mode_t bit;
    } bitOf[] = {{QFileDevice::ReadOwner, S_IRUSR}, {QFileDevice::WriteOwner, S_IWUSR}, {QFileDevice::ExeOwner, S_IXUSR},
                 {QFileDevice::ReadGroup, S_IRGRP}, {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ReadOther, S_IROTH},
                 {QFileDevice::WriteOther, S_IWOTH}};
    mode_t bits = 0;
    for (const auto &entry : bitOf)
        if (permissions & entry.qt)
            bits |= entry.bit;
    // O_CREAT applies the bits only when the file is not there yet, less the process's umask; a
    // file already there keeps its own. Without O_TRUNC nothing is emptied here: that is left to
    // the mode of the open below.
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, bits);
    if (fd >= 0)
        ::close(fd);
#else
    // Windows keeps no such bits: the folder's access list decides.
    Q_UNUSED(permissions)
#endif
    return file.open(mode);
#endif
}

} // namespace qtcompat
