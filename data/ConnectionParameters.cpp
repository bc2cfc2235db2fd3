/*
 * Holds the process's one set of connection parameters, which install() overwrites whole and
 * current() returns by reference.
 */
#include "data/ConnectionParameters.h"

namespace connectionparameters {

namespace {

ConnectionParameters &installed()
{
    static ConnectionParameters parameters;
    return parameters;
}

} // namespace

void install(const ConnectionParameters &parameters)
{
    installed() = parameters;
}

const ConnectionParameters &current()
{
    return installed();
}

} // namespace connectionparameters
