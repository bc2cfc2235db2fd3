#pragma once

#include <QString>

#include <functional>

class QApplication;
class TF_View;

namespace settings {
struct CustomerScreen;
}

// Hands the data layer what the machine's settings say: the client library, the login, the code
// page and the answer time-out. Every entry point calls it before anything attaches.
void installConnectionParameters();

// Shows the kiosk window as the settings hold the customer's screen: maximised as designed, or
// on the whole screen without a frame; the pointer hidden while idle; the screen kept on.
void showKioskWindow(TF_View &window, const settings::CustomerScreen &screen);

// Opens the set-up window over the kiosk window (or alone, for quelvane --setup); once it saved,
// the running kiosk takes the new settings: the connection parameters, the codes, the screen, and
// both connections set up again. Returns a barcode scanned into it.
QString openSetUpWindow(TF_View *kiosk);

// Takes the settings file again into the running kiosk (after the set-up saved).
void takeSavedSettings(TF_View &kiosk);

// The first copy of the kiosk takes its set-up again when quelvane --setup, run in the user's
// session, asks it to: at once when it is free, after a database call under way (up to 2 s),
// and refused while a window or a message is open on it (the editor, the set-up window, a box).
void takeSetUpRequests(TF_View &kiosk);

// Runs the kiosk in an application already made: the termination signals, the guard, the window
// with the editor's code and shown as the settings say, the event loop, then everything closed in
// order. whenShown is called once the window is shown. Returns the event loop's exit status.
int runKiosk(QApplication &app, const std::function<void(TF_View &)> &whenShown = {});
