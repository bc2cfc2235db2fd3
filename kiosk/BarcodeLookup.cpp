#include "kiosk/BarcodeLookup.h"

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

QString formatPrice(const Decimal &price, QChar decimalPoint)
{
    return formatRounded(price, 2, decimalPoint);
}

Outcome lookUp(Query &lots, const QString &code)
{
    // The first row decides; the rest of the result is never read (without an index the engine
    // then stops scanning at the first match).
    // Statement B only when A finds nothing; both in one call to the database.
    lots.setRowLimit(1);
    lots.setParam(0, code);
    lots.openFirstWithRows({StatementA, StatementB});
    Outcome outcome;
    outcome.found = !lots.isEmpty();
    outcome.price = selectPrice(pricesOf(lots), code);
    outcome.designation = lots.fieldByName(QStringLiteral("DESIGNATION")).asString();
    return outcome;
}

} // namespace lookup
