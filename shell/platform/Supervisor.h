#pragma once

// The Windows kiosk's supervisor: what systemd's Restart=always and quelvane-session are on
// Linux. `quelvane --supervise` (the start-up shortcut's command) starts the kiosk as a child and
// starts it again 3 s after it ends, whatever its status (a crash, a close, the kiosk's watchdog
// ending a frozen window), until the supervisor itself is ended (the child, in a job that ends
// with it, goes too) or the user's session ends. A second supervisor in the same session starts
// no second one: it runs the kiosk once, which hands over to the first copy.
namespace platform {

// Whether this system has the supervisor; elsewhere the service manager does its work.
bool hasSupervisor();
// Runs it; returns the status to end with.
int superviseKiosk();

} // namespace platform
