#include "shell/InputHold.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

InputHold::InputHold()
{
    qApp->installEventFilter(this);
}

InputHold::~InputHold()
{
    qApp->removeEventFilter(this);
    if (m_held.empty())
        return;
    // Handed on from the event loop, after what the waiting code does with its result.
    QMetaObject::invokeMethod(
        qApp,
        [held = std::move(m_held)] {
            for (const Held &key : held) {
                QObject *target = QApplication::focusWidget();
                if (!target)
                    target = key.receiver.data();
                if (target)
                    QCoreApplication::sendEvent(target, key.event.get());
            }
        },
        Qt::QueuedConnection);
}

bool InputHold::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        m_held.push_back({watched, std::shared_ptr<QEvent>(event->clone())});
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}
