#pragma once

#include <QFont>
#include <QString>

namespace fonts {

// Where a font family of the design is missing, its metric-compatible free stand-in is used
// (installed by the first designFont call):
// Carlito for Calibri, Liberation for Arial and Arial Narrow, Amiri (a Naskh face) for Arabic
// Transparent, DejaVu Sans for Tahoma.
void installSubstitutes();

// A font of the design: family, character height in pixels, bold or not.
QFont designFont(const QString &family, int pixelHeight, bool bold);

// A font as a window's design gives it.
struct Spec
{
    const char *family;
    int pixels;
    bool bold;
    // The same face at another size.
    constexpr Spec at(int otherPixels) const { return {family, otherPixels, bold}; }
};
QFont designFont(const Spec &font);

} // namespace fonts
