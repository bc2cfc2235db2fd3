#include "app/Startup.h"

#include "app/MetricsServer.h"
#include "app/SetupWindow.h"
#include "base/UnknownCodes.h"
#include "base/Log.h"
#include "base/platform/System.h"
#include "base/Settings.h"
#include "base/Watchdog.h"
#include "data/ConnectionParameters.h"
#include "data/DatabaseThread.h"
#include "kiosk/Unite_View.h"
#include "shell/QuitRequest.h"
#include "shell/SingleInstance.h"
#include "shell/Translations.h"
#include "shell/platform/Platform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTimer>

#include <thread>


void installConnectionParameters()
{
    ConnectionParameters parameters;
    parameters.clientLibrary = settings::clientLibrary();
    parameters.user = settings::userName();
    parameters.password = settings::password();
    parameters.codePage = settings::codePage();
    parameters.answerTimeoutMilliseconds = settings::answerTimeoutMilliseconds();
    parameters.longAnswerTimeoutMilliseconds = settings::longAnswerTimeoutMilliseconds();
    parameters.retryMilliseconds = settings::retryMilliseconds();
    connectionparameters::install(parameters);
}

void showKioskWindow(TF_View &window, const settings::CustomerScreen &screen)
{
    window.setPointerHiddenWhileIdle(screen.hidePointer);
    window.setClosedOnlyOnPurpose(screen.fullScreen);
    if (window.windowFlags().testFlag(Qt::FramelessWindowHint) != screen.fullScreen)
        window.setWindowFlag(Qt::FramelessWindowHint, screen.fullScreen);
    if (screen.fullScreen) {
        window.showFullScreen();
        // Without a window manager (a bare X server) nothing acts on the full-screen request.
        if (QScreen *on = window.screen())
            window.setGeometry(on->geometry());
    } else {
        window.showMaximized();
    }
    if (screen.keepScreenOn && !platform::keepScreenOn())
        qCWarning(lcKiosk) << "the screen cannot be kept from blanking on this system";
}

std::unique_ptr<MetricsServer> startMetricsServer()
{
    const QString listen = settings::metricsListen();
    if (listen.isEmpty())
        return nullptr;
    try {
        return std::make_unique<MetricsServer>(MetricsServer::Options{
            listen, settings::metricsToken(), QCoreApplication::applicationVersion(), QDateTime::currentDateTime(),
            settings::metricsOpen()});
    } catch (const Error &e) {
        // The kiosk serves its customers all the same.
        qCWarning(lcKiosk).noquote() << e.message();
        return nullptr;
    }
}

namespace {

QString codeStateFile(const char *name)
{
    const QString state = platform::stateDirectory();
    return state.isEmpty() ? QString() : QDir(state).filePath(QLatin1String(name));
}

void takeCodes(TF_View &kiosk)
{
    kiosk.setEditorPin(settings::editorPin(), codeStateFile("editor-code"));
    kiosk.setTechnicianPin(settings::technicianPin(), codeStateFile("technician-code"));
    kiosk.setEditorIdleCloseMilliseconds(settings::editorIdleCloseMilliseconds());
}

} // namespace

void takeSavedSettings(TF_View &kiosk)
{
    settings::load();
    installConnectionParameters();
    takeCodes(kiosk);
    showKioskWindow(kiosk, settings::customerScreen());
    kiosk.setUpAgain();
}

namespace {

// A database call under way is waited for this long (a lookup's, as a rule, is over well within
// it); a window or a box up refuses at once: whoever uses it is not interrupted.
constexpr int SetUpAgainWaitMs = 2000;
constexpr int SetUpAgainStepMs = 50;

// On a later turn of the loop, with no call under way (a scan may have started one meanwhile).
void setUpAgainWhenFree(TF_View *kiosk)
{
    QTimer::singleShot(databasecall::inProgress() ? SetUpAgainStepMs : 0, kiosk, [kiosk] {
        if (databasecall::inProgress())
            setUpAgainWhenFree(kiosk);
        else
            takeSavedSettings(*kiosk);
    });
}

void answerSetUpAgain(TF_View *kiosk, const std::function<void(bool)> &answer, int waited)
{
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        qCInfo(lcKiosk) << "asked to take the saved set-up again: refused, a window or a message is open";
        answer(false);
        return;
    }
    if (databasecall::inProgress()) {
        if (waited >= SetUpAgainWaitMs) {
            qCInfo(lcKiosk) << "asked to take the saved set-up again: refused, a database call is still under way";
            answer(false);
            return;
        }
        QTimer::singleShot(SetUpAgainStepMs, kiosk,
                           [kiosk, answer, waited] { answerSetUpAgain(kiosk, answer, waited + SetUpAgainStepMs); });
        return;
    }
    qCInfo(lcKiosk) << "asked to take the saved set-up again (quelvane --setup): taken";
    answer(true);
    setUpAgainWhenFree(kiosk);
}

} // namespace

void takeSetUpRequests(TF_View &kiosk)
{
    TF_View *view = &kiosk;
    kiosk.OneInstance1->serveSetUpAgain(
        [view](std::function<void(bool)> answer) { answerSetUpAgain(view, answer, 0); });
}

QString openSetUpWindow(TF_View *kiosk)
{
    SetupWindow window(kiosk, kiosk ? kiosk->startDirectory() : QString());
    if (kiosk)
        window.saved = [kiosk] { QTimer::singleShot(0, kiosk, [kiosk] { takeSavedSettings(*kiosk); }); };
    window.exec();
    return window.scannedCode();
}

namespace {

// The window's thread's heartbeat, for the watchdog, the service manager and the monitoring.
void startHeartbeat(QApplication &app)
{
    auto *heart = new QTimer(&app);
    heart->setInterval(1000);
    QObject::connect(heart, &QTimer::timeout, [] { watchdog::beat(); });
    heart->start();
    watchdog::beat();
    watchdog::start(std::chrono::milliseconds(settings::watchdogMilliseconds()));
}

// For the tests of the watchdog: QUELVANE_TEST_FREEZE_ONCE names a file; when it exists, it is
// removed and the window's thread stops for good a second after the window is shown.
void freezeOnceForTests()
{
    const QString marker = qEnvironmentVariable("QUELVANE_TEST_FREEZE_ONCE");
    if (marker.isEmpty() || !QFile::remove(marker))
        return;
    QTimer::singleShot(1000, [] {
        qCWarning(lcKiosk) << "the window's thread stops for good (QUELVANE_TEST_FREEZE_ONCE)";
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    });
}

} // namespace

int runKiosk(QApplication &app, const std::function<void(TF_View &)> &whenShown)
{
    qCInfo(lcKiosk).noquote() << "started, version" << QCoreApplication::applicationVersion() << "in"
                              << QDir::toNativeSeparators(QDir::currentPath());
    // From the start on: a kiosk still starting (a database that does not answer, a message box)
    // ends as soon as it can.
    platform::quitOnTerminationSignals(&app, [] {
        qCInfo(lcKiosk) << "asked to end";
        // A copy launched from now on is the kiosk on screen: it never hands over to this one.
        singleinstance::release();
        // A call waiting for a server that does not answer is cut off rather than waited for, no
        // message box waits for anyone, and the event loop ends (at once, once it runs).
        databasecall::interruptAll();
        quitrequest::post();
        for (int i = 0; i < 8 && QApplication::activeModalWidget(); ++i)
            QApplication::activeModalWidget()->close();
        QCoreApplication::quit();
    }, [](int status) {
        // A window's thread that never comes back cannot end the program in order.
        watchdog::endRequested(status);
    });
    singleinstance::checkIdentity(QCoreApplication::applicationFilePath());
    translations::installQtTranslations();
    const QString state = platform::stateDirectory();
    unknowncodes::open(state);
    unknowncodes::keepSaving();
    const std::unique_ptr<MetricsServer> metricsServer = startMetricsServer();
    F_View = new TF_View;
    takeCodes(*F_View);
    F_View->setSetUpWindow([] { return openSetUpWindow(F_View); });
    takeSetUpRequests(*F_View);
    showKioskWindow(*F_View, settings::customerScreen());
    platform::notifyServiceManager("READY=1");
    // Watched from the loop's first turn on: the start (the splash's wait, the first connection)
    // is done by then.
    QTimer::singleShot(0, &app, [&app] { startHeartbeat(app); });
    freezeOnceForTests();
    if (quitrequest::pending())
        QTimer::singleShot(0, &app, &QCoreApplication::quit); // within the loop's first turns
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, [] { singleinstance::release(); });
    if (whenShown)
        whenShown(*F_View);
    const int result = app.exec();
    platform::notifyServiceManager("STOPPING=1");
    singleinstance::release();
    // Whatever a database call is doing now (hung, behind a silent network, connecting), the
    // program ends within a second or two: calls under way are left, the detaches share a second.
    databasecall::interruptAll();
    delete F_View;
    F_View = nullptr;
    if (!unknowncodes::store().save())
        qCWarning(lcKiosk) << "the codes not registered could not be written to the state folder";
    qCInfo(lcKiosk) << "stopped, exit status" << result;
    return result;
}

