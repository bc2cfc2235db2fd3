#pragma once

// A request that the program end once its window has been shown, as a later copy of the kiosk
// makes it while it starts. Like a quit message waiting in the queue, it also ends at once any
// message box that would otherwise wait for the user meanwhile.
namespace quitrequest {

void post();
bool pending();

} // namespace quitrequest
