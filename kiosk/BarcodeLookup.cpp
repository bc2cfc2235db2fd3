#include "kiosk/BarcodeLookup.h"

#include "base/Error.h"
#include "data/DataSet.h"

namespace lookup {

QString asTypedIntoField(const QString &typed)
{
    QString text = typed.left(MaxCodeLength);
    for (QChar &c : text)
        c = c.toUpper();
    return text;
}

LotPrices pricesOf(const DataSet &lots)
{
    LotPrices p;
    p.retail = lots.fieldByName(QStringLiteral("PRIX_DETAIL")).asDecimal();
    p.bundleCode = lots.fieldByName(QStringLiteral("CODE_BARE_FARDO")).asString();
    p.bundle = lots.fieldByName(QStringLiteral("PRIX_FARDO")).asDecimal();
    p.onPromotion = lots.fieldByName(QStringLiteral("PROMOTION")).asBoolean();
    const Field promotion = lots.fieldByName(QStringLiteral("PRIX_PROMOTION"));
    if (!promotion.isNull())
        p.promotion = promotion.asDecimal();
    return p;
}

Decimal selectPrice(const LotPrices &prices, const QString &scanned)
{
    Decimal price = prices.retail;
    if (prices.bundleCode == scanned)
        price = prices.bundle;
    if (prices.onPromotion && prices.promotion)
        price = *prices.promotion;
    return price;
}

Decimal pricePerKilogram(const LotPrices &prices)
{
    if (prices.onPromotion && prices.promotion)
        return *prices.promotion;
    return prices.retail;
}

QString formatPrice(const Decimal &price, QChar decimalPoint)
{
    return formatRounded(price, 2, decimalPoint);
}

QString formatKilograms(const Decimal &kilograms, QChar decimalPoint)
{
    return formatRounded(kilograms, 3, decimalPoint);
}

namespace {

// French digits: a comma before the decimals, the thousands apart (a no-break space).
QString french(const QString &withComma)
{
    QString text = withComma;
    const qsizetype comma = text.indexOf(u',');
    const qsizetype digitsFrom = text.startsWith(u'-') ? 1 : 0;
    for (qsizetype at = (comma < 0 ? text.size() : comma) - 3; at > digitsFrom; at -= 3)
        text.insert(at, QChar(0x00A0));
    return text;
}

} // namespace

QString weighedLine(const Outcome::Weighed &weighed)
{
    const QString kilograms = formatKilograms(weighed.kilograms, u'.');
    const QString perKilogram = formatPrice(weighed.pricePerKilogram, u'.');
    return QStringLiteral(u"الوزن %1 كغ × %2 دج/كغ — Poids %3 kg × %4 DA/kg")
        .arg(kilograms, perKilogram, french(formatKilograms(weighed.kilograms, u',')),
             french(formatPrice(weighed.pricePerKilogram, u',')));
}

Outcome lookUp(Query &lots, const QString &code, const std::vector<scalelabels::Pattern> &labels)
{
    // The first row decides; the rest of the result is never read (without an index the engine
    // then stops scanning at the first match).
    // Statement B only when A finds nothing, then a label's key the same way; all in one call to
    // the database. A lot that carries the code itself wins over the label's item.
    lots.setRowLimit(1);
    std::optional<scalelabels::Label> label = scalelabels::read(labels, code);
    QStringList statements{StatementA, StatementB};
    std::vector<Value> parameters{code, code};
    if (label && label->key == code)
        label.reset(); // a label whose weight or price is 0 is its own base code: looked up already
    if (label) {
        statements << StatementA << StatementB;
        parameters.insert(parameters.end(), {label->key, label->key});
    }
    const bool byLabel = lots.openFirstWithRows(statements, parameters) >= 2;
    Outcome outcome;
    outcome.found = !lots.isEmpty();
    outcome.designation = lots.fieldByName(QStringLiteral("DESIGNATION")).asString();
    const LotPrices prices = pricesOf(lots);
    if (!byLabel) {
        outcome.price = selectPrice(prices, code);
        return outcome;
    }
    outcome.labelKey = label->key;
    if (!outcome.found)
        return outcome;
    if (label->carries() == scalelabels::Carries::Price) {
        outcome.price = label->price();
        return outcome;
    }
    const Outcome::Weighed weighed{label->kilograms(), pricePerKilogram(prices)};
    const std::optional<Decimal> price = productRounded(weighed.kilograms, weighed.pricePerKilogram, 2);
    if (!price)
        throw Error(QStringLiteral("The price of %1 kg at %2 a kilogram is too large to show")
                        .arg(formatKilograms(weighed.kilograms, u'.'), weighed.pricePerKilogram.toString()));
    outcome.price = *price;
    outcome.weighed = weighed;
    return outcome;
}

} // namespace lookup
