#pragma once

// Hands the data layer what the machine's settings say: the client library, the login and the
// code page. Every entry point calls it before anything attaches.
void installConnectionParameters();

#include <functional>

class QApplication;
class TF_View;

// Runs the kiosk in an application already made: the guard, the window shown maximised, the
// termination signals, the event loop, then everything closed in order. whenShown is called once
// the window is shown. Returns the event loop's exit status.
int runKiosk(QApplication &app, const std::function<void(TF_View &)> &whenShown = {});
