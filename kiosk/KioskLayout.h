#pragma once

#include "kiosk/KioskDesign.h"

#include <QRect>
#include <QSize>

// Where every piece of the kiosk window goes on a client area of any size. The design is drawn
// for a 1366 x 768 screen at 96 dots per inch; on it (full screen or maximised) every size is the
// design's own. A smaller screen shrinks the whole design, as one picture, until the price, the
// designation and the not-registered line lie whole between the header and the footer and the
// footer's pieces lie side by side; a larger one grows it with the screen. What is left over
// keeps the design's colours: the window's blue, the strips' white.
namespace kiosklayout {

// The screens the design was drawn for, lying and standing.
inline constexpr QSize DesignScreen = kioskdesign::Screen;
inline constexpr QSize DesignScreenStanding = kioskdesign::ScreenStanding;

// The one factor every size of the window is multiplied by on a client area of this size.
double scaleFor(QSize client);

// A design size at a scale: rounded to the nearest pixel, at least 1 where the design has any.
int scaled(int designPixels, double scale);

// The restored window's client area on a screen whose available area is this large: the
// design's, never larger than the screen (its frame included).
QSize restoredClient(QSize available);

struct Layout
{
    double scale = 1;
    // The idle tile's own factor: never above the window's, and small enough for the tile to
    // lie whole in the idle panel.
    double tileScale = 1;

    // In the window.
    QRect header;  // the white strip at the top
    QRect footer;  // the white strip at the bottom
    QRect idle;    // the idle panel, between the strips
    QRect result;  // the result panel, centred as the design centres it, kept between the strips

    // The footer's pieces, widths; the animation and the barcode panel from the left, the
    // shop-information button and the footer picture from the right.
    int animationWidth = 0;
    int barcodePanelWidth = 0;
    int footerPictureWidth = 0;
    int buttonWidth = 0;
    QPoint barcodeFieldAt; // in the barcode panel
    int barcodeFieldWidth = 0;

    // In the result panel, stacked from its top in this order; a hidden line takes no room.
    // A line under the designation comes last, with its height here.
    int priceRowHeight = 0;
    int notRegisteredHeight = 0;
    int designationHeight = 0;
    // A weighed item's line under the designation, and the designation's height while it shows:
    // less than its own where the screen leaves the line no room of its own down to the footer.
    int weighedLineHeight = 0;
    int weighedDesignationHeight = 0;
    // In the price row.
    QRect frame;     // the rounded frame around the price
    int framePen = 0;
    QRect suffix;    // ".DA"
    QRect priceBox;

    // Fonts, their sizes in pixels at this scale.
    fonts::Spec windowFont = kioskdesign::WindowFont;
    fonts::Spec priceFont = kioskdesign::PriceFont;
    int smallestPriceFont = kioskdesign::SmallestPricePixels;
    fonts::Spec suffixFont = kioskdesign::SuffixFont;
    fonts::Spec notRegisteredFont = kioskdesign::NotRegisteredFont;
    fonts::Spec designationFont = kioskdesign::DesignationFont;
    int smallestDesignationFont = 0;
    fonts::Spec weighedLineFont = kioskdesign::WeighedLineFont;
    int smallestWeighedLineFont = 0;
    fonts::Spec barcodeFont = kioskdesign::BarcodeFont;
    int smallestBarcodeFont = 0;

    // The header picture's box, where it is shown at its own size.
    QSize banner;
    // The shop-information button's box.
    QSize buttonBox;

    // The part of the result panel that is ever drawn on: from the price frame's top to the
    // designation's bottom (the not-registered line is shown only with an empty designation).
    QRect drawnPart() const;
};

Layout layoutFor(QSize client);

} // namespace kiosklayout
