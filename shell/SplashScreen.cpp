#include "shell/SplashScreen.h"

#include "shell/platform/Platform.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <cmath>

int premultipliedChannel(int colour, int alpha)
{
    // f = a / 255 as the nearest double, f = m × 2^(e − 53) with m a 53-bit integer. The exact
    // product c × f is then (c × m) / 2^(53 − e), whose integer part a shift gives exactly.
    const double f = double(alpha) / 255.0;
    int e = 0;
    const double fraction = std::frexp(f, &e);
    const auto m = static_cast<quint64>(std::ldexp(fraction, 53));
    const int shift = 53 - e;
    return shift >= 64 ? 0 : int((quint64(colour) * m) >> shift);
}

void CreatePremultipliedBitmap(QImage &DstBitMap, const QImage &SrcPngImage)
{
    const QImage source = SrcPngImage.convertToFormat(QImage::Format_ARGB32);
    DstBitMap = QImage(source.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < source.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        auto *out = reinterpret_cast<QRgb *>(DstBitMap.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const int a = qAlpha(in[x]);
            out[x] = qRgba(premultipliedChannel(qRed(in[x]), a), premultipliedChannel(qGreen(in[x]), a),
                           premultipliedChannel(qBlue(in[x]), a), a);
        }
    }
}

QPoint desktopCentredPosition(const QRect &desktop, QSize window)
{
    const int left = desktop.left() + desktop.width() / 2 - window.width() / 2;
    const int top = desktop.top() + desktop.height() / 2 - window.height() / 2;
    return {std::max(left, desktop.left()), std::max(top, desktop.top())};
}

namespace {

// The splash window: paints its premultiplied picture as it is, should the toolkit ever paint.
class SplashWindow : public QWidget
{
public:
    SplashWindow() : QWidget(nullptr) {}
    QImage layered;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, layered);
    }
};

} // namespace

QRect desktopRect()
{
    QRect desktop;
    for (QScreen *screen : QGuiApplication::screens())
        desktop = desktop.united(screen->geometry());
    return desktop;
}

TSplash::TSplash() : SplashForm(std::make_unique<SplashWindow>())
{
}

TSplash::TSplash(const QImage &Image) : TSplash()
{
    SetImage(Image);
}

TSplash::~TSplash()
{
    SplashForm.reset();
    FImage = QImage();
}

void TSplash::SetImage(const QImage &Image)
{
    FImage = Image.copy();
}

void TSplash::Show(bool StayOnTop)
{
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (StayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    else
        flags |= SplashForm->windowFlags() & Qt::WindowStaysOnTopHint;
    SplashForm->setWindowFlags(flags);
    SplashForm->setAttribute(Qt::WA_TranslucentBackground);
    SplashForm->setFixedSize(FImage.size());
    SplashForm->move(desktopCentredPosition(desktopRect(), FImage.size()));
    SplashForm->show();
    SplashForm->raise();
    // Its picture once it is on screen: a layered window given its picture while still hidden
    // stays empty under Wine, and on Windows it does no harm.
    ToLayeredWindow();
}

void TSplash::Close()
{
    SplashForm->hide();
}

void TSplash::ToLayeredWindow()
{
    QImage bitmap;
    CreatePremultipliedBitmap(bitmap, FImage);
    static_cast<SplashWindow *>(SplashForm.get())->layered = bitmap;
    SplashForm->winId(); // the native window exists from here on
    platform::showLayered(*SplashForm, bitmap);
}
