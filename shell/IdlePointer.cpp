/*
 * Swaps the application-wide cursor for a blank one on request, and an application event filter
 * puts it back at the first mouse move, press or touch.
 */
#include "shell/IdlePointer.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>

IdlePointer::IdlePointer(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

IdlePointer::~IdlePointer()
{
    show();
}

void IdlePointer::hide()
{
    // Override cursors stack, so a second push would need a second restore.
    if (m_hidden)
        return;
    m_hidden = true;
    QApplication::setOverrideCursor(Qt::BlankCursor);
}

void IdlePointer::show()
{
    if (!m_hidden)
        return;
    m_hidden = false;
    QApplication::restoreOverrideCursor();
}

bool IdlePointer::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        show();
        break;
    default:
        break;
    }
    return false;
}
