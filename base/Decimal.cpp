#include "base/Decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Indexed by exponent, 0 to 18; the last entry is the largest power of ten a qint64 holds.
constexpr qint64 Powers[] = {1,
                             10,
                             100,
                             1000,
                             10000,
                             100000,
                             1000000,
                             10000000,
                             100000000,
                             1000000000,
                             10000000000,
                             100000000000,
                             1000000000000,
                             10000000000000,
                             100000000000000,
                             1000000000000000,
                             10000000000000000,
                             100000000000000000,
                             1000000000000000000};

// The digits of a shortest text as to_chars writes it ("1.005", "-2e-05", "1.5e+20").
template <class Real>
std::optional<Decimal> fromShortestText(Real value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // A value whose fixed text is longer than this makes to_chars report an error, and so gives
    // nullopt.
    char buffer[64];
    // Fixed notation keeps exponents out of the text; parse would refuse the "e".
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (written.ec != std::errc())
        return std::nullopt;
    const QString text = QString::fromLatin1(buffer, int(written.ptr - buffer));
    return Decimal::parse(text);
}

} // namespace

std::optional<Decimal> Decimal::fromShortest(double value)
{
    return fromShortestText(value);
}

// The shortest text has to come from the float itself: widened to double first, 0.1f would read
// 0.10000000149011612.
std::optional<Decimal> Decimal::fromShortest(float value)
{
    return fromShortestText(value);
}

std::optional<Decimal> Decimal::parse(QStringView text)
{
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text.front() == u'-';
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+'))
        ++i;
    Decimal d;
    bool digits = false;
    bool point = false;
    // Accumulated as a negative number: its range holds the most negative value too.
    qint64 units = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        // isDigit also accepts the digits of other scripts, such as Arabic-Indic ones; the second
        // test leaves only 0 to 9.
        if (!c.isDigit() || c.unicode() > u'9')
            return std::nullopt;
        digits = true;
        const int digit = c.unicode() - u'0';
        // Trailing zeros past the point are dropped rather than made to overflow.
        if (point && d.scale >= MaxScale) {
            if (digit != 0)
                return std::nullopt;
            continue;
        }
        // Tested before multiplying, since signed overflow is undefined. At -922337203685477580 a
        // further 8 still fits and gives the lowest qint64, while a 9 is refused.
        if (units < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        units = units * 10 - digit;
        if (point)
            ++d.scale;
    }
    // Refuses "", "-" and "."; ".5" and "5." pass.
    if (!digits)
        return std::nullopt;
    // 9223372036854775808 without a minus sign has no positive qint64, and negating it below would
    // overflow.
    if (!negative && units == std::numeric_limits<qint64>::min())
        return std::nullopt;
    d.units = negative ? units : -units;
    return d;
}

double Decimal::toDouble() const
{
    // Divided by an exact power of ten: the double nearest to the decimal.
    return double(units) / double(Powers[std::clamp(scale, 0, MaxScale)]);
}

QString Decimal::toString() const
{
    const bool negative = units < 0;
    // As unsigned: the most negative value has no positive counterpart.
    const quint64 magnitude = negative ? quint64(0) - quint64(units) : quint64(units);
    QString digits = QString::number(magnitude);
    if (scale > 0) {
        // Leaves at least one digit before the point: 5 units at scale 3 become "0005", then
        // "0.005".
        if (digits.size() <= scale)
            digits.prepend(QString(scale - digits.size() + 1, u'0'));
        digits.insert(digits.size() - scale, u'.');
    }
    return negative ? QLatin1Char('-') + digits : digits;
}

bool Decimal::sameNumber(const Decimal &other) const
{
    // Brings both to the larger scale: 2.5 (25, scale 1) becomes 250 to match 2.50. Only the
    // number with the smaller scale is really multiplied, so an overflow means it lies outside
    // what the other can hold, and unequal is the right answer.
    const auto widen = [](const Decimal &d, int to) -> std::optional<qint64> {
        qint64 result = 0;
        if (__builtin_mul_overflow(d.units, Powers[to - d.scale], &result))
            return std::nullopt;
        return result;
    };
    const int common = std::max(scale, other.scale);
    const auto a = widen(*this, common);
    const auto b = widen(other, common);
    return a && b && *a == *b;
}

QString formatRounded(const Decimal &value, int places, QChar decimalPoint)
{
    places = std::clamp(places, 0, Decimal::MaxScale);
    const bool negative = value.units < 0;
    quint64 magnitude = negative ? quint64(0) - quint64(value.units) : quint64(value.units);
    if (value.scale > places) {
        // -1.005 to two places: 1005 / 10 leaves 100 and rest 5, which rounds up to 101.
        const quint64 divisor = quint64(Powers[value.scale - places]);
        const quint64 rest = magnitude % divisor;
        magnitude /= divisor;
        if (rest >= divisor - rest) // half or more: away from zero
            ++magnitude;
    }
    // Fewer places stored than shown: zeros added, as text (no overflow).
    QString digits = QString::number(magnitude);
    // Places the magnitude still carries after rounding. For 7.5 shown with two places it is 1:
    // "75" splits into "7" and "5", and one zero is added.
    const int stored = std::min(value.scale, places);
    if (stored > 0 && digits.size() <= stored)
        digits.prepend(QString(stored - digits.size() + 1, u'0'));
    QString whole = stored > 0 ? digits.left(digits.size() - stored) : digits;
    QString fraction = stored > 0 ? digits.right(stored) : QString();
    fraction += QString(places - stored, u'0');
    // The sign is decided after rounding, so -0.004 to two places reads "0.00", not "-0.00".
    QString text = (negative && magnitude > 0) ? QStringLiteral("-") + whole : whole;
    if (places > 0)
        text += decimalPoint + fraction;
    return text;
}

namespace {

// GCC's and Clang's 128-bit integers, on every target the kiosk is built for.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

} // namespace

std::optional<Decimal> productRounded(const Decimal &a, const Decimal &b, int places)
{
    places = std::clamp(places, 0, Decimal::MaxScale);
    // Exact in 128 bits: two 64-bit factors, and a scale of up to 36.
    Int128 product = Int128(a.units) * Int128(b.units);
    int scale = a.scale + b.scale;
    const bool negative = product < 0;
    // Adding one before negating keeps the negation in range for every negative value.
    UInt128 magnitude = negative ? UInt128(-(product + 1)) + 1 : UInt128(product);
    for (; scale < places; ++scale) {
        // Checked before each step, as unsigned multiplication would wrap silently.
        if (magnitude > ~UInt128(0) / 10)
            return std::nullopt;
        magnitude *= 10;
    }
    if (scale > places) {
        // 1.250 x 750.50 to two places: 93812500 at scale 5, divisor 1000, gives 93812 and rest
        // 500, so 93813.
        UInt128 divisor = 1;
        for (int i = places; i < scale; ++i)
            divisor *= 10;
        const UInt128 rest = magnitude % divisor;
        magnitude /= divisor;
        if (rest >= divisor - rest) // half or more: away from zero
            ++magnitude;
    }
    // The negative side of qint64 reaches one further than the positive.
    const UInt128 largest = UInt128(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    if (magnitude > largest)
        return std::nullopt;
    const qint64 units = negative ? qint64(quint64(0) - quint64(magnitude)) : qint64(magnitude);
    // The scale is the requested one even when the last digits are zeros: 578.40 stays 57840 at
    // scale 2.
    return Decimal{units, places};
}
