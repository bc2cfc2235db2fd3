// Draws the kiosk's own pictures: the splash, the shop-information button, the scanner of the
// idle prompt, the footer's scanning animation and the program's icon.
//   make_artwork OUTPUT_DIRECTORY
#include "GifWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

const QColor KioskBlue(0x27, 0x23, 0x6D);
const QColor ScanRed(0xE5, 0x1C, 0x23);

// Bar widths (in modules) of an EAN-13-like pattern; only the look matters.
const int Bars[] = {1, 1, 1, 3, 2, 1, 1, 2, 2, 2, 1, 2, 2, 1, 1, 4, 1, 1, 3, 2, 1, 1, 1, 1, 1, 1, 1,
                    2, 1, 3, 1, 1, 1, 4, 2, 3, 1, 1, 2, 1, 2, 2, 1, 3, 2, 1, 1, 1, 1, 1};

// The widths alternate bar and gap, starting with a bar. They add up to 79 modules, and the
// pattern is stretched to fill the box: 400 pixels wide gives about 5.06 pixels a module, so bar
// edges can fall between pixels.
void drawBarcode(QPainter &p, const QRectF &box, QColor ink)
{
    int modules = 0;
    for (int w : Bars)
        modules += w;
    const qreal unit = box.width() / modules;
    qreal x = box.left();
    bool bar = true;
    for (int w : Bars) {
        if (bar)
            p.fillRect(QRectF(x, box.top(), w * unit, box.height()), ink);
        x += w * unit;
        bar = !bar;
    }
}

bool save(const QImage &image, const QString &path, const char *format, int quality = -1)
{
    // False comes back for a missing directory as well as for a format Qt has no writer for;
    // quality -1 leaves the choice to Qt.
    if (!image.save(path, format, quality)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// 600 x 400, truecolour with alpha, every pixel opaque, 2835 pixels per metre.
QImage splash()
{
    // A new QImage holds undefined pixels; here the gradient, which covers the whole rectangle, is
    // what initialises them.
    QImage image(600, 400, QImage::Format_ARGB32);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 600, 400);
    bg.setColorAt(0, QColor(0x1B, 0x18, 0x52));
    bg.setColorAt(1, QColor(0x3A, 0x35, 0x9A));
    p.fillRect(image.rect(), bg);

    // A price tag with a barcode and the scanning line.
    QPainterPath tag;
    tag.addRoundedRect(QRectF(60, 90, 200, 220), 24, 24);
    p.fillPath(tag, Qt::white);
    p.setBrush(QColor(0x1B, 0x18, 0x52));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(160, 118), 10, 10);
    drawBarcode(p, QRectF(85, 150, 150, 95), Qt::black);
    p.fillRect(QRectF(75, 196, 170, 4), ScanRed);
    // Qt falls back to another face where a named family is missing, so the lettering depends on
    // the fonts installed where this runs. Sizes are in pixels, which keeps the layout independent
    // of the resolution set above.
    QFont price(QStringLiteral("Liberation Sans"));
    price.setPixelSize(30);
    price.setBold(true);
    p.setFont(price);
    // Text is drawn with the pen, which was switched off for the punched hole; without a new one
    // the price would not show.
    p.setPen(KioskBlue);
    p.drawText(QRectF(60, 250, 200, 50), Qt::AlignCenter, QStringLiteral("0.00 DA"));

    QFont title(QStringLiteral("Liberation Sans"));
    title.setPixelSize(58);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(0xFF, 0xFF, 0x00));
    p.drawText(QRectF(280, 110, 300, 80), Qt::AlignCenter, QStringLiteral("ORVANTE"));
    QFont line(QStringLiteral("Carlito"));
    line.setPixelSize(24);
    p.setFont(line);
    p.setPen(Qt::white);
    p.drawText(QRectF(280, 190, 300, 40), Qt::AlignCenter, QStringLiteral("Vérificateur de prix"));
    QFont arabic(QStringLiteral("Amiri"));
    arabic.setPixelSize(30);
    p.setFont(arabic);
    p.drawText(QRectF(280, 232, 300, 50), Qt::AlignCenter, QStringLiteral(u"جهاز التحقق من الأسعار"));
    // The painter has to let go of the image before its pixels are changed directly.
    p.end();
    // Keep every pixel fully opaque.
    for (int y = 0; y < image.height(); ++y) {
        // ARGB32 is not premultiplied, so setting the alpha byte leaves the colour bytes as they
        // are.
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] |= 0xFF000000u;
    }
    return image;
}

// 100 x 136 with transparency: a shop front with an "i" badge; `factor` times larger for large
// and sharp screens.
QImage shopInfoButton(int factor = 1)
{
    // Only the canvas and the painter's scale depend on the factor; all coordinates below stay in
    // the 100 x 136 design. Factor 4 redraws the shapes and the letter at 400 x 544 instead of
    // enlarging pixels, so edges stay sharp.
    QImage image(100 * factor, 136 * factor, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    if (factor != 1)
        p.scale(factor, factor);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(KioskBlue);
    p.drawRoundedRect(QRectF(10, 40, 80, 80), 10, 10);
    // Awning.
    for (int i = 0; i < 4; ++i) {
        // Stripes go red, white, red, white from x = 6 to 94, overhanging the wall (10 to 90) by 4
        // on both sides and covering its rounded top corners.
        p.setBrush(i % 2 ? Qt::white : ScanRed);
        p.drawRect(QRectF(6 + i * 22, 28, 22, 18));
    }
    p.setBrush(Qt::white);
    p.drawRect(QRectF(24, 70, 22, 50));
    p.drawRect(QRectF(54, 62, 26, 22));
    // Badge.
    p.setBrush(QColor(0x34, 0x82, 0x0F));
    // Centre and radius give the square from (54, 2) to (94, 42), the same one the letter is
    // centred in below; move both together.
    p.drawEllipse(QPointF(74, 22), 20, 20);
    QFont f(QStringLiteral("Liberation Serif"));
    f.setPixelSize(30);
    f.setBold(true);
    f.setItalic(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(54, 2, 40, 40), Qt::AlignCenter, QStringLiteral("i"));
    return image;
}

// 237 x 300 on white: a desktop barcode scanner with its red light on; `factor` times larger for
// large and sharp screens.
QImage scanner(int factor = 1)
{
    // No alpha channel is needed: the picture is saved as JPEG, which has no transparency, hence
    // the white fill.
    QImage image(237 * factor, 300 * factor, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    if (factor != 1)
        p.scale(factor, factor);
    p.setRenderHint(QPainter::Antialiasing);
    // Light fan on the counter.
    QPainterPath beam;
    // The beam is painted first so that the stand and head cover its tip: the apex at y = 128 lies
    // behind the head, which reaches down to 132.
    beam.moveTo(118, 128);
    beam.lineTo(40, 280);
    beam.lineTo(196, 280);
    beam.closeSubpath();
    QLinearGradient glow(0, 128, 0, 280);
    glow.setColorAt(0, QColor(255, 40, 40, 170));
    glow.setColorAt(1, QColor(255, 40, 40, 30));
    p.fillPath(beam, glow);
    p.fillRect(QRectF(40, 276, 156, 4), ScanRed);
    // Stand and head.
    QLinearGradient body(60, 0, 180, 0);
    body.setColorAt(0, QColor(0x22, 0x22, 0x28));
    body.setColorAt(0.5, QColor(0x55, 0x55, 0x60));
    body.setColorAt(1, QColor(0x1A, 0x1A, 0x20));
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(96, 120, 46, 120), 12, 12);
    p.drawRoundedRect(QRectF(58, 228, 122, 34), 14, 14);
    QPainterPath head;
    head.addRoundedRect(QRectF(56, 24, 126, 108), 40, 40);
    p.fillPath(head, body);
    // Window with the red light.
    QRadialGradient light(QPointF(118, 104), 40);
    light.setColorAt(0, QColor(255, 90, 90));
    light.setColorAt(1, QColor(170, 0, 0));
    p.setBrush(light);
    p.drawRoundedRect(QRectF(78, 86, 82, 36), 14, 14);
    p.setBrush(QColor(0x34, 0x82, 0x0F));
    p.drawEllipse(QPointF(118, 52), 6, 6);
    return image;
}

// 498 x 498, 59 frames: a barcode crossed by a red scanning line, going down and back.
bool scanningAnimation(const QString &path)
{
    const int size = 498;
    const int frames = 59;
    // These are the four colours drawn below. Antialiasing is left off, so no blended shades arise
    // that would have to be mapped to a neighbour; a new colour in the drawing needs an entry
    // here.
    GifWriter gif(size, size, {qRgb(255, 255, 255), qRgb(0, 0, 0), ScanRed.rgb(), qRgb(255, 170, 170)});
    for (int i = 0; i < frames; ++i) {
        QImage frame(size, size, QImage::Format_RGB32);
        frame.fill(Qt::white);
        QPainter p(&frame);
        drawBarcode(p, QRectF(49, 99, 400, 300), Qt::black);
        const double phase = double(i) / frames;
        // A triangle wave: t rises from 0 and falls back. Frame 0 puts the line at y = 79, frames
        // 29 and 30 at 413, and frame 58 at 90, the same as frame 1, so the loop restarts without
        // a jump or a doubled frame.
        const double t = phase < 0.5 ? phase * 2 : 2 - phase * 2;
        const int y = int(79 + t * 340);
        // Three 6-pixel bands touch without overlapping: pink from y - 9, red from y - 3, pink
        // from y + 3.
        p.fillRect(QRect(19, y - 9, 460, 6), QColor(255, 170, 170));
        p.fillRect(QRect(19, y + 3, 460, 6), QColor(255, 170, 170));
        p.fillRect(QRect(19, y - 3, 460, 6), ScanRed);
        p.end();
        // 59 frames of 4/100 s make one pass down and back last 2.36 s.
        gif.addFrame(frame, 4);
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(gif.finish());
    // Closing flushes the data, so the reader below sees the whole file.
    f.close();
    // Read it back: a broken encoder must not slip into the build.
    QImageReader reader(path);
    // The frames are counted, but only the first is decoded. An unreadable file yields a null
    // image of size 0 x 0 and fails the comparison.
    return reader.imageCount() == frames && reader.read().size() == QSize(size, size);
}

// The program's icon: a barcode under a red scan line on the kiosk's blue, square.
QImage appIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(KioskBlue);
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.16, s * 0.16);
    const QRectF code(s * 0.18, s * 0.24, s * 0.64, s * 0.52);
    p.fillRect(code.adjusted(-s * 0.05, -s * 0.05, s * 0.05, s * 0.05), Qt::white);
    // At size 16 a module is only about 0.13 pixel wide, so antialiasing blends the bars into a
    // tint.
    drawBarcode(p, code, KioskBlue);
    // The line keeps at least one pixel: 6 % of 16 would be 0.96.
    p.fillRect(QRectF(s * 0.08, s * 0.48, s * 0.84, std::max(1.0, s * 0.06)), ScanRed);
    return image;
}

// An icon file of PNG pictures, one per size (what Windows reads since Vista).
bool saveIcon(const QString &path, const QList<int> &sizes)
{
    QByteArray header, pictures;
    // The format stores numbers low byte first, whatever the byte order of the machine; put32
    // writes the low half before the high one.
    auto put16 = [](QByteArray &b, int v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    auto put32 = [&](QByteArray &b, int v) { put16(b, v & 0xFFFF); put16(b, (v >> 16) & 0xFFFF); };
    put16(header, 0);
    put16(header, 1); // an icon
    put16(header, int(sizes.size()));
    // Pictures start after the 6-byte header and one 16-byte entry per size: 102 for six sizes.
    const int firstOffset = 6 + 16 * int(sizes.size());
    for (int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        appIcon(size).save(&buffer, "PNG");
        // Width and height have one byte each, in which 0 stands for 256.
        header.append(char(size >= 256 ? 0 : size)).append(char(size >= 256 ? 0 : size));
        header.append(char(0)).append(char(0)); // no palette, reserved
        put16(header, 1);  // planes
        put16(header, 32); // bits per pixel
        put32(header, int(png.size()));
        // The offset counts from the start of the file and must be taken before this picture is
        // appended, while pictures still holds just the earlier ones.
        put32(header, firstOffset + int(pictures.size()));
        pictures += png;
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(header + pictures) != header.size() + pictures.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the application object exists; the offscreen platform lets fonts and
    // painting work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application is made, because Qt removes the options it recognises from
    // argc.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_artwork OUTPUT_DIRECTORY\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // The result is not looked at: a directory that cannot be made shows up as the first save
    // failing.
    QDir().mkpath(out.path());
    // The chain stops at the first failure, leaving the files already written in place and the
    // later ones untouched.
    bool ok = save(splash(), out.filePath(QStringLiteral("LOGO.png")), "PNG")
        && save(shopInfoButton(), out.filePath(QStringLiteral("shopinfo-button.png")), "PNG")
        && save(scanner(), out.filePath(QStringLiteral("scanner.jpg")), "JPEG", 85)
        && save(shopInfoButton(4), out.filePath(QStringLiteral("shopinfo-button-large.png")), "PNG")
        && save(scanner(4), out.filePath(QStringLiteral("scanner-large.jpg")), "JPEG", 90)
        && scanningAnimation(out.filePath(QStringLiteral("scanning.gif")))
        && saveIcon(out.filePath(QStringLiteral("quelvane.ico")), {16, 24, 32, 48, 64, 256});
    // A failed animation prints nothing of its own, so this may be the only message.
    if (!ok)
        std::fprintf(stderr, "make_artwork failed\n");
    return ok ? 0 : 1;
}
