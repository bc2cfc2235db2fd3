/*
 * Turns stored or loaded picture bytes into an image, stretches it to a fixed size and encodes it
 * as PNG. normaliseToPng runs the whole chain; the steps can also be called one by one, and a null
 * image stands for bytes that could not be decoded.
 */
#include "shopinfo/PictureNormalisation.h"

#include <QBuffer>
#include <QtEndian>

namespace picture {

QByteArray withoutStoredPrefix(const QByteArray &stored)
{
    // All three prefix fields must match, so a plain picture file passes unchanged: 1008 stored
    // bytes lose their first 8 only when the length field says 1000.
    if (stored.size() >= 8) {
        const auto *p = reinterpret_cast<const uchar *>(stored.constData());
        if (qFromLittleEndian<quint16>(p) == 1 && qFromLittleEndian<quint16>(p + 2) == 256
            && qFromLittleEndian<quint32>(p + 4) == quint32(stored.size() - 8))
            return stored.mid(8);
    }
    return stored;
}

QImage decodeStored(const QByteArray &stored)
{
    QImage image;
    if (!stored.isEmpty())
        image.loadFromData(withoutStoredPrefix(stored));
    return image;
}

QImage normalise(const QImage &source, QSize target)
{
    // A new canvas is white, its alpha bytes zero.
    QImage canvas(target, QImage::Format_ARGB32);
    canvas.fill(qRgba(255, 255, 255, 0));
    if (!target.isEmpty() && !source.isNull() && source.width() > 0 && source.height() > 0) {
        canvas = source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                     .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // This relabels the pixels without converting them, so the loop below reads the
        // premultiplied values as they are.
        canvas.reinterpretAsFormat(QImage::Format_ARGB32);
    }

    bool anyAlpha = false;
    bool allZero = true;
    for (int y = 0; y < canvas.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            anyAlpha = anyAlpha || qAlpha(line[x]) != 0;
            allZero = allZero && line[x] == 0;
        }
    }
    if (anyAlpha || allZero) {
        // The pixels carry alpha, premultiplied into the colours.
        canvas.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
        return canvas.convertToFormat(QImage::Format_ARGB32);
    }
    // No alpha at all: the picture is opaque.
    for (int y = 0; y < canvas.height(); ++y) {
        // The blank canvas comes here: its pixels 0x00FFFFFF become 0xFFFFFFFF, opaque white.
        auto *line = reinterpret_cast<QRgb *>(canvas.scanLine(y));
        for (int x = 0; x < canvas.width(); ++x)
            line[x] |= 0xFF000000u;
    }
    return canvas.convertToFormat(QImage::Format_RGB32);
}

QByteArray encodePng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

std::optional<QByteArray> normaliseToPng(const QByteArray &bytes, QSize target)
{
    const QImage image = decodeStored(bytes);
    // Stops here because normalise would make a white picture out of a null image.
    if (image.isNull())
        return std::nullopt;
    return encodePng(normalise(image, target));
}

} // namespace picture
