#include "shell/Fonts.h"

#include "shell/QtCompatGui.h"

#include <QFontDatabase>
#include <QStringList>

namespace fonts {

void installSubstitutes()
{
    QFont::insertSubstitutions(QStringLiteral("Calibri"), {QStringLiteral("Carlito")});
    QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans")});
    QFont::insertSubstitutions(QStringLiteral("Arial Narrow"), {QStringLiteral("Liberation Sans Narrow")});
    QFont::insertSubstitutions(QStringLiteral("Arabic Transparent"), {QStringLiteral("Amiri"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("DejaVu Sans")});
}

QFont designFont(const Spec &font)
{
    return designFont(QLatin1String(font.family), font.pixels, font.bold);
}

QFont designFont(const QString &family, int pixelHeight, bool bold)
{
    static const bool substitutesInstalled = (installSubstitutes(), true);
    Q_UNUSED(substitutesInstalled);
    QFont font;
    // Carlito and Liberation carry no Arabic: Arabic text in those faces falls back to the Naskh
    // face, as Windows links Calibri and Arial to its own Arabic faces.
    QString face = family;
    if (!qtcompat::hasFontFamily(family)) {
        const QStringList standIns = QFont::substitutes(family);
        if (!standIns.isEmpty())
            face = standIns.front();
    }
    font.setFamilies({face, QStringLiteral("Amiri")});
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

} // namespace fonts
