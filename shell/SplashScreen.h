#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <memory>

class QWidget;

// Fills DstBitMap (32 bits per pixel, bytes blue, green, red, alpha) with SrcPngImage
// premultiplied by its alpha: each colour c becomes the integer part of c × (a ÷ 255), the
// quotient rounded to the nearest double and the product formed exactly.
void CreatePremultipliedBitmap(QImage &DstBitMap, const QImage &SrcPngImage);

// One colour value premultiplied by the rule above.
int premultipliedChannel(int colour, int alpha);

// The desktop: the bounding rectangle of all monitors.
QRect desktopRect();

// Where a window of the given size is placed, centred on the desktop (the bounding rectangle of
// all monitors) and kept inside its left and top edges.
QPoint desktopCentredPosition(const QRect &desktop, QSize window);

// A borderless window that shows a picture with per-pixel transparency. The picture is handed to
// the window system once, before the window shows, so it stays on screen while the user-interface
// thread sleeps.
class TSplash
{
public:
    TSplash();
    explicit TSplash(const QImage &Image);
    ~TSplash();
    TSplash(const TSplash &) = delete;
    TSplash &operator=(const TSplash &) = delete;

    const QImage &Image() const { return FImage; }
    // Copies the picture; a splash on show changes only at the next Show.
    void SetImage(const QImage &Image);

    void Show(bool StayOnTop);
    void Close();

    QWidget *form() const { return SplashForm.get(); }

private:
    void ToLayeredWindow();

    std::unique_ptr<QWidget> SplashForm;
    QImage FImage;
};
