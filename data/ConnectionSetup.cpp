#include "data/ConnectionSetup.h"

#include "data/ChTxt.h"
#include "data/UniConnection.h"

void configureAndConnect(UniConnection &connection, const QString &database)
{
    connection.setDatabase(database);
    connection.specificOptions().append(QLatin1String(ClientLibraryOption));
    connection.setConnected(true);
    connection.setAutoCommit(true);
}

QStringList setUpConnections(UniConnection &first, UniConnection &second, const QString &directory)
{
    first.setConnected(false);
    first.setDatabase(QString());
    second.setConnected(false);
    second.setDatabase(QString());

    const QStringList lines = chtxt::readLines(directory);
    configureAndConnect(first, chtxt::lineAt(lines, 0));
    configureAndConnect(second, chtxt::lineAt(lines, 1));
    return lines;
}
