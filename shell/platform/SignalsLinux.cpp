// SIGTERM, SIGINT and SIGHUP end the kiosk in order, through its event loop. They are held back from every
// thread of the process, the user-interface thread included, and taken by one thread of their own
// that waits for them: whatever handlers Firebird's embedded engine installs when it loads, and
// whatever the user-interface thread is waiting for at that moment (a database call, a message
// box, the start-up), the request arrives, from the very start.
#include "shell/platform/Platform.h"

#include <QCoreApplication>
#include <QPointer>

#include <csignal>
#include <pthread.h>
#include <thread>

namespace platform {

namespace {

sigset_t terminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void holdTerminationSignals()
{
    const sigset_t set = terminationSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void quitOnTerminationSignals(QObject *context, std::function<void()> quit, std::function<void(int status)> taken)
{
    static bool started = false;
    if (started)
        return;
    started = true;
    const QPointer<QObject> target(context);
    std::thread([target, quit = std::move(quit), taken = std::move(taken)] {
        const sigset_t set = terminationSignals();
        for (;;) {
            int signal = 0;
            if (::sigwait(&set, &signal) != 0)
                continue;
            if (taken)
                taken(128 + signal);
            if (!target)
                return;
            QMetaObject::invokeMethod(target.data(), quit, Qt::QueuedConnection);
        }
    }).detach();
}

void endOnTerminationSignals(std::function<void(int status)> end)
{
    std::thread([end = std::move(end)] {
        const sigset_t set = terminationSignals();
        int signal = 0;
        while (::sigwait(&set, &signal) != 0) {
        }
        end(128 + signal);
    }).detach();
}

} // namespace platform
