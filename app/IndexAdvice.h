#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class Attachment;

// The indexes that the two lookup statements can use. Without them every scan reads the whole lot
// table; the kiosk never creates them by itself: the shop's database is another program's.
namespace indexadvice {

struct Index
{
    QString name;
    QString table;
    QString definition; // what follows the table: "COMPUTED BY (UPPER(CODE_BARRE))" or "(CLE_LOTS_AUTO)"
    QString statement() const; // "CREATE INDEX ... ;", ready for isql
};

// Every index the lookups can use, in the order they matter.
const std::vector<Index> &useful();

// Those of them the database lacks (an active index on the same expression or leading column,
// whatever its name, counts as there).
std::vector<Index> missing(const Attachment &attachment);

} // namespace indexadvice
