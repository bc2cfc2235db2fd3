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
    // Closed, empty and without options: a set-up done again (a kiosk that started before its
    // database) leaves each connection with its one option, as the first did.
    first.setConnected(false);
    first.setDatabase(QString());
    first.specificOptions().clear();
    second.setConnected(false);
    second.setDatabase(QString());
    second.specificOptions().clear();

    first.setLogName(QStringLiteral("Ch.txt line 1"));
    second.setLogName(QStringLiteral("Ch.txt line 2"));
    first.setLine(1);
    second.setLine(2);
    const QStringList lines = chtxt::readLines(directory);
    configureAndConnect(first, chtxt::lineAt(lines, 0));
    configureAndConnect(second, chtxt::lineAt(lines, 1));
    return lines;
}
