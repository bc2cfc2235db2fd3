/*
 * Builds an animated GIF in memory, appending each part to one byte array. The constructor writes
 * the header, the colour table and the loop extension; each added frame is mapped to palette
 * indices, LZW-compressed and appended after its own control and image blocks. Finishing adds the
 * trailer and hands back the bytes, so it must be called once, after the last frame. Every frame
 * shares the one palette and covers the whole canvas.
 */
#include "GifWriter.h"

#include <unordered_map>

namespace {

// Low byte first, as GIF stores its 16-bit numbers: 300 becomes 0x2C 0x01.
void putWord(QByteArray &out, int v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

// Packs variable-width codes least significant bit first into 255-byte sub-blocks.
class BitPacker
{
public:
    void put(int code, int width)
    {
        // At most 7 bits are left from the previous call, so a 12-bit code always fits in the
        // accumulator.
        m_acc |= quint32(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            m_bytes.append(char(m_acc & 0xFF));
            m_acc >>= 8;
            m_count -= 8;
        }
    }
    QByteArray blocks()
    {
        // The last partial byte goes out with zeros in its high bits.
        if (m_count > 0)
            m_bytes.append(char(m_acc & 0xFF));
        QByteArray out;
        // Each block is preceded by its length and a zero length ends the list: 600 bytes give
        // blocks of 255, 255 and 90.
        for (qsizetype at = 0; at < m_bytes.size(); at += 255) {
            const qsizetype n = std::min<qsizetype>(255, m_bytes.size() - at);
            out.append(char(n));
            out.append(m_bytes.mid(at, n));
        }
        out.append(char(0));
        return out;
    }

private:
    quint32 m_acc = 0;
    int m_count = 0;
    QByteArray m_bytes;
};

} // namespace

GifWriter::GifWriter(int width, int height, QList<QRgb> palette)
    : m_width(width), m_height(height), m_palette(std::move(palette)), m_bits(1)
{
    while ((1 << m_bits) < m_palette.size())
        ++m_bits;
    // GIF's LZW needs a minimum code size of 2, so even a two-colour palette is padded to four
    // entries.
    m_bits = std::max(m_bits, 2);
    while (m_palette.size() < (1 << m_bits))
        m_palette.append(qRgb(0, 0, 0));

    m_out.append("GIF89a");
    putWord(m_out, m_width);
    putWord(m_out, m_height);
    m_out.append(char(0x80 | ((m_bits - 1) << 4) | (m_bits - 1)));
    m_out.append(char(0));
    m_out.append(char(0));
    for (QRgb c : std::as_const(m_palette)) {
        m_out.append(char(qRed(c)));
        m_out.append(char(qGreen(c)));
        m_out.append(char(qBlue(c)));
    }
    // Loop forever.
    m_out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
}

int GifWriter::nearest(QRgb colour) const
{
    int best = 0;
    int bestDistance = INT_MAX;
    for (int i = 0; i < m_palette.size(); ++i) {
        const int dr = qRed(colour) - qRed(m_palette[i]);
        const int dg = qGreen(colour) - qGreen(m_palette[i]);
        const int db = qBlue(colour) - qBlue(m_palette[i]);
        const int d = dr * dr + dg * dg + db * db;
        // Strictly less, so on a tie the lowest index wins and the black padding never displaces
        // an equal palette entry.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void GifWriter::addFrame(const QImage &frame, int delayCentiseconds)
{
    const QImage image = frame.convertToFormat(QImage::Format_RGB32);
    QByteArray indices;
    indices.reserve(qsizetype(m_width) * m_height);
    std::unordered_map<QRgb, int> cache;
    // The loops follow the canvas size, so the frame must be at least that large.
    for (int y = 0; y < m_height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < m_width; ++x) {
            auto [it, added] = cache.try_emplace(line[x], 0);
            if (added)
                it->second = nearest(line[x]);
            indices.append(char(it->second));
        }
    }
    // Graphic control extension: the delay, no transparency.
    m_out.append("\x21\xF9\x04\x00", 4);
    putWord(m_out, delayCentiseconds);
    m_out.append("\x00\x00", 2);
    // Image descriptor covering the whole canvas.
    m_out.append(char(0x2C));
    putWord(m_out, 0);
    putWord(m_out, 0);
    putWord(m_out, m_width);
    putWord(m_out, m_height);
    m_out.append(char(0));
    m_out.append(char(m_bits));
    m_out.append(compress(indices));
}

// With four colours, pixels 1 1 1 give the codes 4 (clear), 1, 6 (the new pair 1 1) and 5 (end),
// each 3 bits wide.
QByteArray GifWriter::compress(const QByteArray &indices) const
{
    const int clear = 1 << m_bits;
    const int end = clear + 1;
    BitPacker packer;
    std::unordered_map<quint32, int> table;
    int next = end + 1;
    int width = m_bits + 1;
    packer.put(clear, width);
    int prefix = -1;
    for (char ch : indices) {
        const int k = uchar(ch);
        if (prefix < 0) {
            prefix = k;
            continue;
        }
        const quint32 key = (quint32(prefix) << 8) | quint32(k);
        if (auto it = table.find(key); it != table.end()) {
            prefix = it->second;
            continue;
        }
        packer.put(prefix, width);
        if (next < 4096) {
            table.emplace(key, next);
            // The decoder adds its entries one code later, so the width grows only when code 8,
            // not 7, is assigned at 3 bits.
            if (next == (1 << width) && width < 12)
                ++width;
            ++next;
        } else {
            // All 4096 codes are taken: the clear code makes the decoder start over with the same
            // empty table and width.
            packer.put(clear, width);
            table.clear();
            next = end + 1;
            width = m_bits + 1;
        }
        prefix = k;
    }
    if (prefix >= 0)
        packer.put(prefix, width);
    packer.put(end, width);
    return packer.blocks();
}

QByteArray GifWriter::finish()
{
    m_out.append(char(0x3B));
    return m_out;
}
