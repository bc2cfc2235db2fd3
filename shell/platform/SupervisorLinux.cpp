// On Linux the systemd user unit (Restart=always, WatchdogSec) or quelvane-session supervise the
// kiosk.
#include "shell/platform/Supervisor.h"

namespace platform {

bool hasSupervisor()
{
    return false;
}

int superviseKiosk()
{
    return 2;
}

} // namespace platform
