#include "kiosk/TextFit.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QTextLayout>

#include <climits>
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

int lineHeight(const QFont &font, const QString &text)
{
    // As a line edit lays its text out: the fonts that draw its characters in their stead
    // (an Arabic one behind a Latin design font) bring their own ascent and descent. The edit
    // centres the taller of its font's line and the text's, then raises the text by what the
    // stand-in fonts' ascent adds (its font's baseline kept): room for that above and below.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(INT_MAX / 4);
    layout.endLayout();
    const QFontMetrics metrics(font);
    const int centred = std::max(metrics.height(), int(std::ceil(layout.boundingRect().height())));
    const int raised = line.isValid() ? std::max(0, int(std::ceil(line.ascent())) - metrics.ascent()) : 0;
    return centred + 2 * raised;
}

QRectF inkBounds(const QFont &font, const QString &text)
{
    // A path of the glyphs, stand-in fonts and right-to-left runs as drawing lays them out.
    QPainterPath path;
    path.addText(QPointF(0, 0), font, text);
    return path.boundingRect();
}

namespace {

// The line box of a text laid out on one line: its ascent and descent, as a painter centres it.
struct LineBox
{
    qreal ascent = 0;
    qreal descent = 0;
};

LineBox lineBox(const QFont &font, const QString &text)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return {};
    }
    line.setLineWidth(INT_MAX / 4);
    layout.endLayout();
    return {line.ascent(), line.descent()};
}

// Antialiased edges reach half a pixel past the outline on either side,
constexpr qreal InkEdge = 2; // and hinting may move an edge by a pixel

bool inkFitsHeight(const QFont &font, const QString &text, int height)
{
    return inkBounds(font, text).height() + 2 * InkEdge <= height;
}

} // namespace

std::optional<qreal> shownLineTop(const QFont &font, const QString &text, int height)
{
    if (text.isEmpty() || lineHeight(font, text) <= height)
        return std::nullopt;
    const LineBox box = lineBox(font, text);
    const QRectF ink = inkBounds(font, text);
    const qreal baseline = std::round((height - ink.height()) / 2 - ink.top());
    return baseline - box.ascent;
}

Qt::LayoutDirection baseDirection(const QString &text)
{
    return text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

QString elided(const QFont &font, const QString &text, int width)
{
    if (lineWidth(font, text) <= width)
        return text;
    const QString ellipsis(QChar(0x2026));
    if (baseDirection(text) == Qt::RightToLeft) {
        // Between words: the longest run of whole words from the start that fits with the ellipsis.
        QString best;
        for (qsizetype at = text.indexOf(u' '); at > 0; at = text.indexOf(u' ', at + 1)) {
            const QString words = text.left(at).trimmed();
            if (words.isEmpty())
                continue;
            if (lineWidth(font, words + ellipsis) > width)
                break;
            best = words;
        }
        if (!best.isEmpty())
            return best + ellipsis;
    }
    // Within a word (a first word wider than the box, or a left-to-right line).
    const QFontMetricsF metrics(font);
    const qreal room = width - (lineWidth(font, text) - metrics.horizontalAdvance(text));
    return metrics.elidedText(text, Qt::ElideRight, room);
}

Fitted fitToWidth(const QFont &designFont, const QString &text, int width, int smallestPixelSize)
{
    return fitToBox(designFont, text, width, INT_MAX, smallestPixelSize);
}

Fitted fitToBox(const QFont &designFont, const QString &text, int width, int height, int smallestPixelSize,
                LineUse use)
{
    const int designSize = designFont.pixelSize() > 0 ? designFont.pixelSize() : smallestPixelSize;
    const auto fitsHeight = [&text, height, use](const QFont &font) {
        return height == INT_MAX || lineHeight(font, text) <= height
            || (use == LineUse::Shown && inkFitsHeight(font, text, height));
    };
    const auto fits = [&text, width, &fitsHeight](const QFont &font) {
        return lineWidth(font, text) <= width && fitsHeight(font);
    };
    if (text.isEmpty() || fits(designFont))
        return {designFont, text};

    // Widths and heights grow with the size: the largest size that fits, by bisection.
    int fitting = smallestPixelSize;
    int tooLarge = designSize;
    if (lineWidth(atPixelSize(designFont, fitting), text) > width) {
        const QFont smallest = atPixelSize(designFont, smallestPixelSize);
        return {smallest, elided(smallest, text, width)};
    }
    while (tooLarge - fitting > 1) {
        const int middle = (fitting + tooLarge) / 2;
        if (fits(atPixelSize(designFont, middle)))
            fitting = middle;
        else
            tooLarge = middle;
    }
    return {atPixelSize(designFont, fitting), text};
}

} // namespace textfit
