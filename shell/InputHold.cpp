#include "shell/InputHold.h"

#include "shell/QtCompatGui.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <deque>

namespace {

// The one queue of the user's keys while something holds them or held ones wait to be handed on.
class KeyQueue : public QObject
{
public:
    static KeyQueue &instance()
    {
        static KeyQueue *queue = new KeyQueue; // lives as long as the application's event loop
        return *queue;
    }

    void hold()
    {
        ++m_holds;
        watch();
    }

    void release()
    {
        --m_holds;
        scheduleHandOn();
        watch();
    }

    void putFirst(std::vector<std::unique_ptr<QKeyEvent>> keys, QObject *target)
    {
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            m_keys.push_front({target, std::shared_ptr<QEvent>(it->release())});
        scheduleHandOn();
        watch();
    }

    void setHome(QObject *home) { m_home = home; }

    bool busy() const { return m_holds > 0 || !m_keys.empty(); }
    bool handingOn(const QEvent *event) const { return event == m_handingOn; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (event == m_handingOn || onItsWayUp(watched))
                return false;
            m_keys.push_back({watched, std::shared_ptr<QEvent>(qtcompat::copyOf(*static_cast<QKeyEvent *>(event)))});
            scheduleHandOn();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return m_holds > 0;
        default:
            return false;
        }
    }

private:
    struct Held
    {
        QPointer<QObject> receiver;
        std::shared_ptr<QEvent> event;
    };

    // A new key goes first to the window, or to the widget with the focus; one that reaches a
    // parent of that widget is a key the widget let go on to its parents (a line edit lets Enter
    // go by), delivered before the wait began: holding it would hand it on a second time.
    static bool onItsWayUp(QObject *receiver)
    {
        const QWidget *focus = QApplication::focusWidget();
        return focus && receiver->isWidgetType() && receiver != focus
            && static_cast<const QWidget *>(receiver)->isAncestorOf(focus);
    }

    // Watches the application's input exactly while something is held or waits.
    void watch()
    {
        const bool wanted = busy();
        if (wanted == m_watching || !qApp)
            return;
        m_watching = wanted;
        if (wanted)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
    }

    // Handed on from the event loop, after what the waiting code does with its result.
    void scheduleHandOn()
    {
        if (m_handOnQueued || m_holds > 0 || m_keys.empty())
            return;
        m_handOnQueued = true;
        QMetaObject::invokeMethod(this, [this] { handOn(); }, Qt::QueuedConnection);
    }

    void handOn()
    {
        m_handOnQueued = false;
        // A key whose handling starts a new wait leaves the rest held until that wait ends.
        while (m_holds == 0 && !m_keys.empty()) {
            const Held key = std::move(m_keys.front());
            m_keys.pop_front();
            QObject *target = QApplication::focusWidget();
            if (!target)
                target = key.receiver.data();
            if (!target)
                target = m_home.data();
            if (!target)
                continue;
            QEvent *const outer = m_handingOn;
            m_handingOn = key.event.get();
            QCoreApplication::sendEvent(target, key.event.get());
            m_handingOn = outer;
        }
        watch();
    }

    std::deque<Held> m_keys;
    QPointer<QObject> m_home;
    QEvent *m_handingOn = nullptr;
    int m_holds = 0;
    bool m_handOnQueued = false;
    bool m_watching = false;
};

} // namespace

InputHold::InputHold()
{
    KeyQueue::instance().hold();
}

InputHold::~InputHold()
{
    KeyQueue::instance().release();
}

namespace inputqueue {

void handOnFirst(std::vector<std::unique_ptr<QKeyEvent>> keys, QObject *target)
{
    KeyQueue::instance().putFirst(std::move(keys), target);
}

void setHome(QObject *home)
{
    KeyQueue::instance().setHome(home);
}

bool busy()
{
    return KeyQueue::instance().busy();
}

bool waitsItsTurn(const QEvent *event)
{
    const KeyQueue &queue = KeyQueue::instance();
    return queue.busy() && !queue.handingOn(event);
}

} // namespace inputqueue
