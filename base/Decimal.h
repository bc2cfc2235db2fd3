#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// An exact decimal number, as a NUMERIC or DECIMAL column stores it: units / 10^scale. A price
// travels as one from the database to the screen, so that nothing rounds it on the way but the
// one rounding to cents.
struct Decimal
{
    qint64 units = 0;
    int scale = 0; // digits after the point, 0 to 18

    static constexpr int MaxScale = 18;

    // The number a binary floating-point value stands for: its shortest decimal text that reads
    // back as the same value (what a FLOAT or DOUBLE PRECISION column was given). Nothing when
    // that text needs more digits than units holds.
    static std::optional<Decimal> fromShortest(double value);
    static std::optional<Decimal> fromShortest(float value);
    // "-12.345", "7", "0.5"; nothing for anything else.
    static std::optional<Decimal> parse(QStringView text);

    double toDouble() const;
    // Every digit it holds: "2.675", "-1.005", "110".
    QString toString() const;

    // The same number, whatever the scale (2.50 equals 2.5).
    bool sameNumber(const Decimal &other) const;
    // The same representation.
    bool operator==(const Decimal &) const = default;
};

// Rounded to the given number of places, half away from zero (2.675 to 2.68, -1.005 to -1.01),
// and written with the given decimal point. The one rounding between a stored price and the text
// a customer reads.
QString formatRounded(const Decimal &value, int places, QChar decimalPoint);

// The product of two exact numbers rounded once to the given number of places (0 to 18), half
// away from zero: 0.482 x 1200.00 is 578.40, 1.250 x 750.50 is 938.13. Nothing when it does not
// fit a Decimal.
std::optional<Decimal> productRounded(const Decimal &a, const Decimal &b, int places);
