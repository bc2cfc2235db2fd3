#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

// Every shop picture is held at one fixed size for its place, as PNG.
namespace picture {

// Stored bytes may carry an 8-byte prefix (16-bit 1, 16-bit 256, 32-bit length of the rest, all
// little-endian) in front of the picture file; this drops it.
QByteArray withoutStoredPrefix(const QByteArray &stored);

// Decodes stored bytes of any format the image readers know; a null image when they cannot.
QImage decodeStored(const QByteArray &stored);

// Stretches a picture onto a fresh white canvas of exactly the target size, each canvas pixel the
// average of the source block that maps onto it, the aspect ratio not kept. A picture without
// pixels leaves the canvas white. The canvas keeps alpha when any pixel has some, or when every
// pixel is entirely zero; otherwise it is opaque.
QImage normalise(const QImage &source, QSize target);

// The complete PNG file of a picture.
QByteArray encodePng(const QImage &image);

// Stored or loaded bytes to the PNG of the normalised picture; nothing when the bytes are empty
// or undecodable.
std::optional<QByteArray> normaliseToPng(const QByteArray &bytes, QSize target);

} // namespace picture
