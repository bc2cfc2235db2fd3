// Quelvane: the price-checker kiosk.
#include "app/SetupChoices.h"
#include "app/Startup.h"
#include "app/TechnicianCommands.h"
#include "base/Log.h"
#include "base/QtCompat.h"
#include "base/Settings.h"
#include "base/UnknownCodes.h"
#include "data/ConnectionParameters.h"
#include "data/ProgramEnd.h"
#include "base/platform/System.h"
#include "shell/QtCompatGui.h"
#include "shell/Translations.h"
#include "shell/platform/Platform.h"
#include "shell/platform/Supervisor.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <optional>

namespace {

// The technician's commands. Returns their exit status, or nothing when the kiosk is to start:
// the kiosk itself reads no command line, and what it does not know is logged and ignored.
std::optional<int> runCommand(int argc, char **argv, bool canPrint, bool *setUpWindow)
{
    // Ctrl+C, SIGTERM, the console closing: the command ends at once, whatever it waits for.
    platform::endOnTerminationSignals([](int status) {
        qCInfo(lcKiosk) << "command asked to end";
        programend::exitFromAnyThread(status);
    });
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Price-checker kiosk. Without options it starts the kiosk. The options are the technician's\n"
        "commands; they read Ch.txt in the current folder, as the kiosk does."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption check(QStringLiteral("check"),
                                   QStringLiteral("Checks both connections and every table and column the kiosk uses."));
    const QCommandLineOption lookUp(QStringLiteral("lookup"),
                                    QStringLiteral("Looks a code up as the kiosk does; - reads codes from standard input, one per line."),
                                    QStringLiteral("code"));
    const QCommandLineOption advise(QStringLiteral("advise-indexes"),
                                    QStringLiteral("Prints the CREATE INDEX statements the lookups can use and the database lacks."));
    const QCommandLineOption create(QStringLiteral("create-indexes"), QStringLiteral("Creates those indexes."));
    const QCommandLineOption kioskLogin(QStringLiteral("create-kiosk-login"),
                                        QStringLiteral("Makes the kiosk's own database login, which may only read the catalogue"
                                                       " and write the shop header; its password is read from standard"
                                                       " input. Run with SYSDBA's login."),
                                        QStringLiteral("name"));
    const QCommandLineOption unknown(QStringLiteral("unknown-codes"),
                                     QStringLiteral("Prints the codes scanned and not registered, most scanned first, as CSV."));
    const QCommandLineOption supervise(QStringLiteral("supervise"),
                                       QStringLiteral("Windows: runs the kiosk and starts it again 3 s after it ends, until this"
                                                      " command is ended (the start-up shortcut's command)."));
    const QCommandLineOption setUp(QStringLiteral("setup"),
                                   QStringLiteral("Without --server: opens the set-up window. With it: tests the lines and, when"
                                                  " they pass, writes Ch.txt here and the settings (the password read from"
                                                  " standard input)."));
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("--setup: line 1's server."), QStringLiteral("host[/port]"));
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("--setup: line 1's database path or alias."),
                                      QStringLiteral("path"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("--setup: the database user (else the saved one)."),
                                  QStringLiteral("name"));
    const QCommandLineOption line2Server(QStringLiteral("line2-server"), QStringLiteral("--setup: line 2's server, when it differs."),
                                         QStringLiteral("host[/port]"));
    const QCommandLineOption line2Database(QStringLiteral("line2-database"),
                                           QStringLiteral("--setup: line 2's database, when it differs."), QStringLiteral("path"));
    const QCommandLineOption codePageOption(QStringLiteral("codepage"), QStringLiteral("--setup: the code page (1256, WIN1252...)."),
                                            QStringLiteral("code page"));
    const QCommandLineOption editorCode(QStringLiteral("editor-code"),
                                        QStringLiteral("--setup: the editor code, read from standard input after the password."));
    const QCommandLineOption technicianCode(QStringLiteral("technician-code"),
                                            QStringLiteral("--setup: the technician code, read from standard input after the"
                                                           " password (and the editor code)."));
    const QCommandLineOption fullScreen(QStringLiteral("full-screen"), QStringLiteral("--setup: the whole screen, without a frame."),
                                        QStringLiteral("yes|no"));
    const QCommandLineOption hidePointer(QStringLiteral("hide-pointer"),
                                         QStringLiteral("--setup: no mouse pointer while the kiosk is idle."), QStringLiteral("yes|no"));
    const QCommandLineOption keepScreenOn(QStringLiteral("keep-screen-on"),
                                          QStringLiteral("--setup: no screen saver, no display sleep."), QStringLiteral("yes|no"));
    const QCommandLineOption scaleLabels(QStringLiteral("scale-labels"),
                                         QStringLiteral("--setup: the scale labels' patterns (empty: none)."), QStringLiteral("patterns"));
    parser.addOptions({check, lookUp, advise, create, kioskLogin, unknown, supervise, setUp, server, database, user, line2Server,
                       line2Database, codePageOption, editorCode, technicianCode, fullScreen, hidePointer, keepScreenOn,
                       scaleLabels});
    const bool parsed = parser.parse(app.arguments());
    if (!parsed && !parser.isSet(setUp)) // --setup refuses it, below
        qWarning("%s Ignored.", qPrintable(parser.errorText()));
    // Printed where the command was started from. Qt would show a message box instead for a program
    // of the Windows subsystem started from a console: only one started from nowhere gets that.
    if (parser.isSet(help)) {
        if (!canPrint)
            parser.showHelp(0);
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        if (!canPrint)
            parser.showVersion();
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }

    // Creating indexes on a large catalogue takes what it takes, unless the answer time-out is set;
    // the other commands wait as the kiosk does (a slow call as long as the server works).
    if (parser.isSet(create) && !settings::answerTimeoutSet()) {
        ConnectionParameters patient = connectionparameters::current();
        patient.answerTimeoutMilliseconds = 0;
        connectionparameters::install(patient);
    }

    // The commands speak UTF-8, on every system.
    QTextStream out(stdout);
    QTextStream err(stderr);
    qtcompat::useUtf8(out);
    qtcompat::useUtf8(err);
    // A word after the options of a command that reads a password is refused, and never repeated:
    // it is likely the password, typed where standard input was meant.
    const qsizetype stray = parser.positionalArguments().size();
    if (stray > 0 && (parser.isSet(kioskLogin) || (parser.isSet(setUp) && parser.isSet(server)))) {
        err << "quelvane: " << stray << " word(s) after the options refused, nothing done: the password is read from"
            << " standard input, never from the command line (where every user of this machine sees it)\n";
        return 2;
    }
    if (parser.isSet(check))
        return technician::check(out);
    // A roll-out's options taken in part would write what it did not mean.
    if (parser.isSet(setUp) && !parsed) {
        QString said = parser.errorText();
        if (said.endsWith(u'.'))
            said.chop(1);
        err << "quelvane --setup: " << said << "; nothing written\n";
        return 2;
    }
    if (parser.isSet(setUp) && !parser.isSet(server)) {
        // The roll-out's options without its server would open the window and set none of them.
        for (const QCommandLineOption *option : {&database, &user, &line2Server, &line2Database, &codePageOption, &editorCode,
                                                 &technicianCode, &fullScreen, &hidePointer, &keepScreenOn, &scaleLabels}) {
            if (parser.isSet(*option)) {
                err << "quelvane --setup: --" << option->names().constFirst()
                    << " is for the command line's set-up: give --server HOST[/PORT] and --database PATH as well; nothing"
                       " written\n";
                return 2;
            }
        }
        *setUpWindow = true;
        return std::nullopt;
    }
    if (parser.isSet(setUp)) {
        QTextStream in(stdin);
        qtcompat::useUtf8(in);
        setup::CommandOptions options;
        options.server = parser.value(server);
        options.database = parser.value(database);
        options.line2Server = parser.value(line2Server);
        options.line2Database = parser.value(line2Database);
        options.user = parser.value(user);
        options.codePage = parser.value(codePageOption);
        options.editorCode = parser.isSet(editorCode);
        options.technicianCode = parser.isSet(technicianCode);
        const auto given = [&parser](const QCommandLineOption &option) {
            return parser.isSet(option) ? std::optional<QString>(parser.value(option)) : std::nullopt;
        };
        options.fullScreen = given(fullScreen);
        options.hidePointer = given(hidePointer);
        options.keepScreenOn = given(keepScreenOn);
        options.scaleLabels = given(scaleLabels);
        return setup::runCommand(options, in, out, err);
    }
    if (parser.isSet(lookUp) && parser.value(lookUp) == QLatin1String("-")) {
        QTextStream in(stdin);
        qtcompat::useUtf8(in);
        return technician::lookUpEach(in, out, err);
    }
    if (parser.isSet(lookUp))
        return technician::lookUp(parser.value(lookUp), out, err);
    if (parser.isSet(advise))
        return technician::adviseIndexes(out, err);
    if (parser.isSet(create))
        return technician::createIndexes(out, err);
    if (parser.isSet(kioskLogin)) {
        QTextStream in(stdin);
        qtcompat::useUtf8(in);
        return technician::createKioskLogin(parser.value(kioskLogin), in, out, err);
    }
    if (parser.isSet(supervise)) {
        if (!platform::hasSupervisor()) {
            err << "quelvane: --supervise is for Windows; here the systemd user unit or quelvane-session start the kiosk again.\n";
            return 2;
        }
        return platform::superviseKiosk();
    }
    if (parser.isSet(unknown)) {
        std::fputs(UnknownCodes(QDir(platform::stateDirectory()).filePath(QLatin1String(unknowncodes::FileName))).csv().constData(), stdout);
        return 0;
    }
    if (stray > 0) // counted, not logged: a word there may be a secret
        qWarning("%lld argument(s) ignored", static_cast<long long>(stray));
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    // Before any thread starts, the client library's included: requests to end are ours to take.
    platform::holdTerminationSignals();
    // No number of connections from outside leaves the kiosk without a descriptor of its own.
    const long descriptors = platform::raiseDescriptorLimit();
    QCoreApplication::setApplicationVersion(QStringLiteral(QUELVANE_VERSION));
    // The settings file, read as systemd reads it, by the kiosk and every command alike; the
    // environment overrides it for the names it sets.
    settings::load();
    applog::startFile();
    installConnectionParameters();
    bool setUpWindow = false;
    if (argc > 1) {
        const bool canPrint = platform::attachToParentConsole();
        if (const std::optional<int> status = runCommand(argc, argv, canPrint, &setUpWindow))
            programend::exit(*status);
    }

    if (QString why; !platform::displayReachable(&why)) {
        std::fprintf(stderr, "quelvane: %s; the technician's commands need none (quelvane --help).\n", qPrintable(why));
        programend::exit(2);
    }
    if (descriptors > 0)
        qCInfo(lcKiosk) << "open descriptors allowed:" << descriptors;
    int status = 0;
    {
        qtcompat::behaveAsQt6();
        QApplication app(argc, argv);
        if (setUpWindow) {
            // quelvane --setup: the window alone, in the folder it was started in.
            translations::installQtTranslations();
            openSetUpWindow(nullptr);
        } else {
            status = runKiosk(app);
        }
    }
    programend::exit(status);
}
