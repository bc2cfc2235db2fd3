/*
 * Turns the set-up's choices into the two files the kiosk starts from, Ch.txt and the settings
 * file, and reads them back into choices. current() fills a Choices from what is stored,
 * refusals() says what bars it from being written, test() checks its lines with its login and
 * save() writes both files. runCommand() is the console's way through the same steps: options
 * first, a first refusal check, the secrets from standard input, a second check, the test, then
 * the save. test() and save() both go through chTxtLines(), so the lines tried are the lines
 * written. In a Choices an unset optional means "leave what is saved", which differs from an empty
 * one.
 */
#include "app/SetupChoices.h"

#include "base/Log.h"
#include "base/ScaleLabels.h"
#include "base/Settings.h"
#include "base/platform/System.h"
#include "data/ChTxt.h"
#include "shell/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>

namespace setup {

// Host "caisse-pc", port 3051 and database "shop" give "caisse-pc/3051:shop"; with port 0 the
// result is "caisse-pc:shop", and the server's default port applies.
QString Line::connectionString() const
{
    // A host of blanks counts as none, and the port is then dropped with it: a path for the
    // embedded engine has no place for one.
    if (host.trimmed().isEmpty())
        return database.trimmed();
    QString server = host.trimmed();
    if (port > 0)
        server += u'/' + QString::number(port);
    return server + u':' + database.trimmed();
}

bool Line::parseServer(const QString &text, Line *line)
{
    const QString trimmed = text.trimmed();
    // The last slash divides host from port, so "pc/3051" gives "pc" and 3051.
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    if (slash < 0) {
        line->host = trimmed;
        line->port = 0;
        return !trimmed.isEmpty();
    }
    bool ok = false;
    const int port = trimmed.mid(slash + 1).toInt(&ok);
    // Refuses "pc/" and "pc/abc" (no number), "pc/70000" (out of range) and "/3051" (no host).
    // Port 0 is refused as well: the default port is asked for by leaving the slash out.
    if (!ok || port < 1 || port > 65535 || slash == 0)
        return false;
    line->host = trimmed.left(slash);
    line->port = port;
    return true;
}

// The reverse of connectionString(): in "pc/3051:C:\SHOP.FDB" the first colon is at index 7, so
// "pc/3051" goes to parseServer() and "C:\SHOP.FDB" becomes the database.
Line Line::fromConnectionString(const QString &text)
{
    const QString line = text.trimmed();
    Line parsed;
    // A server's name ends at the first colon, unless that colon is a drive letter's or the line
    // is a path (starts with / or \) or a URL-like form the fields do not take apart.
    const qsizetype colon = line.startsWith(u'[') ? line.indexOf(u':', line.indexOf(u']')) : line.indexOf(u':');
    // Above 1 leaves out three cases at once: no colon (-1), a colon in front (0) and a drive
    // letter's (1), so "C:\SHOP.FDB" stays whole. A server's name of a single letter is taken for
    // a drive too.
    const QString before = colon > 1 ? line.left(colon) : QString();
    if (before.isEmpty() || before.startsWith(u'/') || before.contains(u'\\') || line.contains(QLatin1String("://"))) {
        parsed.database = line;
        return parsed;
    }
    if (!parseServer(before, &parsed)) {
        // Starts again from an empty Line, so that the whole text stands alone in the database:
        // "pc/abc:shop" comes back with no host and no port.
        parsed = Line{};
        parsed.database = line;
        return parsed;
    }
    parsed.database = line.mid(colon + 1);
    return parsed;
}

// The window shows all of this as it is. runCommand() replaces the lines, the three screen
// switches and the label patterns with its own, and keeps the user and the code page only where no
// option gives them.
Choices current(const QString &folder)
{
    Choices choices;
    try {
        const QStringList lines = chtxt::readLines(folder);
        if (!lines.isEmpty())
            choices.first = Line::fromConnectionString(lines.at(0));
        if (lines.size() > 1 && lines.at(1).trimmed() != lines.at(0).trimmed())
            choices.second = Line::fromConnectionString(lines.at(1));
    } catch (const std::exception &) {
        // No Ch.txt yet: empty fields.
    }
    choices.user = settings::userName();
    choices.codePage = settings::value("QUELVANE_CODEPAGE").trimmed();
    const settings::CustomerScreen screen = settings::customerScreen();
    choices.fullScreen = screen.fullScreen;
    choices.hidePointer = screen.hidePointer;
    choices.keepScreenOn = screen.keepScreenOn;
    choices.scaleLabels = settings::value("QUELVANE_SCALE_LABELS");
    return choices;
}

// Collects the reasons instead of stopping at the first, so the technician can put them all right
// in one go. An unset secret is no reason: it keeps what is saved.
std::vector<Wording> refusals(const Choices &choices)
{
    std::vector<Wording> why;
    auto breaks = [](const QString &text) {
        return text.contains(u'\n') || text.contains(u'\r') || text.contains(QChar(0));
    };
    // With no second line the first is looked at twice, which changes nothing, as one break is
    // reported at most.
    const Line second = choices.second.value_or(choices.first);
    for (const QString &field : {choices.first.host, choices.first.database, second.host, second.database, choices.user,
                                 choices.codePage, choices.scaleLabels, choices.password.value_or(QString()),
                                 choices.editorCode.value_or(QString()), choices.technicianCode.value_or(QString())}) {
        if (breaks(field)) {
            why.push_back({QStringLiteral("a field holds a line break"), QStringLiteral(u"حقل يحتوي على سطر جديد"),
                           QStringLiteral(u"un champ contient un saut de ligne")});
            // One is enough: the wording names no field, so a second break would only repeat the
            // sentence.
            break;
        }
    }
    if (choices.first.database.trimmed().isEmpty())
        why.push_back({QStringLiteral("no database for line 1 (--database)"), QStringLiteral(u"لا توجد قاعدة بيانات للسطر 1"),
                       QStringLiteral(u"aucune base de données pour la ligne 1")});
    if (choices.second && choices.second->database.trimmed().isEmpty())
        why.push_back({QStringLiteral("no database for line 2 (--line2-database)"),
                       QStringLiteral(u"لا توجد قاعدة بيانات للسطر 2"), QStringLiteral(u"aucune base de données pour la ligne 2")});
    if (choices.user.trimmed().isEmpty())
        why.push_back({QStringLiteral("no user (--user)"), QStringLiteral(u"لا يوجد مستخدم"), QStringLiteral(u"aucun utilisateur")});
    if (const QString wrong = scalelabels::problemsWith(choices.scaleLabels.trimmed()); !wrong.isEmpty())
        why.push_back(Wording{QStringLiteral("a scale label pattern is wrong: %1"),
                              QStringLiteral(u"نمط ملصقات الميزان غير صحيح: %1"),
                              QStringLiteral(u"modèle d'étiquette de balance incorrect : %1")}
                          .arg(wrong));
    return why;
}

QStringList chTxtLines(const Choices &choices)
{
    const QString first = choices.first.connectionString();
    return {first, choices.second ? choices.second->connectionString() : first};
}

// The last line gets its line end too: "a" and "b" make 3 bytes of mark and 3 for each line, 9 in
// all.
QByteArray chTxtBytes(const QStringList &lines)
{
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString &line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

// A name missing from the list is left as the settings file has it; a name with no value is taken
// out. The secrets appear only when the choices hold one, so an unset password or code stays as
// saved.
settingswriter::Changes settingsChanges(const Choices &choices)
{
    settingswriter::Changes changes;
    // An empty value becomes no value at all, so the file holds no empty settings.
    auto setOrRemove = [&changes](const char *name, const QString &value) {
        changes.push_back({QLatin1String(name), value.isEmpty() ? std::nullopt : std::optional<QString>(value)});
    };
    setOrRemove("ISC_USER", choices.user.trimmed());
    if (choices.password) {
        for (const settingswriter::Change &change : settingswriter::password(*choices.password))
            changes.push_back(change);
    }
    setOrRemove("QUELVANE_CODEPAGE", choices.codePage.trimmed());
    if (choices.editorCode)
        changes.push_back(settingswriter::code(QStringLiteral("QUELVANE_EDITOR_PIN"), *choices.editorCode));
    if (choices.technicianCode)
        changes.push_back(settingswriter::code(QStringLiteral("QUELVANE_TECHNICIAN_PIN"), *choices.technicianCode));
    // A switch that is off is removed, not written as "0". switchedOnInFile() agrees with this: an
    // empty value is no yes-or-no word and reads as off.
    setOrRemove("QUELVANE_FULL_SCREEN", choices.fullScreen ? QStringLiteral("1") : QString());
    setOrRemove("QUELVANE_HIDE_POINTER", choices.hidePointer ? QStringLiteral("1") : QString());
    setOrRemove("QUELVANE_KEEP_SCREEN_ON", choices.keepScreenOn ? QStringLiteral("1") : QString());
    setOrRemove("QUELVANE_SCALE_LABELS", choices.scaleLabels.trimmed());
    return changes;
}

// Goes through the same list save() writes, so a setting added there is looked at here too. Names
// about to be removed count as well, since the environment would still give them a value.
QStringList overriddenByEnvironment(const Choices &choices)
{
    QStringList names;
    for (const settingswriter::Change &change : settingsChanges(choices)) {
        // The protected password is stored under a name of its own, but the environment sets the
        // password as ISC_PASSWORD. Several changes can thus end in one name, hence the look for
        // duplicates.
        const QString name = change.name == QLatin1String(settings::ProtectedPasswordName) ? QStringLiteral("ISC_PASSWORD")
                                                                                         : change.name;
        if (!qEnvironmentVariableIsEmpty(name.toLatin1().constData()) && !names.contains(name))
            names << name;
    }
    return names;
}

Wording environmentOverrides(const QString &name)
{
    return Wording{QStringLiteral("Note: the environment sets %1, which overrides the settings file: remove it from the"
                                  " environment (on Windows: the user's environment variables) for the saved value to count."),
                   QStringLiteral(u"ملاحظة: متغير البيئة %1 مضبوط، وهو يغلب على ملف الإعدادات: احذفه من البيئة (في"
                                  u" Windows: متغيرات بيئة المستخدم) لتُعتمد القيمة المحفوظة."),
                   QStringLiteral(u"Remarque : l'environnement règle %1, qui l'emporte sur le fichier de réglages : retirez-le"
                                  u" de l'environnement (sous Windows : les variables d'environnement de l'utilisateur) pour"
                                  u" que la valeur enregistrée compte.")}
        .arg(name);
}

// Tries the choices without writing them: the login is made up of the fields, with the saved
// password where none was given.
technician::CheckReport test(const Choices &choices)
{
    technician::CandidateLogin login;
    login.user = choices.user.trimmed();
    // Only an unset password falls back on the saved one; one that is set but empty is tried as
    // empty.
    login.password = choices.password ? *choices.password : settings::password();
    login.codePage = settings::codePageName(choices.codePage.trimmed().isEmpty() ? platform::defaultCodePageName()
                                                                                 : choices.codePage);
    // A code typed now counts as set, one given empty is about to be removed and counts as not
    // set, and with none given the saved one decides.
    login.editorCodeSet = choices.editorCode ? !choices.editorCode->isEmpty() : !settings::editorPin().isEmpty();
    technician::CheckReport report = technician::checkLines(chTxtLines(choices), login);
    // Replaces the report's heading for the file, because the lines checked come from the choices
    // and not from a Ch.txt already on the disk.
    report.file.heading = Wording{QStringLiteral("Ch.txt to be written: %1"), QStringLiteral(u"الملف Ch.txt الذي سيُكتب: %1"),
                                  QStringLiteral(u"Ch.txt à écrire : %1")}
                              .arg(QDir::toNativeSeparators(QDir::current().absoluteFilePath(QLatin1String(chtxt::FileName))));
    return report;
}

// The reason must be a valid pointer: each failure writes through it. The choices are checked
// again here, so a caller that skipped refusals() still cannot write a broken line.
bool save(const Choices &choices, Wording *why, const QString &folder, const QString &settingsPath)
{
    if (const std::vector<Wording> refused = refusals(choices); !refused.empty()) {
        *why = {};
        for (const Wording &each : refused)
            *why = why->isEmpty() ? each : *why + Wording::as(QStringLiteral("\n")) + each;
        return false;
    }
    const QString settingsFile = settingsPath.isEmpty() ? settings::filePath() : settingsPath;
    if (settingsFile.isEmpty()) {
        *why = {QStringLiteral("the system names no folder for the settings file (set QUELVANE_SETTINGS_FILE)"),
                QStringLiteral(u"لا يسمي النظام مجلدًا لملف الإعدادات (اضبط \u2066QUELVANE_SETTINGS_FILE\u2069)"),
                QStringLiteral(u"le système ne donne aucun dossier pour le fichier de réglages (réglez QUELVANE_SETTINGS_FILE)")};
        return false;
    }
    // Ch.txt made first and put in place last: a failure on the way leaves both files as they were
    // (short of the settings file's own replacement, which is whole or nothing).
    const QString chTxt = QDir(folder.isEmpty() ? QDir::currentPath() : folder).filePath(QLatin1String(chtxt::FileName));
    // QSaveFile writes to a temporary file and replaces Ch.txt only in commit(), so a folder that
    // cannot be written to shows here, before the settings file is touched.
    QSaveFile file(chTxt);
    if (!file.open(QIODevice::WriteOnly) || file.write(chTxtBytes(chTxtLines(choices))) < 0) {
        *why = settingswriter::cannotBeWritten(chTxt, file.errorString());
        return false;
    }
    if (!settingswriter::write(settingsFile, settingsChanges(choices), why)) {
        // Gives up the temporary file, and the Ch.txt in place stays as it was.
        file.cancelWriting();
        return false;
    }
    // Renames the temporary file over Ch.txt, and also reports a write error that came up after
    // write() had returned.
    if (!file.commit()) {
        *why = settingswriter::cannotBeWritten(chTxt, file.errorString());
        return false;
    }
    // Never a value: the names only.
    qCInfo(lcKiosk).noquote() << "set-up saved:" << QDir::toNativeSeparators(chTxt) << "and"
                              << QDir::toNativeSeparators(settingsFile);
    return true;
}

namespace {

// A yes-or-no option's value, in the words the settings reader takes.
std::optional<bool> yesOrNo(const QString &text)
{
    const QString word = text.trimmed().toLower();
    for (const char *on : {"yes", "1", "true", "on"})
        if (word == QLatin1String(on))
            return true;
    for (const char *off : {"no", "0", "false", "off"})
        if (word == QLatin1String(off))
            return false;
    // Neither yes nor no: runCommand() refuses the option, while switchedOnInFile() takes it as
    // off.
    return std::nullopt;
}

bool switchedOnInFile(const char *name)
{
    return yesOrNo(settings::fileValue(name)).value_or(false);
}

} // namespace

namespace {

// What the kiosk running in this session (if any) answered when asked to take what was written.
QString runningKioskAnswer(platform::SetUpAgainAnswer answer)
{
    // Has no default, so a compiler that warns of unhandled enumerators points here when a new
    // answer is added.
    switch (answer) {
    case platform::SetUpAgainAnswer::Taken:
        return QStringLiteral("The running kiosk took the new settings.");
    case platform::SetUpAgainAnswer::Busy:
        return QStringLiteral("The running kiosk is busy (a window or a message open on it, or a database call under way): it takes the new settings"
                              " at its next start, or run this command again once it is free.");
    case platform::SetUpAgainAnswer::NoAnswer:
        return QStringLiteral("The running kiosk did not answer: it takes the new settings at its next start.");
    case platform::SetUpAgainAnswer::CannotAsk:
        return QStringLiteral("A kiosk running now takes the new settings at its next start.");
    case platform::SetUpAgainAnswer::NoCopyRuns:
        break;
    }
    return QStringLiteral("No kiosk runs in this session: it takes the new settings at its start.");
}

} // namespace

// Wrong options are told on err; the findings and the outcome go to out. Nothing is written before
// save(), so each earlier return leaves both files alone.
int runCommand(const CommandOptions &options, QTextStream &in, QTextStream &out, QTextStream &err)
{
    Choices choices = current();
    // The server is required, so a path for the embedded engine cannot be given this way.
    if (!Line::parseServer(options.server, &choices.first) || options.database.trimmed().isEmpty()) {
        err << "quelvane --setup: give --server HOST[/PORT] and --database PATH (the password on standard input)\n";
        return 2;
    }
    choices.first.database = options.database.trimmed();
    choices.second.reset();
    if (!options.line2Server.isEmpty() || !options.line2Database.isEmpty()) {
        Line second = choices.first;
        if (!options.line2Server.isEmpty() && !Line::parseServer(options.line2Server, &second)) {
            err << "quelvane --setup: --line2-server takes HOST or HOST/PORT\n";
            return 2;
        }
        if (!options.line2Database.isEmpty())
            second.database = options.line2Database.trimmed();
        if (!(second == choices.first))
            choices.second = second;
    }
    if (!options.user.isEmpty())
        choices.user = options.user.trimmed();
    if (!options.codePage.isEmpty())
        choices.codePage = options.codePage.trimmed();
    // The screen's settings and the patterns: as given, else as the settings file has them (never
    // a value the environment sets for this one run).
    const struct
    {
        const char *option;
        const char *name;
        const std::optional<QString> &given;
        // A reference into choices: setting it through the table changes the choices themselves,
        // though the table is const.
        bool &choice;
    } switches[] = {{"--full-screen", "QUELVANE_FULL_SCREEN", options.fullScreen, choices.fullScreen},
                    {"--hide-pointer", "QUELVANE_HIDE_POINTER", options.hidePointer, choices.hidePointer},
                    {"--keep-screen-on", "QUELVANE_KEEP_SCREEN_ON", options.keepScreenOn, choices.keepScreenOn}};
    for (const auto &each : switches) {
        if (!each.given) {
            each.choice = switchedOnInFile(each.name);
            continue;
        }
        const std::optional<bool> on = yesOrNo(*each.given);
        if (!on) {
            err << "quelvane --setup: " << each.option << " takes yes or no; nothing written\n";
            return 2;
        }
        each.choice = *on;
    }
    choices.scaleLabels = options.scaleLabels ? options.scaleLabels->trimmed() : settings::fileValue("QUELVANE_SCALE_LABELS");
    auto refused = [&err](const Choices &asked) {
        const std::vector<Wording> why = refusals(asked);
        for (const Wording &each : why) {
            QString said = each.english;
            if (said.endsWith(u'.'))
                said.chop(1);
            err << "quelvane --setup: " << said << "; nothing written\n";
        }
        return !why.empty();
    };
    // Refused before anything is asked.
    if (refused(choices))
        return 2;

    // A secret's line of standard input; typed at a console, not shown as it is typed.
    const bool console = platform::standardInputIsConsole();
    // Prompts go to err, which keeps out for the findings. Returns false when the input has ended,
    // which the password and the codes treat differently.
    auto readSecret = [&](const QString &prompt, QString *secret) {
        if (console) {
            err << prompt;
            err.flush();
            platform::setStandardInputEcho(false);
        }
        const bool read = in.readLineInto(secret);
        if (console) {
            platform::setStandardInputEcho(true);
            // The Enter that ended the line was not echoed either, so the line is ended here.
            err << '\n';
            err.flush(); // before the findings, which go to standard output
        }
        // A carriage return left at the end would become part of the secret and make a right
        // password fail.
        if (secret->endsWith(u'\r'))
            secret->chop(1);
        return read;
    };
    QString password;
    // No line and an empty line do the same here: the password stays unset and the saved one is
    // used.
    if (readSecret(QStringLiteral("Password of %1 (empty: the one saved): ").arg(choices.user), &password) && !password.isEmpty())
        choices.password = password;
    const struct
    {
        bool asked;
        const char *what;
        std::optional<QString> &choice;
    } codes[] = {{options.editorCode, "editor code", choices.editorCode},
                 {options.technicianCode, "technician code", choices.technicianCode}};
    for (const auto &each : codes) {
        if (!each.asked)
            continue;
        QString code;
        const QString what = QLatin1String(each.what);
        // Unlike the password, a code that was asked for must have its line; input that ends too
        // soon stops the command before the test.
        if (!readSecret(what.left(1).toUpper() + what.mid(1) + QStringLiteral(" (empty: the one saved): "), &code)) {
            err << "quelvane --setup: no line for the " << what
                << " on standard input (one line each after the password's); nothing written\n";
            return 2;
        }
        if (code.isEmpty())
            out << "The " << what << " stays as it was (its line was empty).\n";
        else
            each.choice = code;
    }
    // The secrets were not there at the first check, and a break in one of them shows only now.
    if (refused(choices))
        return 2;
    const technician::CheckReport report = test(choices);
    report.print(out);
    // Stricter than the window: a single problem stops the save, and there is no question to
    // overrule it.
    if (report.problems() > 0) {
        out << "Nothing written.\n";
        out.flush();
        return 1;
    }
    Wording why;
    if (!save(choices, &why)) {
        out << "Nothing written: " << why.english << '\n';
        out.flush();
        return 1;
    }
    for (const QString &name : overriddenByEnvironment(choices))
        out << environmentOverrides(name).english << '\n';
    out << "Written: " << QDir::toNativeSeparators(QDir::current().absoluteFilePath(QLatin1String(chtxt::FileName)))
        << " and " << QDir::toNativeSeparators(settings::filePath()) << '\n';
    out.flush();
    // Asked last, once both files are in place for the kiosk to read. Its answer is only reported:
    // the command returns 0 whatever it says.
    out << runningKioskAnswer(singleinstance::askToSetUpAgain(QCoreApplication::applicationFilePath())) << '\n';
    out.flush();
    return 0;
}

} // namespace setup
