// Quelvane: the price-checker kiosk.
#include "shell/QuitRequest.h"
#include "shell/SingleInstance.h"
#include "app/Startup.h"
#include "app/TechnicianCommands.h"
#include "shell/platform/Platform.h"
#include "data/Firebird.h"
#include "kiosk/Unite_View.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

int runCommand(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.at(1) == QLatin1String("--check") && args.size() == 2)
        return technician::check(out);
    if (args.at(1) == QLatin1String("--lookup") && args.size() == 3 && args.at(2) == QLatin1String("-")) {
        QTextStream in(stdin);
        return technician::lookUpEach(in, out, err);
    }
    if (args.at(1) == QLatin1String("--lookup") && args.size() == 3)
        return technician::lookUp(args.at(2), out, err);
    if (args.at(1) == QLatin1String("--advise-indexes") && args.size() == 2)
        return technician::adviseIndexes(out, err);
    if (args.at(1) == QLatin1String("--create-indexes") && args.size() == 2)
        return technician::createIndexes(out, err);
    err << "usage: quelvane [--check | --lookup CODE | --lookup - | --advise-indexes | --create-indexes]\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    installConnectionParameters();
    if (argc > 1)
        return runCommand(argc, argv);

    platform::holdTerminationSignals();
    QApplication app(argc, argv);
    singleinstance::checkIdentity(QCoreApplication::applicationFilePath());
    F_View = new TF_View;
    F_View->showMaximized();
    // After the first attachments, whose engine sets handlers of its own.
    platform::quitOnTerminationSignals(&app, [] {
        // The embedded engine must close its databases itself when the system ends the program.
        fb::Client::shutdownAll(5000);
        QCoreApplication::quit();
    });
    if (quitrequest::pending())
        QTimer::singleShot(0, &app, &QCoreApplication::quit); // within the loop's first turns
    const int result = app.exec();
    delete F_View;
    F_View = nullptr;
    singleinstance::release();
    return result;
}
