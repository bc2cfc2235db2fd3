#pragma once

#include "base/Decimal.h"
#include "base/ScaleLabels.h"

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
// A weighed item's price per kilogram: retail, or the promotion price when the lot is on
// promotion (a scale's label is never a bundle).
Decimal pricePerKilogram(const LotPrices &prices);

// "0.00" with the given decimal separator: the stored price rounded to cents, half away from
// zero, with a minus sign and no thousands separator. What the price box shows and what the
// technician's lookup prints.
QString formatPrice(const Decimal &price, QChar decimalPoint);

// "0.482": a weight in kilograms, to the gram.
QString formatKilograms(const Decimal &kilograms, QChar decimalPoint);

struct Outcome
{
    bool found = false;
    Decimal price;
    QString designation;
    // Found by a scale's label: the code the catalogue knows the item by. The list of unknown
    // codes keeps a label whose item is unknown under it too, not under each weight.
    QString labelKey;
    // A weight label's weight and the price per kilogram its price was computed from.
    struct Weighed
    {
        Decimal kilograms;
        Decimal pricePerKilogram;
    };
    std::optional<Weighed> weighed;

    // The code the list of unknown codes knows this scan by.
    const QString &knownAs(const QString &scanned) const { return labelKey.isEmpty() ? scanned : labelKey; }
};

// The line under a weighed item's designation, in Arabic and in French:
// "الوزن 0.482 كغ × 1200.00 دج/كغ — Poids 0,482 kg × 1 200,00 DA/kg".
QString weighedLine(const Outcome::Weighed &weighed);

// Runs statement A, then statement B when A found nothing, on the query with the field's text
// as parameter T, and selects the price on the first row. When neither finds a row and the code
// is one of the shop's scale labels, statements A and B run again, in the same call, on the key
// the label gives: a price label shows its own price, a weight label its weight times the lot's
// price per kilogram, rounded once to cents. The query stays open on the rows.
Outcome lookUp(Query &lots, const QString &code, const std::vector<scalelabels::Pattern> &labels = {});

} // namespace lookup
