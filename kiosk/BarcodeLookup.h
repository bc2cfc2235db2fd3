#pragma once

#include "base/Decimal.h"

#include <QString>

#include <optional>

class DataSet;
class Query;

// The barcode lookup: the two statements, price selection and the outcome of one scan.
namespace lookup {

// Statement A: a lot's own barcode or its bundle barcode.
inline const QString StatementA = QStringLiteral(
    "select * from ARTICL_LOTS  where  ((Upper(CODE_BARRE) =:T) or (Upper(CODE_BARE_FARDO) =:T)) and (ETAT_LOTS<>'Bloque')");

// Statement B: one of the lot's extra barcodes.
inline const QString StatementB = QStringLiteral(
    "select * from ARTICL_LOTS,MULITE_CODE_BARRE  where  (Upper(MULITE_CODE_BARRE.CODE_BARRE) =:T) and "
    "ARTICL_LOTS.CLE_LOTS_AUTO=MULITE_CODE_BARRE.CLE_LOTS_AUTO and (ETAT_LOTS<>'Bloque')");

// The line shown for a code that no lot carries.
inline const QString NotRegistered = QStringLiteral(u"هذه المادة غير مسجلة");

// The most characters the barcode field holds.
inline constexpr int MaxCodeLength = 50;

// What the barcode field makes of typed text: letters in upper case, at most 50 characters.
QString asTypedIntoField(const QString &typed);

// The prices of a lot that the selection looks at, exactly as stored.
struct LotPrices
{
    Decimal retail;            // PRIX_DETAIL
    QString bundleCode;        // CODE_BARE_FARDO
    Decimal bundle;            // PRIX_FARDO
    bool onPromotion = false;  // PROMOTION read as a truth value
    std::optional<Decimal> promotion; // PRIX_PROMOTION; none when NULL
};

// The lot's prices from the current row of the lookup query (no row reads as zeros).
LotPrices pricesOf(const DataSet &lots);

// Retail by default; the bundle price when the bundle code equals the scanned text exactly
// (case-sensitive, nothing trimmed); the promotion price when the lot is on promotion.
Decimal selectPrice(const LotPrices &prices, const QString &scanned);

// "0.00" with the given decimal separator: the stored price rounded to cents, half away from
// zero, with a minus sign and no thousands separator. What the price box shows and what the
// technician's lookup prints.
QString formatPrice(const Decimal &price, QChar decimalPoint);

struct Outcome
{
    bool found = false;
    Decimal price;
    QString designation;
};

// Runs statement A, then statement B when A found nothing, on the query with the field's text
// as parameter T, and selects the price on the first row. The query stays open on the rows.
Outcome lookUp(Query &lots, const QString &code);

} // namespace lookup
