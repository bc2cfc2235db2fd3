#pragma once

#include "shell/Fonts.h"

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

// The shop information editor as it was designed, at 96 dots per inch: its page, where every
// control lies on it, its fonts and borders. Nothing else in the program holds one of these
// numbers.
namespace editordesign {

// The page (the window's client area) and the whole window, frame included.
inline constexpr QSize Page{510, 548};
inline constexpr QSize Window{526, 587};

inline constexpr const char *Calibri = "Calibri";
inline constexpr fonts::Spec WindowFont{Calibri, 21, false};
inline constexpr fonts::Spec LabelFont{Calibri, 16, true};
inline constexpr fonts::Spec EditorFont{Calibri, 15, true};
inline constexpr fonts::Spec ButtonFont{Calibri, 19, true};

// The labels above their editors.
inline constexpr QRect Label4Rect{434, 10, 61, 19};  // the shop's name
inline constexpr QRect Label5Rect{404, 60, 91, 19};  // additional information
inline constexpr QRect Label6Rect{457, 128, 38, 19}; // address
inline constexpr QRect Label7Rect{454, 177, 41, 19}; // phone
inline constexpr QRect Label3Rect{417, 227, 78, 19}; // top banner
inline constexpr QRect Label8Rect{429, 342, 66, 19}; // logo
inline constexpr QRect Label10Rect{269, 342, 84, 19}; // bottom picture

// One-line editors: their top left corner and width; the height is their font's.
struct Line
{
    QPoint at;
    int width;
};
inline constexpr Line cxDBTextEdit1Line{{16, 30}, 478};
inline constexpr QRect cxDBTextEdit2Rect{16, 81, 478, 45};
inline constexpr Line cxDBTextEdit4Line{{16, 150}, 478};
inline constexpr Line cxDBTextEdit6Line{{16, 197}, 478};

// The picture boxes, their borders, and the sizes their pictures are made (width x height).
enum class Border { Single, Default };
inline constexpr QRect cxDBImage1Rect{16, 250, 478, 88};
inline constexpr Border cxDBImage1Border = Border::Single;
inline constexpr QSize cxDBImage1Picture{680, 129};
inline constexpr QRect cxDBImage3Rect{15, 363, 338, 110};
inline constexpr Border cxDBImage3Border = Border::Single;
inline constexpr QSize cxDBImage3Picture{269, 116};
inline constexpr QRect cxDBImage2Rect{384, 363, 110, 110};
inline constexpr Border cxDBImage2Border = Border::Default;
inline constexpr QSize cxDBImage2Picture{50, 50};

// The top banner's and the bottom picture's zoom track bar: up to the picture's own size; the
// bottom picture's with its hint.
inline constexpr int cxDBImage1MaxZoom = 100;
inline constexpr int cxDBImage3MaxZoom = 100;
inline constexpr bool cxDBImage3Hints = true;

inline constexpr QRect cxButton1Rect{160, 492, 193, 42};

} // namespace editordesign

// Where the editor goes on a screen, which may be smaller than the editor.
namespace editorlayout {

struct Placement
{
    QRect client;        // the window's client area, in the screen's coordinates
    bool horizontalBar = false; // the page scrolls sideways
    bool verticalBar = false;   // the page scrolls up and down
};

// The window, frame included, inside the available area, centred on `centre` as far as the
// area lets it; the client area as large as the page (and the scroll bars it needs), never
// larger; a scroll bar only where the page does not fit.
Placement place(QSize page, QPoint centre, const QRect &available, const QMargins &frame, int scrollBarExtent);

// A frame's margins where the window manager has not told them yet: those of a framed window
// beside it when it has any, else an ordinary title bar and borders.
QMargins expectedFrame(const QMargins &besideIt);

} // namespace editorlayout
