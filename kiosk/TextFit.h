#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

#include <optional>

// Fitting one line of text into a box of fixed width (and height): the font shrinks just enough, and only
// below a smallest size does the text lose its end.
namespace textfit {

// How a line takes its box's height. An edited line is set as a line edit sets it: its line box,
// with the line heights of the fonts that stand in for characters its font lacks, must fit. A line
// only shown (the designation) is drawn centred as a label draws it; where its line box is taller
// than the box (Windows measures an Arabic face's line at up to four times its size, from the
// font's Windows ascent and descent) its ink is centred instead, and only the ink must fit.
enum class LineUse { Edited, Shown };

struct Fitted
{
    QFont font;    // the design font, or a smaller pixel size of it
    QString shown; // the text, or its beginning followed by an ellipsis
};

// The direction a line is read in: that of its first letter of a strong direction (a line
// without one reads left to right).
Qt::LayoutDirection baseDirection(const QString &text);

// A line cut to take at most `width` pixels, with an ellipsis at its end for its reader: a line
// read from the right loses its last words (the cut falls between words where the first one
// fits) and is drawn with its ellipsis at the left end; a line read from the left is cut at its
// last character that fits, the ellipsis at its right end.
QString elided(const QFont &font, const QString &text, int width);

// The largest pixel size of the design font, not above its own, at which the text takes at most
// `width` pixels. Sizes go down to `smallestPixelSize`; a text still too wide there is cut at its
// logical end (elided), never at its start.
Fitted fitToWidth(const QFont &designFont, const QString &text, int width, int smallestPixelSize);

// The same in a box of fixed width and height: the line also fits the height, whatever the
// ascent and descent of the fonts that draw it (on Windows an Arabic font's line can be nearly
// twice its size). Below the smallest size the height is no longer kept.
Fitted fitToBox(const QFont &designFont, const QString &text, int width, int height, int smallestPixelSize,
                LineUse use = LineUse::Edited);

// The width a line of text takes in a font, bearings of its outer glyphs included.
int lineWidth(const QFont &font, const QString &text);
// The height a line edit needs to show a line of text in a font whole: its line box, the ascent
// and descent of the fonts that stand in for characters the font lacks included.
int lineHeight(const QFont &font, const QString &text);
// Where a line's glyphs draw, from the left end of its baseline (y grows downwards).
QRectF inkBounds(const QFont &font, const QString &text);
// Where the top of a shown line's box goes in a box of `height` to centre its ink there; none
// while its line box fits the box (it is centred as a label centres it).
std::optional<qreal> shownLineTop(const QFont &font, const QString &text, int height);


} // namespace textfit
