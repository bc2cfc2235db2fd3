/*
 * Turns the setting's text into patterns and reads scanned codes against them. parse() hands each
 * written pattern to parseOne(), which refuses a layout that read() and keyOf() could not work
 * with, so those two check nothing about a layout themselves. read() checks the code as an EAN-13
 * once, then tries the patterns in their order; the first that fits gives the item's key and the
 * raw number. A Label points into the vector given to read(), so that vector must outlive it
 * unchanged.
 */
#include "base/ScaleLabels.h"

#include <QRegularExpression>

namespace scalelabels {

namespace {

constexpr int LabelLength = 13;

int digitAt(QStringView code, qsizetype i)
{
    return code.at(i).unicode() - u'0';
}

// Takes ASCII digits alone. digitAt() relies on it: a digit of another script would give a number
// far beyond 9.
bool allDigits(QStringView text)
{
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// GS1's weighting factors of a price/weight field: the digit times 2, 3 or 5, of whose product
// the units digit is taken (3), or the units digit plus (5+) or minus (2-, 5-) the tens digit,
// modulo 10.
enum class Factor { TwoMinus, Three, FivePlus, FiveMinus };

int weighted(int digit, Factor factor)
{
    switch (factor) {
    case Factor::TwoMinus:
        // The digit 5 gives 10, so 0 - 1 = -1, which the added 10 lifts to 9; without it the
        // result of % could be negative.
        return (digit * 2 % 10 - digit * 2 / 10 + 10) % 10;
    case Factor::Three:
        return digit * 3 % 10;
    case Factor::FivePlus:
        return (digit * 5 % 10 + digit * 5 / 10) % 10;
    case Factor::FiveMinus:
        return (digit * 5 % 10 - digit * 5 / 10 + 10) % 10;
    }
    return 0;
}

QString problem(const QString &written, const QString &what)
{
    // Both texts go into one arg() call, so a "%2" inside the written pattern is not taken for a
    // place to fill.
    return QStringLiteral("Scale label pattern \"%1\": %2.").arg(written, what);
}

// One pattern as written; its problem when it is none.
std::optional<Pattern> parseOne(const QString &written, QString *why)
{
    // The divisor comes before the key. No part may hold a / or >, so a second one of either makes
    // the match fail.
    static const QRegularExpression form(QStringLiteral("^([^/>]*)(?:/([^/>]*))?(?:>([^/>]*))?$"));
    const QRegularExpressionMatch parts = form.match(written);
    if (!parts.hasMatch()) {
        *why = problem(written, QStringLiteral("write it PATTERN, PATTERN/DIVISOR, PATTERN>KEY or PATTERN/DIVISOR>KEY"));
        return std::nullopt;
    }
    Pattern p;
    p.written = written;
    // read() and keyOf() look for capital letters only, so the layout is put in capitals once,
    // here.
    p.layout = parts.captured(1).toUpper();
    const QString &layout = p.layout;
    // Both read() and keyOf() index the layout up to LabelLength without a check of their own.
    if (layout.size() != LabelLength) {
        *why = problem(written, QStringLiteral("%1 characters, where a label has %2").arg(layout.size()).arg(LabelLength));
        return std::nullopt;
    }
    for (const QChar c : layout) {
        if (!(c >= u'0' && c <= u'9') && !QStringLiteral("IWPVC").contains(c)) {
            *why = problem(written, QStringLiteral("'%1' is none of the digits, I, W, P, V or C").arg(c));
            return std::nullopt;
        }
    }
    const qsizetype items = layout.count(u'I');
    const qsizetype weight = layout.count(u'W');
    const qsizetype price = layout.count(u'P');
    const qsizetype checks = layout.count(u'V');
    if (items == 0) {
        *why = problem(written, QStringLiteral("no I: the item's digits are needed to find it"));
        return std::nullopt;
    }
    if (layout.count(u'C') != 1 || !layout.endsWith(u'C')) {
        *why = problem(written, QStringLiteral("its last character, and only that one, is C (the label's check digit)"));
        return std::nullopt;
    }
    if (weight > 0 && price > 0) {
        *why = problem(written, QStringLiteral("both W and P: a label carries its weight or its price"));
        return std::nullopt;
    }
    if (weight == 0 && price == 0) {
        *why = problem(written, QStringLiteral("neither W (the weight) nor P (the price)"));
        return std::nullopt;
    }
    const qsizetype values = weight + price;
    // Nine digits at most also keep toLongLong() in read() well within a qint64.
    if (values > 9) {
        *why = problem(written, QStringLiteral("%1 digits of %2, where 9 at most make sense")
                                    .arg(values)
                                    .arg(weight > 0 ? QStringLiteral("weight") : QStringLiteral("price")));
        return std::nullopt;
    }
    // valueCheckDigit() gives -1 for any other length, so a pattern like that would never match a
    // label.
    if (checks > 1 || (checks == 1 && values != 4 && values != 5)) {
        *why = problem(written, checks > 1 ? QStringLiteral("more than one V")
                                           : QStringLiteral("V checks a weight or price of 4 or 5 digits, not of %1").arg(values));
        return std::nullopt;
    }
    p.carries = weight > 0 ? Carries::Weight : Carries::Price;

    // The start is -1 only when the part is absent. A "/" with nothing after it therefore gets
    // here and is reported, instead of passing for the default.
    if (parts.capturedStart(2) >= 0) {
        const QString divisor = parts.captured(2).trimmed();
        if (p.carries == Carries::Weight) {
            *why = problem(written, QStringLiteral("a divisor for a weight, which is always in grams"));
            return std::nullopt;
        }
        static const QStringList divisors = {QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("100"),
                                             QStringLiteral("1000")};
        // The index is the power of ten itself: "100" stands at 2, so the digits 01250 mean 12.50.
        // The list must stay in this order.
        p.priceScale = int(divisors.indexOf(divisor));
        if (p.priceScale < 0) {
            *why = problem(written, QStringLiteral("the divisor /%1 is none of 1, 10, 100 or 1000").arg(divisor));
            return std::nullopt;
        }
    }
    if (parts.capturedStart(3) >= 0) {
        const QString key = parts.captured(3).trimmed().toLower();
        if (key == u"base")
            p.key = Key::Base;
        else if (key == u"item")
            p.key = Key::Item;
        else if (key == u"prefix")
            p.key = Key::Prefix;
        else {
            *why = problem(written, QStringLiteral("the key >%1 is none of base, item or prefix").arg(parts.captured(3)));
            return std::nullopt;
        }
    }
    return p;
}

// With the layout 21IIIIIWWWWWC, the label 2112345012506 has the base key 2112345000008, the item
// key 12345 and the prefix key 2112345.
QString keyOf(const Pattern &p, QStringView code)
{
    const QString &layout = p.layout;
    switch (p.key) {
    case Key::Item: {
        QString item;
        for (int i = 0; i < LabelLength; ++i)
            if (layout.at(i) == u'I')
                item += code.at(i);
        return item;
    }
    case Key::Prefix:
        return code.left(layout.lastIndexOf(u'I') + 1).toString();
    case Key::Base:
        break;
    }
    QString base = code.toString();
    for (int i = 0; i < LabelLength; ++i)
        if (layout.at(i) == u'W' || layout.at(i) == u'P' || layout.at(i) == u'V')
            base[i] = u'0';
    // Has to follow the zeros, since it is computed over them. The label's own check digit changes
    // with the weight or price and would give one item many keys.
    base[LabelLength - 1] = QChar(u'0' + ean13CheckDigit(QStringView(base).left(LabelLength - 1)));
    return base;
}

} // namespace

// The patterns keep the order of the setting, which decides in read() which of two overlapping
// patterns wins.
Patterns parse(const QString &setting)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    Patterns parsed;
    for (const QString &written : setting.split(separators, Qt::SkipEmptyParts)) {
        QString why;
        if (std::optional<Pattern> p = parseOne(written, &why))
            parsed.patterns.push_back(std::move(*p));
        else
            parsed.problems << why;
    }
    return parsed;
}

QString problemsWith(const QString &setting)
{
    return parse(setting).problems.join(u'\n');
}

// The weights go 1, 3, 1, 3 from the left, which is right for 12 digits. The text must hold ASCII
// digits; nothing here checks it.
int ean13CheckDigit(QStringView first12)
{
    int sum = 0;
    for (qsizetype i = 0; i < first12.size(); ++i)
        sum += digitAt(first12, i) * (i % 2 == 0 ? 1 : 3);
    // For 211234501250 the sum is 44 and the digit 6. The outer % 10 turns the 10 left by a sum
    // such as 40 into 0.
    return (10 - sum % 10) % 10;
}

int valueCheckDigit(QStringView digits)
{
    if (digits.size() == 4) {
        const Factor factors[] = {Factor::TwoMinus, Factor::TwoMinus, Factor::Three, Factor::FiveMinus};
        int sum = 0;
        for (int i = 0; i < 4; ++i)
            sum += weighted(digitAt(digits, i), factors[i]);
        // For 1250 the products are 2, 4, 5 and 0; their sum 11 times 3 is 33, so the check digit
        // is 3.
        return sum * 3 % 10;
    }
    if (digits.size() == 5) {
        const Factor factors[] = {Factor::FivePlus, Factor::TwoMinus, Factor::FiveMinus, Factor::FivePlus, Factor::TwoMinus};
        int sum = 0;
        for (int i = 0; i < 5; ++i)
            sum += weighted(digitAt(digits, i), factors[i]);
        // The digit whose 5- product makes the sum up to a multiple of ten.
        const int missing = (10 - sum % 10) % 10;
        // The 5- products of 0 to 9 are 0, 5, 9, 4, 8, 3, 7, 2, 6 and 1, each different, so
        // exactly one digit fits. For 12345 the sum is 5 + 4 + 4 + 2 + 9 = 24, 6 is missing, and
        // the check digit is 8.
        for (int d = 0; d < 10; ++d)
            if (weighted(d, Factor::FiveMinus) == missing)
                return d;
    }
    return -1;
}

std::optional<Label> read(const std::vector<Pattern> &patterns, QStringView code)
{
    // The order matters: the length is known before a digit is indexed, and the digits are known
    // to be digits before they are computed with.
    if (code.size() != LabelLength || !allDigits(code)
        || digitAt(code, LabelLength - 1) != ean13CheckDigit(code.left(LabelLength - 1)))
        return std::nullopt;
    for (const Pattern &p : patterns) {
        bool fits = true;
        QString value;
        // Stays -1 when the layout has no V, and the value is then taken without a check.
        int check = -1;
        for (int i = 0; i < LabelLength && fits; ++i) {
            const QChar c = p.layout.at(i);
            if (c >= u'0' && c <= u'9')
                fits = code.at(i) == c;
            else if (c == u'W' || c == u'P')
                value += code.at(i);
            else if (c == u'V')
                check = digitAt(code, i);
        }
        // Compared after the loop, because V may stand before the digits it checks.
        if (!fits || (check >= 0 && check != valueCheckDigit(value)))
            continue;
        Label label;
        label.pattern = &p;
        label.key = keyOf(p, code);
        // Leading zeros fall away: 01250 becomes 1250, in grams or in units of the pattern's
        // divisor.
        label.value = value.toLongLong();
        return label;
    }
    return std::nullopt;
}

} // namespace scalelabels
