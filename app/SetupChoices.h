#pragma once

#include "app/TechnicianCommands.h"
#include "base/SettingsWriter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// What the set-up (its window and quelvane --setup) asks of the technician, what it tests and
// what it writes: Ch.txt in the kiosk's folder and the settings file. The window is a thin shell
// over this.
namespace setup {

// One line of Ch.txt: a server (host, and a port when not Firebird's 3050) and a database path
// or alias on it; no host: a path for the embedded engine on this machine.
struct Line
{
    QString host;
    int port = 0; // 0: the server's default
    QString database;

    // "host:path", "host/port:path", or the path alone.
    QString connectionString() const;
    // A Ch.txt line read back into its parts (a line the fields cannot hold stays whole in database).
    static Line fromConnectionString(const QString &line);
    // "HOST" or "HOST/PORT", as --server takes it.
    static bool parseServer(const QString &text, Line *line);
    bool operator==(const Line &other) const = default;
};

struct Choices
{
    Line first;
    std::optional<Line> second; // none: the same as the first
    QString user = QStringLiteral("SYSDBA");
    std::optional<QString> password;       // none: the one saved stays
    QString codePage;                      // empty: the machine's
    std::optional<QString> editorCode;     // none: stays; empty: removed
    std::optional<QString> technicianCode; // likewise
    bool fullScreen = false;
    bool hidePointer = false;
    bool keepScreenOn = false;
    QString scaleLabels;                   // QUELVANE_SCALE_LABELS, as typed
};

// The choices as the settings and Ch.txt hold them now (no password, no code: those are never
// read back into a field).
Choices current(const QString &folder = QString());

// What stops the choices from being written at all (a line break in a field, no database); empty
// when nothing does.
std::vector<Wording> refusals(const Choices &choices);

QStringList chTxtLines(const Choices &choices);
// Ch.txt's bytes: UTF-8 with a byte-order mark, CR LF line ends.
QByteArray chTxtBytes(const QStringList &lines);

// The settings the choices change (the password kept as the system allows, the codes hashed).
settingswriter::Changes settingsChanges(const Choices &choices);

// The settings the choices write that the environment sets as well (and so overrides).
QStringList overriddenByEnvironment(const Choices &choices);
// What to do about one of them.
Wording environmentOverrides(const QString &name);

// Runs the check on the choices' lines with their login, before anything is saved.
technician::CheckReport test(const Choices &choices);

// Writes Ch.txt into the folder (the current one by default) and the settings file; false with
// the reason when either cannot be written (Ch.txt then stays as it was).
bool save(const Choices &choices, Wording *why, const QString &folder = QString(),
          const QString &settingsPath = QString());

// quelvane --setup with options: tests the lines and, when the check finds no problem, saves
// as the window does. The password is the first line of `in` (never an argument); an empty one
// or none keeps the password saved. The codes asked for follow it, one line each (the editor's,
// then the technician's; an empty line keeps the one saved, as the window's empty field does).
// A setting not given stays as the settings file has it. Returns 0 when saved, 1 (nothing
// written) otherwise, 2 for options it cannot use (nothing asked, nothing written).
struct CommandOptions
{
    QString server, database, line2Server, line2Database, user, codePage;
    bool editorCode = false;     // read from standard input
    bool technicianCode = false; // likewise
    // "yes" or "no" (also 1/0, true/false, on/off); none: as the settings file has it.
    std::optional<QString> fullScreen, hidePointer, keepScreenOn;
    std::optional<QString> scaleLabels; // empty: none
};
int runCommand(const CommandOptions &options, QTextStream &in, QTextStream &out, QTextStream &err);

} // namespace setup
