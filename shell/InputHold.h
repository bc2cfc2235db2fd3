#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QEvent;

// Holds the user's input back while the window's thread waits for something it must not be
// interrupted in (a database call): keys are kept and handed on in their order once the hold
// ends, to whatever has the focus then (the message box of a failed call, which hands a scan on
// to the field); clicks, wheel turns and touches are dropped. Everything else (painting, timers,
// the window closing) goes on.
class InputHold : public QObject
{
public:
    InputHold();
    ~InputHold() override;
    InputHold(const InputHold &) = delete;
    InputHold &operator=(const InputHold &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Held
    {
        QPointer<QObject> receiver;
        std::shared_ptr<QEvent> event;
    };
    std::vector<Held> m_held;
};
