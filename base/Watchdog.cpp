/*
 * Ends the process when the window's thread no longer answers. That thread reports through beat,
 * while a detached thread begun by start wakes every 250 ms and checks the shared atomics for an
 * overdue end, an unanswered close and a stale beat. The times compared are from the steady clock,
 * so setting the system's time cannot trigger it.
 */
#include "base/Watchdog.h"

#include "base/Log.h"
#include "base/Metrics.h"
#include "base/platform/System.h"

#include <atomic>
#include <thread>

namespace watchdog {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long long> s_lastBeat{0};  // on Clock, in milliseconds
std::atomic<long long> s_endBy{0};     // when a requested end must be done by; 0: none asked
std::atomic<int> s_endStatus{0};
std::atomic<long long> s_closeAt{0};   // when a close request came; 0: none waiting
std::atomic<int> s_closeStatus{0};
std::atomic<long long> s_lastNotified{0};
std::atomic<bool> s_started{false};

long long nowMilliseconds()
{
    return std::chrono::duration_cast<milliseconds>(Clock::now().time_since_epoch()).count();
}

} // namespace

void beat()
{
    const long long now = nowMilliseconds();
    s_lastBeat = now;
    metrics::windowLooped(std::chrono::system_clock::now());
    // systemd wants to hear from a living kiosk at least every half of its watchdog's time.
    if (const long long usec = platform::serviceWatchdogMicroseconds(); usec > 0 && now - s_lastNotified >= usec / 4000) {
        // Microseconds divided by 4000 are a quarter of the time in milliseconds: for 60 s,
        // 60000000 gives 15000, one message per 15 s at most.
        s_lastNotified = now;
        platform::notifyServiceManager("WATCHDOG=1");
    }
}

void endRequested(int status)
{
    long long none = 0;
    // The first request fixes the deadline and the status; a later one finds s_endBy taken and
    // changes neither.
    if (s_endBy.compare_exchange_strong(none, nowMilliseconds() + EndGrace.count()))
        s_endStatus = status;
}

void closeRequested(int status)
{
    // The status goes in before the time, because a time other than 0 is what the watching thread
    // acts on.
    s_closeStatus = status;
    s_closeAt = nowMilliseconds();
}

void start(milliseconds bound)
{
    if (s_started.exchange(true))
        return;
    // Left at 0, the first check could take the kiosk for frozen before its first beat.
    s_lastBeat = nowMilliseconds();
    // systemd's own watchdog ends a frozen kiosk under systemd.
    const bool watchFreezes = bound.count() > 0 && platform::serviceWatchdogMicroseconds() == 0;
    // Runs even with a bound of 0, since end and close requests still depend on it.
    std::thread([bound, watchFreezes] {
        for (;;) {
            std::this_thread::sleep_for(milliseconds(250));
            const long long now = nowMilliseconds();
            if (const long long endBy = s_endBy; endBy != 0 && now >= endBy) {
                qCWarning(lcKiosk) << "asked to end" << EndGrace.count() / 1000
                                   << "s ago and the window's thread has not ended it: the process ends now";
                platform::endProcessNow(s_endStatus);
            }
            if (const long long closeAt = s_closeAt; closeAt != 0 && now >= closeAt + EndGrace.count()) {
                // One beat since the request is enough: asked at 10000, a last beat at 9900 ends
                // the process, one at 10050 clears the request.
                if (s_lastBeat < closeAt) {
                    qCWarning(lcKiosk) << "asked to close" << EndGrace.count() / 1000
                                       << "s ago and the window's thread has not answered: the process ends now";
                    platform::endProcessNow(s_closeStatus);
                }
                s_closeAt = 0; // the window's thread took it
            }
            if (watchFreezes && now - s_lastBeat > bound.count()) {
                qCCritical(lcKiosk) << "the window's thread has not gone round its loop for" << (now - s_lastBeat) / 1000
                                    << "s: the kiosk ends, to be started again";
                platform::endProcessNow(FrozenStatus);
            }
        }
    }).detach();
}

} // namespace watchdog
