#pragma once

#include <QString>
#include <QStringList>

class UniConnection;

// The option line every connection carries before it attaches.
inline constexpr const char *ClientLibraryOption = "InterBase.ClientLibrary=Fbclient.dll";

// Sets both connections up from Ch.txt, in the kiosk's order: both closed and emptied, the file
// read, the first connection configured and attached, then the second. The first failure ends it
// with its exception; what was done until then stays. Returns the file's lines.
QStringList setUpConnections(UniConnection &first, UniConnection &second, const QString &directory = QString());

// Configures one connection with a database line and attaches it.
void configureAndConnect(UniConnection &connection, const QString &database);
