// A Windows program without a console is ended through its windows; there is nothing to catch.
#include "shell/platform/Platform.h"

namespace platform {

void holdTerminationSignals()
{
}

void quitOnTerminationSignals(QObject *, std::function<void()>)
{
}

} // namespace platform
