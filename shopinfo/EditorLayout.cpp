#include "shopinfo/EditorLayout.h"

#include <algorithm>

namespace editorlayout {

Placement place(QSize page, QPoint centre, const QRect &available, const QMargins &frame, int scrollBarExtent)
{
    Placement p;
    const QSize room(std::max(1, available.width() - frame.left() - frame.right()),
                     std::max(1, available.height() - frame.top() - frame.bottom()));
    // A bar along one side takes room from the other: two rounds settle both.
    for (int round = 0; round < 2; ++round) {
        p.horizontalBar = room.width() < page.width() + (p.verticalBar ? scrollBarExtent : 0);
        p.verticalBar = room.height() < page.height() + (p.horizontalBar ? scrollBarExtent : 0);
    }
    const QSize wanted(page.width() + (p.verticalBar ? scrollBarExtent : 0),
                       page.height() + (p.horizontalBar ? scrollBarExtent : 0));
    const QSize size = wanted.boundedTo(room);
    QRect client(QPoint(0, 0), size);
    client.moveCenter(centre);
    // The frame's top left corner inside the available area; its top before its bottom, so the
    // title bar is never above the screen.
    const int left = std::max(available.left(), std::min(client.left() - frame.left(),
                                                          available.right() + 1 - size.width() - frame.left() - frame.right()));
    const int top = std::max(available.top(), std::min(client.top() - frame.top(),
                                                        available.bottom() + 1 - size.height() - frame.top() - frame.bottom()));
    client.moveTopLeft(QPoint(left + frame.left(), top + frame.top()));
    p.client = client;
    return p;
}

QMargins expectedFrame(const QMargins &besideIt)
{
    if (!besideIt.isNull())
        return besideIt;
    // The design's own: 526 x 587 around a page of 510 x 548.
    return QMargins(8, 31, 8, 8);
}

} // namespace editorlayout
