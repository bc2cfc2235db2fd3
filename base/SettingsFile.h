#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// The kiosk's settings file (quelvane.env), read by the rules systemd applies to an
// EnvironmentFile, so that it means the same under the user service and under the session
// launcher: NAME=value lines; blank lines and lines starting with # or ; are skipped; blanks
// around the name, the equals sign and an unquoted value are dropped; 'single quotes' keep
// everything as it stands, "double quotes" take backslash escapes of " \ ` $ and a backslash
// before a line end joins the next line; outside quotes a backslash keeps the next character.
namespace settingsfile {

struct Parsed
{
    std::vector<std::pair<QString, QString>> assignments; // in order; a later one wins
    QStringList unreadable;                               // "line N: why", each skipped
};

Parsed parse(const QByteArray &text);

// The settings module (settings::load) reads the file and keeps its values; nothing is put into
// the process's environment, which overrides the file for the names it sets.

} // namespace settingsfile
