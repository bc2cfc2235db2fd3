#pragma once

#include "shell/Fonts.h"

#include <QPoint>
#include <QRect>
#include <QSize>

// The kiosk window as it was designed: every size at 96 dots per inch for a client area of
// 1119 x 722, every font family and size, every pen. Nothing else in the program holds one of
// these numbers; the layout scales them to the window's present size.
namespace kioskdesign {

// A font of the design: its family, character height in pixels, weight.
using Font = fonts::Spec;

inline constexpr const char *Arial = "Arial";
inline constexpr const char *ArialNarrow = "Arial Narrow";
inline constexpr const char *ArabicTransparent = "Arabic Transparent";
inline constexpr const char *Calibri = "Calibri";
inline constexpr const char *Tahoma = "Tahoma";

// The client area the window was drawn for, and the screens it was drawn to fill, lying and
// standing.
inline constexpr QSize Client{1119, 722};
inline constexpr QSize Screen{1366, 768};
inline constexpr QSize ScreenStanding{768, 1366};

// The window's own font (no text of the window is drawn in it).
inline constexpr Font WindowFont{Tahoma, 11, false};

// The strips.
inline constexpr int HeaderHeight = 129;
inline constexpr int FooterHeight = 116;
// The header picture's box, where it is shown at its own size.
inline constexpr QSize Banner{1139, 129};

// The result panel, and what it stacks from its top: the price row, the not-registered line
// (only while shown), the designation. A line added under the designation takes its height
// here and its place in resultColumn (KioskLayout).
inline constexpr QRect Result{82, 162, 924, 457};
inline constexpr int PriceRowHeight = 281;
inline constexpr int NotRegisteredHeight = 57;
inline constexpr int DesignationHeight = 109;
// A weighed item's line under the designation (a scale's weight label): its weight and its price
// per kilogram, as tall as the not-registered line. Where the screen leaves it less room under
// the designation, the designation gives it the rest of its height.
inline constexpr int WeighedLineHeight = 57;

// In the price row.
inline constexpr QRect Frame{8, 71, 910, 207};
inline constexpr int FramePen = 2;
inline constexpr QRect Suffix{769, 130, 135, 93};
inline constexpr QRect PriceBox{29, 82, 718, 185};

// The footer's pieces, by width: the animation and the barcode panel from the left, the
// shop-information button and the footer picture from the right.
inline constexpr int AnimationWidth = 179;
inline constexpr int BarcodePanelWidth = 382;
inline constexpr int FooterPictureWidth = 290;
inline constexpr int ButtonWidth = 157;
inline constexpr QPoint BarcodeFieldAt{6, 24}; // in the barcode panel
inline constexpr int BarcodeFieldWidth = 361;

// The idle prompt's tile (two columns of 500, two rows of 210, 30 apart) and its text.
inline constexpr QSize Tile{2 * 500 + 30, 2 * (210 + 30) - 30}; // 1030 x 450
inline constexpr Font TileFont{Calibri, 64, true};

// The texts.
inline constexpr Font PriceFont{Arial, 160, true};
inline constexpr Font SuffixFont{ArialNarrow, 80, true};
inline constexpr Font NotRegisteredFont{ArabicTransparent, 48, true};
inline constexpr Font DesignationFont{ArabicTransparent, 60, true};
// A long designation shrinks down to half its size before it is cut.
inline constexpr int SmallestDesignationPixels = 30;
// The weighed line, smaller than the designation, fitted the same way.
inline constexpr Font WeighedLineFont{ArabicTransparent, 34, true};
inline constexpr int SmallestWeighedLinePixels = 17;
inline constexpr Font BarcodeFont{Arial, 53, true};
// A code of 50 digits still fits the field whole, where glyphs advance by whole pixels too
// (Qt 5's font engines, Windows' GDI).
inline constexpr int SmallestBarcodePixels = 11;
// Every price is shown whole: a wider one gets a smaller font, down to what 14 characters need.
inline constexpr int SmallestPricePixels = 1;

} // namespace kioskdesign
