/*
 * Tests the conversion of encoded shop pictures into PNGs of a requested size. Inputs are built in
 * memory from generated images, encoded through the test bed and, in some cases, given a
 * stored-file header. They then go through the picture functions, and the result is decoded again
 * to check size, pixels and opacity. Undecodable input has to give no value, while a null image
 * still gives a canvas. No state is shared between cases, so their order does not matter.
 */
#include "shopinfo/PictureNormalisation.h"
#include "tests/testbed/TestBed.h"

#include <QBuffer>
#include <QTest>
#include <QtEndian>

namespace {

QImage gradient(QSize size)
{
    // The divisor is at least 1, so a one-pixel side does not divide by zero. With a width of 100,
    // x = 99 gives 99 * 255 / 99 = 255, so the ramp reaches full value at the last column.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / std::max(1, size.width() - 1), y * 255 / std::max(1, size.height() - 1), 90));
    return image;
}

QByteArray prefixed(const QByteArray &file)
{
    // Layout, little-endian whatever the host: bytes 0-1 hold 1, bytes 2-3 hold 256, bytes 4-7
    // hold the length of the file without this header.
    QByteArray header(8, '\0');
    auto *p = reinterpret_cast<uchar *>(header.data());
    qToLittleEndian<quint16>(1, p);
    qToLittleEndian<quint16>(256, p + 2);
    qToLittleEndian<quint32>(quint32(file.size()), p + 4);
    return header + file;
}

} // namespace

// Every shop picture becomes a PNG of its box's size.
class TestPictures : public QObject
{
    Q_OBJECT

private slots:
    void normalisesToTheTargetSize_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<bool>("opaque");

        const QImage wide = gradient({2000, 500});
        QTest::newRow("2000 x 500 PNG to the top banner") << testbed::encodedPicture(wide, "PNG") << QSize(680, 129) << true;
        QTest::newRow("100 x 100 stretched, aspect not kept") << testbed::encodedPicture(gradient({100, 100}), "PNG") << QSize(680, 129) << true;
        QTest::newRow("640 x 480 JPEG to the logo") << testbed::encodedPicture(gradient({640, 480}), "JPG") << QSize(50, 50) << true;
        QTest::newRow("BMP to the bottom picture") << testbed::encodedPicture(gradient({300, 90}), "BMP") << QSize(269, 116) << true;
        // The size already fits, but the BMP must still come out as a PNG.
        QTest::newRow("already 50 x 50") << testbed::encodedPicture(gradient({50, 50}), "BMP") << QSize(50, 50) << true;
        QTest::newRow("stored with the 8-byte prefix") << prefixed(testbed::encodedPicture(gradient({269, 116}), "PNG")) << QSize(1139, 129) << true;
        QImage translucent(40, 40, QImage::Format_ARGB32);
        translucent.fill(qRgba(200, 0, 0, 128));
        QTest::newRow("translucent keeps alpha") << testbed::encodedPicture(translucent, "PNG") << QSize(50, 50) << false;
    }

    void normalisesToTheTargetSize()
    {
        QFETCH(QByteArray, input);
        QFETCH(QSize, target);
        QFETCH(bool, opaque);
        const auto png = picture::normaliseToPng(input, target);
        QVERIFY(png.has_value());
        QVERIFY(png->startsWith("\x89PNG\r\n\x1a\n"));
        const QImage result = QImage::fromData(*png, "PNG");
        QCOMPARE(result.size(), target);
        // Opaque means no alpha channel, or one whose top left pixel is 255. The translucent row
        // has alpha 128 there, so it compares as false.
        QCOMPARE(!result.hasAlphaChannel() || result.convertToFormat(QImage::Format_ARGB32).pixel(0, 0) >> 24 == 0xFF, opaque);
    }

    void averagesWhenShrinking()
    {
        // Black and white columns shrink to grey, not to one of them.
        QImage stripes(100, 10, QImage::Format_RGB32);
        for (int x = 0; x < 100; ++x)
            for (int y = 0; y < 10; ++y)
                stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        const QImage small = picture::normalise(stripes, {10, 10});
        // Ten source columns fall on one result pixel, five black and five white, so the mean is
        // about 127. Picking a single column would give 0 or 255, both outside the accepted range.
        const int grey = qGray(small.pixel(5, 5));
        QVERIFY2(grey > 100 && grey < 155, qPrintable(QString::number(grey)));
    }

    void leavesNothingToDecodeAlone_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a picture") << QByteArray("definitely not a picture");
        // The PNG signature and header chunk take 8 + 25 = 33 bytes, so 30 bytes end inside that
        // chunk, before any pixel data.
        QTest::newRow("truncated PNG") << testbed::encodedPicture(gradient({20, 20}), "PNG").left(30);
    }

    void leavesNothingToDecodeAlone()
    {
        QFETCH(QByteArray, input);
        QVERIFY(!picture::normaliseToPng(input, {50, 50}).has_value());
    }

    // A picture without pixels gives the white canvas, opaque.
    void zeroSizedPictureGivesWhite()
    {
        const QImage result = QImage::fromData(picture::encodePng(picture::normalise(QImage(), {269, 116})), "PNG");
        QCOMPARE(result.size(), QSize(269, 116));
        QCOMPARE(result.convertToFormat(QImage::Format_ARGB32).pixel(100, 50), qRgba(255, 255, 255, 255));
    }

    void prefixIsOnlyTakenWhenItFits()
    {
        const QByteArray file = testbed::encodedPicture(gradient({10, 10}), "PNG");
        QCOMPARE(picture::withoutStoredPrefix(prefixed(file)), file);
        QByteArray wrongLength = prefixed(file);
        // Byte 4 is the low byte of the stored length. Changing it makes the length disagree with
        // the bytes that follow, so the input must come back whole, header included.
        wrongLength[4] = char(wrongLength[4] + 1);
        QCOMPARE(picture::withoutStoredPrefix(wrongLength), wrongLength);
        QCOMPARE(picture::withoutStoredPrefix(file), file);
    }
};

QUELVANE_TEST_GUILESS_MAIN(TestPictures)
#include "tst_pictures.moc"
