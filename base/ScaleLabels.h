#pragma once

#include "base/Decimal.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

// The labels a shop's scale prints for weighed items (cheese, meat, olives, bread): EAN-13 codes
// in GS1's restricted-circulation ranges (prefixes 20 to 29 and 02) that carry the item and its
// weight or its price. Each scale sets its own layout, which the shop writes as a pattern of 13
// characters, one for each digit of the label:
//
//   0-9  a digit the label must carry
//   I    the item's digits
//   W    the weight, in grams
//   P    the price, divided by the pattern's divisor
//   V    the check digit of a 4- or 5-digit weight or price (GS1's price/weight check digit)
//   C    the EAN-13 check digit, always last
//
// followed by "/DIVISOR" (what the P digits are divided by: 1, 10, 100 or 1000; 1 by default)
// and ">KEY", how the catalogue knows the item:
//
//   base    the label with every W, P and V digit 0 and its check digit computed again (default)
//   item    the I digits alone
//   prefix  the label up to its last I digit
//
// For example "21IIIIIWWWWWC 23IIIIIPPPPPC/100>item 28IIIIIPPPPPC>prefix".
namespace scalelabels {

enum class Carries { Weight, Price };
enum class Key { Base, Item, Prefix };

struct Pattern
{
    QString written;    // as the setting writes it, divisor and key included
    QString layout;     // the 13 characters, in capitals
    Carries carries = Carries::Weight;
    int priceScale = 0; // the P digits are units of 10^-priceScale: /100 is 2
    Key key = Key::Base;
};

// A code read as a label.
struct Label
{
    const Pattern *pattern = nullptr;
    QString key;      // what the catalogue knows the item by
    qint64 value = 0; // the W or P digits as a number

    Carries carries() const { return pattern->carries; }
    // A price label's own price: the P digits over the divisor.
    Decimal price() const { return {value, pattern->priceScale}; }
    // A weight label's weight in kilograms: the grams over 1000.
    Decimal kilograms() const { return {value, 3}; }
};

// The patterns of a setting (separated by blanks or commas), and a message for each one that is
// no pattern; the right ones are kept.
struct Patterns
{
    std::vector<Pattern> patterns;
    QStringList problems;
};
Patterns parse(const QString &setting);

// Checks a setting of scale label patterns, as a settings form would before it keeps one. Returns
// the empty text when every pattern is right (an empty setting is: no labels are read), else one
// line for each wrong pattern, which names it and says what is wrong, e.g.
//   Scale label pattern "21IIIIIWWWWC": 12 characters, where a label has 13.
QString problemsWith(const QString &setting);

// The code read by the first pattern it matches: 13 digits, each fixed digit in its place, its
// EAN-13 check digit and its price/weight check digit (V) right. Nothing for any other code.
std::optional<Label> read(const std::vector<Pattern> &patterns, QStringView code);

// The EAN-13 check digit of the first 12 digits.
int ean13CheckDigit(QStringView first12);
// GS1's check digit of a 4- or 5-digit price or weight field; -1 for any other length.
int valueCheckDigit(QStringView digits);

} // namespace scalelabels
