/*
 * Registers substitute families for fonts the system may lack, and builds fonts for a design
 * measured in pixels.
 */
#include "app/Fonts.h"

#include <QStringList>

namespace fonts {

void installSubstitutes()
{
    QFont::insertSubstitutions(QStringLiteral("Calibri"), {QStringLiteral("Carlito")});
    QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans")});
    QFont::insertSubstitutions(QStringLiteral("Arial Narrow"), {QStringLiteral("Liberation Sans Narrow")});
    // The list is in order of preference: DejaVu Sans serves when Amiri is missing too.
    QFont::insertSubstitutions(QStringLiteral("Arabic Transparent"), {QStringLiteral("Amiri"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("DejaVu Sans")});
}

QFont designFont(const QString &family, int pixelHeight, bool bold)
{
    QFont font(family);
    // Points would be converted through the screen's DPI; pixels are not.
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

} // namespace fonts
