#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// Where a window goes on a screen that may be smaller than the window wants to be.
namespace windowplacement {

// The client area of a window that wants `wanted` (its frame adds `frame`), centred on `centre`,
// shrunk to the screen's available area and moved inside it, frame included.
QRect fitOnScreen(QSize wanted, QPoint centre, const QRect &available, const QMargins &frame);

} // namespace windowplacement
