#include "app/Startup.h"

#include "base/Settings.h"
#include "data/ConnectionParameters.h"

void installConnectionParameters()
{
    connectionparameters::install(
        {settings::clientLibrary(), settings::userName(), settings::password(), settings::codePage()});
}
