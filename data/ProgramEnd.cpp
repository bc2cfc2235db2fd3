#include "data/ProgramEnd.h"

#include "base/Log.h"
#include "base/platform/Synchronization.h"
#include "base/platform/System.h"
#include "data/DatabaseThread.h"
#include "data/Firebird.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace std::chrono;

namespace programend {

namespace {

// What the client libraries' shutdown may take: detaching from a live server, stopping an
// embedded engine.
constexpr milliseconds ShutdownBound{1500};

std::atomic<bool> s_ending{false};
// The status of an ending asked for from another thread (a signal), once asked.
std::atomic<int> s_askedStatus{-1};

// Never fflush(nullptr): it takes the lock of every stream, standard input's too, which a thread
// blocked in reading it holds.
void flushOutput()
{
    std::fflush(stdout);
    std::fflush(stderr);
}

// Shuts the client libraries down on a thread of its own; false when that takes past the bound
// (the thread is then left to itself).
bool shutDownClients(milliseconds bound)
{
    struct Done
    {
        platform::Mutex mutex;
        platform::ConditionVariable changed;
        bool done = false;
    };
    auto state = std::make_shared<Done>();
    std::thread([state, bound] {
        fb::Client::shutdownAll(unsigned(bound.count()));
        {
            const std::lock_guard<platform::Mutex> lock(state->mutex);
            state->done = true;
        }
        state->changed.notify_all();
    }).detach();
    std::unique_lock<platform::Mutex> lock(state->mutex);
    return state->changed.wait_for(lock, bound, [&] { return state->done; });
}

// Whether the client libraries are shut down, so that their exit handlers wait for nothing.
bool clientsAtRest()
{
    if (!fb::Client::anyLoaded())
        return true;
    if (const int left = DatabaseThread::abandonedStillRunning(); left > 0) {
        qCInfo(lcDatabase) << "ending at once:" << left << "database calls left behind";
        return false;
    }
    const bool done = shutDownClients(ShutdownBound);
    if (!done)
        qCInfo(lcDatabase) << "ending at once: the client library did not shut down within"
                           << ShutdownBound.count() << "ms";
    return done;
}

[[noreturn]] void endAtOnce(int status)
{
    applog::stopFile();
    flushOutput();
    platform::endProcessNow(status);
}

void guard(int status)
{
    if (s_ending.exchange(true))
        return;
    flushOutput();
    if (!clientsAtRest())
        endAtOnce(status);
}

} // namespace

void exit(int status)
{
    if (s_ending.exchange(true)) {
        // Asked to end from another thread meanwhile (a call it cut off returned here): that
        // ending's status holds.
        const int asked = s_askedStatus;
        endAtOnce(asked >= 0 ? asked : status);
    }
    flushOutput();
    if (!clientsAtRest())
        endAtOnce(status);
    applog::stopFile();
    flushOutput(); // what the shutdown and the log's end wrote: no exit handler may follow
    platform::endProcess(status);
}

void exitFromAnyThread(int status)
{
    s_askedStatus = status;
    if (s_ending.exchange(true))
        endAtOnce(status);
    databasecall::interruptAll();
    flushOutput();
    // The main thread may be inside a call, or reading its input: never waited for.
    if (DatabaseThread::abandonedStillRunning() == 0 && fb::Client::anyLoaded())
        shutDownClients(milliseconds(500));
    endAtOnce(status);
}

void guardExitHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] { platform::callAtExit(guard); });
}

} // namespace programend
