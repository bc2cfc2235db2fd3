#include "kiosk/TextFit.h"

#include <QFontMetricsF>

#include <cmath>

namespace textfit {

namespace {

QFont atPixelSize(const QFont &font, int pixelSize)
{
    QFont sized = font;
    sized.setPixelSize(pixelSize);
    return sized;
}

} // namespace

int lineWidth(const QFont &font, const QString &text)
{
    const QFontMetricsF metrics(font);
    // The advance, or the ink where a glyph reaches past it at either end.
    const QRectF ink = metrics.boundingRect(text);
    return int(std::ceil(std::max(metrics.horizontalAdvance(text), ink.right()) - std::min<qreal>(0, ink.left())));
}

Fitted fitToWidth(const QFont &designFont, const QString &text, int width, int smallestPixelSize)
{
    const int designSize = designFont.pixelSize() > 0 ? designFont.pixelSize() : smallestPixelSize;
    if (text.isEmpty() || lineWidth(designFont, text) <= width)
        return {designFont, text};

    // Widths grow with the size: the largest size that fits, by bisection.
    int fits = smallestPixelSize;
    int tooWide = designSize;
    if (lineWidth(atPixelSize(designFont, fits), text) > width) {
        const QFont smallest = atPixelSize(designFont, smallestPixelSize);
        const QFontMetricsF metrics(smallest);
        const qreal room = width - (lineWidth(smallest, text) - metrics.horizontalAdvance(text));
        return {smallest, metrics.elidedText(text, Qt::ElideRight, room)};
    }
    while (tooWide - fits > 1) {
        const int middle = (fits + tooWide) / 2;
        if (lineWidth(atPixelSize(designFont, middle), text) <= width)
            fits = middle;
        else
            tooWide = middle;
    }
    return {atPixelSize(designFont, fits), text};
}

} // namespace textfit
