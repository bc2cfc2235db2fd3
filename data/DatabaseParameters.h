#pragma once

#include "data/Firebird.h"

#include <QByteArray>
#include <QString>

// What an attachment sends besides the database's name: the login, and how long attaching may
// wait for a server that does not answer (0: the client's own default).
struct Login
{
    QString user;
    QString password;
    int connectTimeoutSeconds = 0;
};

namespace dpb {

// The database parameter block: login, connect time-out and dialect, every string in UTF-8 as the UTF-8 file-name
// flag it carries says, so that a path with non-ASCII folders reaches the file system as it is.
QByteArray build(const fb::Client &client, const Login &login);

// The database name (a path, host:path or an alias) as the block above says it is encoded.
QByteArray encodedName(const QString &database);

} // namespace dpb
