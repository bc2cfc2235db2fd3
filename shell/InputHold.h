#pragma once

#include <QObject>

#include <memory>
#include <vector>

class QEvent;
class QKeyEvent;

// Holds the user's input back while the window's thread waits for something it must not be
// interrupted in (a database call): keys are kept and handed on in their order once the last hold
// ends, to whatever has the focus then (the message box of a failed call, which hands a scan on
// to the field); clicks, wheel turns and touches are dropped. Everything else (painting, timers,
// the window closing) goes on.
//
// Keys that arrive from the window system while held keys still wait to be handed on queue up
// behind them: a scanner's burst that straddles the end of a wait reaches the field whole and
// in order, never its second half first.
class InputHold
{
public:
    InputHold();
    ~InputHold();
    InputHold(const InputHold &) = delete;
    InputHold &operator=(const InputHold &) = delete;
};

namespace inputqueue {

// Puts keys, in order, before every key still waiting, to be handed on from the event loop to
// whatever has the focus then (target when nothing has); later keys wait behind them.
void handOnFirst(std::vector<std::unique_ptr<QKeyEvent>> keys, QObject *target);

// Where keys are handed on when nothing has the focus and the widget they were meant for is gone
// (a message box that came up before the window was ever active, and took a scan): the kiosk's
// barcode field. Nothing by default; nullptr takes it away again.
void setHome(QObject *home);

// Whether keys are held or wait to be handed on.
bool busy();

// Whether a key event must queue up behind the keys that wait: another catcher of keys lets such
// an event go by, and gets it again in its turn.
bool waitsItsTurn(const QEvent *event);

} // namespace inputqueue
