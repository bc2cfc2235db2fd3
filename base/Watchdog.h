#pragma once

#include <chrono>

// Whether the window's thread still goes round its event loop, watched from a thread of its own.
// The window's thread beats at every turn of a one-second timer; the watching thread ends the
// process when the beats stop for longer than the bound (the window froze: whoever started the
// kiosk, the service manager or the session launcher, starts it again), and when a request to end
// was taken and the process has not ended within the grace (a window's thread that never comes
// back cannot end it in order). Under systemd's watchdog the beats are passed on to systemd as
// "WATCHDOG=1" and systemd, not this thread, ends a frozen kiosk.
namespace watchdog {

using std::chrono::milliseconds;

inline constexpr milliseconds DefaultBound{60000};
inline constexpr milliseconds EndGrace{5000};
// The exit status of a kiosk ended because its window froze (EX_SOFTWARE).
inline constexpr int FrozenStatus = 70;

// Starts watching; a bound of 0 watches only the ending. Once per process.
void start(milliseconds bound);
// The window's thread went round its loop.
void beat();
// A request to end was taken with this exit status: the process ends within the grace, in order
// if the window's thread can, else from the watching thread. Callable from any thread.
void endRequested(int status);
// A request to close the program's windows came on a thread other than the window's (Windows'
// close request, as taskkill without /F sends it). It is the window's own business while the
// window's thread goes round its loop; when that thread does not go round within the grace, the
// process ends with this status. Callable from any thread.
void closeRequested(int status);

} // namespace watchdog
