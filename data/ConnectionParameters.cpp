#include "data/ConnectionParameters.h"

#include <mutex>

namespace connectionparameters {

namespace {

// Installed by the main thread, read by the connections' threads too.
struct Installed
{
    std::mutex lock;
    ConnectionParameters parameters;
};

Installed &installed()
{
    static Installed installed;
    return installed;
}

} // namespace

void install(const ConnectionParameters &parameters)
{
    Installed &i = installed();
    const std::lock_guard<std::mutex> lock(i.lock);
    i.parameters = parameters;
}

ConnectionParameters current()
{
    Installed &i = installed();
    const std::lock_guard<std::mutex> lock(i.lock);
    return i.parameters;
}

} // namespace connectionparameters
