#include "base/Watchdog.h"

#include "base/Log.h"
#include "base/Metrics.h"
#include "base/platform/System.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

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
long long s_gapEndedAt = 0; // the watching thread's own

// The watching thread's pause between looks, and how much longer one must take to be a gap in
// its own sleep (the process stopped, the PC suspended) rather than a busy machine's delay.
constexpr milliseconds Pause{250};
constexpr milliseconds GapAfter{2000};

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
    s_lastBeat = nowMilliseconds();
    // systemd's own watchdog ends a frozen kiosk under systemd.
    const bool watchFreezes = bound.count() > 0 && platform::serviceWatchdogMicroseconds() == 0;
    if (watchFreezes)
        qCInfo(lcKiosk) << "the watchdog ends the kiosk when its window's thread has not gone round its loop for"
                        << bound.count() / 1000.0 << "s";
    std::thread([bound, watchFreezes] {
        long long awake = nowMilliseconds();
        for (;;) {
            std::this_thread::sleep_for(Pause);
            const long long now = nowMilliseconds();
            const long long slept = now - std::exchange(awake, now);
            if (slept > Pause.count() + GapAfter.count()) {
                // This thread did not run for that long, nor did the window's: the process was
                // stopped (SIGSTOP, a debugger) or the PC suspended. Nobody could beat meanwhile:
                // the window's time and the grace of a request to end are counted again from now.
                qCInfo(lcKiosk) << "the watchdog did not run for" << slept / 1000
                                << "s (the process was stopped or the PC suspended): it counts the window's time again from now";
                s_gapEndedAt = now;
                if (const long long endBy = s_endBy; endBy != 0)
                    s_endBy = std::max(endBy, now + EndGrace.count());
                if (const long long closeAt = s_closeAt; closeAt != 0)
                    s_closeAt = std::max(closeAt, now);
            }
            if (const long long endBy = s_endBy; endBy != 0 && now >= endBy) {
                qCWarning(lcKiosk) << "asked to end" << EndGrace.count() / 1000
                                   << "s ago and the window's thread has not ended it: the process ends now";
                platform::endProcessNow(s_endStatus);
            }
            if (const long long closeAt = s_closeAt; closeAt != 0 && now >= closeAt + EndGrace.count()) {
                if (s_lastBeat < closeAt) {
                    qCWarning(lcKiosk) << "asked to close" << EndGrace.count() / 1000
                                       << "s ago and the window's thread has not answered: the process ends now";
                    platform::endProcessNow(s_closeStatus);
                }
                s_closeAt = 0; // the window's thread took it
            }
            // The last beat, read once: what is compared is what is said.
            const long long since = std::max<long long>(s_lastBeat, s_gapEndedAt);
            if (watchFreezes && now - since > bound.count()) {
                qCCritical(lcKiosk) << "the window's thread has not gone round its loop for" << (now - since) / 1000
                                    << "s: the kiosk ends, to be started again";
                platform::endProcessNow(FrozenStatus);
            }
        }
    }).detach();
}

} // namespace watchdog
