/*
 * Latches a quit request in a process-wide flag that stays set.
 */
#include "shell/QuitRequest.h"

namespace quitrequest {

namespace {
bool g_pending = false;
}

void post()
{
    g_pending = true;
}

bool pending()
{
    return g_pending;
}

} // namespace quitrequest
