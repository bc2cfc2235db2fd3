#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRgb>

// A small animated-GIF writer: one global palette, LZW-compressed frames, looping forever.
class GifWriter
{
public:
    GifWriter(int width, int height, QList<QRgb> palette);

    // Adds a frame; each pixel is mapped to the nearest palette colour. delay in 1/100 s.
    void addFrame(const QImage &frame, int delayCentiseconds);
    QByteArray finish();

private:
    QByteArray compress(const QByteArray &indices) const;
    int nearest(QRgb colour) const;

    int m_width;
    int m_height;
    QList<QRgb> m_palette;
    int m_bits;
    QByteArray m_out;
};
