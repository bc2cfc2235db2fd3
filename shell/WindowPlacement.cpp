#include "shell/WindowPlacement.h"

#include <algorithm>

namespace windowplacement {

QRect fitOnScreen(QSize wanted, QPoint centre, const QRect &available, const QMargins &frame)
{
    const QSize room(available.width() - frame.left() - frame.right(), available.height() - frame.top() - frame.bottom());
    const QSize size = wanted.boundedTo(room).expandedTo(QSize(1, 1));
    QRect client(QPoint(0, 0), size);
    client.moveCenter(centre);
    // The frame's top left corner, kept inside the available area; its top before its bottom,
    // so the title bar is never above the screen.
    const int left = std::max(available.left(), std::min(client.left() - frame.left(),
                                                          available.right() + 1 - size.width() - frame.left() - frame.right()));
    const int top = std::max(available.top(), std::min(client.top() - frame.top(),
                                                        available.bottom() + 1 - size.height() - frame.top() - frame.bottom()));
    client.moveTopLeft(QPoint(left + frame.left(), top + frame.top()));
    return client;
}

} // namespace windowplacement
