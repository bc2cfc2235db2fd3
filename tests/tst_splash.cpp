/*
 * Tests a splash window and the arithmetic behind its picture, from single channel values up to
 * pixels on a real screen. The first tests pin the premultiplying rule and the bytes of a bitmap
 * built from it, then come the centring of the window and the compiled-in PNG that the window
 * tests show. The last test needs a second process, so the executable has two modes: main either
 * runs the tests or, started by that test with --grab-screen, saves one picture of the screen and
 * exits.
 */
#include "shell/SplashScreen.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QtEndian>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <cmath>

namespace {

// Whether the double nearest to a / 255 lies below a / 255, decided exactly.
bool nearestDoubleBelow(int a)
{
    // frexp splits the quotient into fraction × 2^e with the fraction in [0.5, 1), so fraction ×
    // 2^53 is a whole number and m loses nothing. The double is then m × 2^(e - 53), and
    // multiplying both sides of "double < a / 255" by 255 × 2^(53 - e) leaves a comparison of
    // integers, free of rounding. For a = 255 the quotient is exactly 1: e = 1, m = 2^52, both
    // sides are equal and the answer is false.
    int e = 0;
    const double fraction = std::frexp(a / 255.0, &e);
    __extension__ using Wide = unsigned __int128; // GCC's and Clang's, for an exact product
    const auto m = static_cast<Wide>(std::ldexp(fraction, 53));
    return m * 255 < (static_cast<Wide>(a) << (53 - e));
}

// A resource that cannot be read gives a null image, not an error; showsAndCloses catches that by
// comparing the size.
QImage logo()
{
    QImage image(QStringLiteral(":/app/LOGO.png"));
    return image;
}

} // namespace

class TestSplash : public QObject
{
    Q_OBJECT

private slots:
    void premultipliesByTheRule_data()
    {
        QTest::addColumn<int>("colour");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<int>("result");
        // 255 × 128 / 255 is exactly 128, but the double nearest to 128 / 255 lies below it, so
        // the result drops to 127. The same happens to 85 at 3 and 255 at 1, which fall from 1 to
        // 0, while 254 / 255 is not rounded down and 255 at 254 stays 254.
        QTest::newRow("255 at 128") << 255 << 128 << 127;
        QTest::newRow("85 at 3") << 85 << 3 << 0;
        QTest::newRow("100 at 200") << 100 << 200 << 78;
        QTest::newRow("alpha 0") << 200 << 0 << 0;
        QTest::newRow("alpha 255") << 200 << 255 << 200;
        QTest::newRow("255 at 1") << 255 << 1 << 0;
        QTest::newRow("255 at 254") << 255 << 254 << 254;
    }

    void premultipliesByTheRule()
    {
        QFETCH(int, colour);
        QFETCH(int, alpha);
        QFETCH(int, result);
        QCOMPARE(premultipliedChannel(colour, alpha), result);
    }

    // Every (colour, alpha) pair: c × a div 255, one less where c × a is a non-zero multiple of
    // 255 and the double nearest to a ÷ 255 lies below it.
    void premultipliesEveryPair()
    {
        int below = 0;
        for (int a = 1; a <= 254; ++a)
            below += nearestDoubleBelow(a) ? 1 : 0;
        // Pins the helper before the sweep below relies on it: one that gave the same answer for
        // all alphas would count 0 or 254 here.
        QCOMPARE(below, 143);
        for (int a = 1; a <= 32; ++a)
            QVERIFY(nearestDoubleBelow(a));
        QVERIFY(nearestDoubleBelow(128));

        int naiveWrong = 0;
        for (int a = 0; a <= 255; ++a) {
            for (int c = 0; c <= 255; ++c) {
                int expected = c * a / 255;
                // Zero is a multiple of 255 too, so without the first condition colour 0 at alpha
                // 1 would be expected to give -1.
                if (c * a != 0 && (c * a) % 255 == 0 && nearestDoubleBelow(a))
                    --expected;
                if (premultipliedChannel(c, a) != expected)
                    QFAIL(qPrintable(QStringLiteral("colour %1 alpha %2: %3, expected %4").arg(c).arg(a).arg(premultipliedChannel(c, a)).arg(expected)));
                // Shows that the sweep can tell the rule from the obvious formula. For colour 255
                // at alpha 128 the product is rounded a second time, back up to 128, where the
                // rule gives 127.
                naiveWrong += int(double(c) * (a / 255.0)) != expected ? 1 : 0;
            }
        }
        QVERIFY(naiveWrong > 0); // a plain double product gets some of them wrong
    }

    void fillsTheBitmap()
    {
        QImage source(3, 1, QImage::Format_ARGB32);
        source.setPixel(0, 0, qRgba(255, 100, 85, 128));
        source.setPixel(1, 0, qRgba(10, 20, 30, 0));
        source.setPixel(2, 0, qRgba(10, 20, 30, 255));
        QImage bitmap;
        CreatePremultipliedBitmap(bitmap, source);
        QCOMPARE(bitmap.size(), QSize(3, 1));
        // With alpha 128 the first pixel becomes 85 × 128 / 255 = 42 (2A), 100 × 128 / 255 = 50
        // (32) and 127 (7F). Alpha 0 clears the colours as well, and alpha 255 leaves them as they
        // were. The length 12 is passed because the expected bytes contain zeros, which would
        // otherwise end the string.
        const auto *bytes = bitmap.constScanLine(0);
        // Blue, green, red, alpha.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes), 12),
                 QByteArray("\x2A\x32\x7F\x80" "\x00\x00\x00\x00" "\x1E\x14\x0A\xFF", 12));
    }

    void centresOnTheDesktop_data()
    {
        QTest::addColumn<QRect>("desktop");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("position");
        QTest::newRow("one monitor") << QRect(0, 0, 1920, 1080) << QSize(600, 400) << QPoint(660, 340);
        QTest::newRow("two monitors side by side") << QRect(0, 0, 3840, 1080) << QSize(600, 400) << QPoint(1620, 340);
        // The desktop's own origin counts: -1920 + (3840 - 600) / 2 = -300, a valid negative
        // position.
        QTest::newRow("second monitor on the left") << QRect(-1920, 0, 3840, 1080) << QSize(600, 400) << QPoint(-300, 340);
        QTest::newRow("monitors of two heights") << QRect(0, 0, 3200, 1200) << QSize(600, 400) << QPoint(1300, 400);
        // Plain centring would give (500 - 600) / 2 = -50 on both axes; the expected position
        // keeps the top left corner on the desktop instead.
        QTest::newRow("larger than the desktop") << QRect(0, 0, 500, 300) << QSize(600, 400) << QPoint(0, 0);
    }

    void centresOnTheDesktop()
    {
        QFETCH(QRect, desktop);
        QFETCH(QSize, window);
        QFETCH(QPoint, position);
        QCOMPARE(desktopCentredPosition(desktop, window), position);
    }

    // The compiled-in "LOGO": 600 x 400, 8-bit truecolour with alpha, not interlaced, 2835 pixels
    // per metre, no gamma chunk, every pixel opaque.
    void carriesTheLogo()
    {
        QFile file(QStringLiteral(":/app/LOGO.png"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray png = file.readAll();
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        QByteArray ihdr, phys;
        bool gamma = false;
        // Walks the chunks from just after the 8-byte signature. Each has a big-endian length, a
        // 4-byte type, the data and a 4-byte checksum, and the length counts the data alone, hence
        // the step of 12 + length. The loop condition keeps the length and type reads inside the
        // file. A chunk that is absent leaves its array empty, so the comparisons below fail.
        for (qsizetype at = 8; at + 8 <= png.size();) {
            const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
            const QByteArray type = png.mid(at + 4, 4);
            if (type == "IHDR")
                ihdr = png.mid(at + 8, length);
            else if (type == "pHYs")
                phys = png.mid(at + 8, length);
            else if (type == "gAMA")
                gamma = true;
            at += 12 + length;
        }
        QCOMPARE(ihdr.toHex(), QByteArray("00000258" "00000190" "08" "06" "00" "00" "00"));
        QCOMPARE(phys.toHex(), QByteArray("00000b13" "00000b13" "01"));
        QVERIFY(!gamma);
        const QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) != 255)
                    QFAIL("a pixel is not opaque");
    }

    void showsAndCloses()
    {
        const QImage picture = logo();
        QCOMPARE(picture.size(), QSize(600, 400));
        QImage given = picture;
        TSplash splash(given);
        given.fill(Qt::black); // the caller's copy is its own
        QCOMPARE(splash.Image().pixel(300, 200), picture.pixel(300, 200));

        splash.Show(false);
        // The pointer is fetched once and used again after Close and the second Show, so the test
        // relies on Close hiding the widget without destroying it, and on Show changing the flags
        // of that same widget.
        QWidget *form = splash.form();
        QVERIFY(form->isVisible());
        QCOMPARE(form->size(), QSize(600, 400));
        QVERIFY(form->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!(form->windowFlags() & Qt::WindowStaysOnTopHint));
        QCOMPARE(form->pos(), desktopCentredPosition(desktopRect(), QSize(600, 400)));

        splash.Close();
        QVERIFY(!form->isVisible());
        splash.Show(true);
        QVERIFY(form->isVisible());
        QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);
        splash.Close();
    }

    // On a real X server the picture stays on screen while this thread sleeps without handling
    // a single event: another process photographs the screen meanwhile.
    void staysDrawnWhileTheThreadSleeps()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a real X server");
        QTemporaryDir dir;
        const QString shot = dir.filePath(QStringLiteral("screen.png"));
        TSplash splash(logo());
        splash.Show(true);
        QProcess grabber;
        // The child waits 800 ms before its grab while this thread sleeps for 2000 ms, which
        // leaves about 1200 ms for the child to start and take the picture before this thread
        // wakes.
        grabber.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--grab-screen"), shot, QStringLiteral("800")});
        QVERIFY(grabber.waitForStarted());
        QThread::msleep(2000);
        QVERIFY(grabber.waitForFinished(10000));
        const QImage screen(shot);
        QVERIFY(!screen.isNull());
        const QRect where(splash.form()->pos(), QSize(600, 400));
        // Both pictures are brought to RGB32 so that alpha plays no part in comparing pixels.
        // Sampling each seventh column and row still checks 86 × 58 = 4988 points.
        const QImage seen = screen.copy(where).convertToFormat(QImage::Format_RGB32);
        const QImage expected = logo().convertToFormat(QImage::Format_RGB32);
        int different = 0;
        for (int y = 0; y < 400; y += 7)
            for (int x = 0; x < 600; x += 7)
                different += seen.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
        QCOMPARE(different, 0);
        const QString docs = qEnvironmentVariable("QUELVANE_SCREENSHOT_DIR");
        if (!docs.isEmpty())
            screen.copy(where.adjusted(-40, -40, 40, 40)).save(QDir(docs).filePath(QStringLiteral("splash.png")));
        splash.Close();
    }
};

int main(int argc, char **argv)
{
    // Helper mode: photograph the whole screen after a delay.
    if (argc == 4 && QByteArray(argv[1]) == "--grab-screen") {
        // This branch comes before qExec, which would reject --grab-screen as an unknown option.
        // The application object has to exist before the primary screen can be asked for, and the
        // exit code is 0 only when the picture was saved.
        QApplication app(argc, argv);
        QThread::msleep(QByteArray(argv[3]).toUInt());
        return QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    QApplication app(argc, argv);
    TestSplash test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_splash.moc"
