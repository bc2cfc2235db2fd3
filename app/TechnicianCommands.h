#pragma once

#include <QString>
#include <QTextStream>

// Commands for the technician who installs the kiosk. They read Ch.txt from the current
// directory as the kiosk does, need no display and create no window.
namespace technician {

// Attaches both connections and opens the kiosk's data sets without reading any row; prints
// every problem found, one per line. Returns 0 when there is none, 1 otherwise.
int check(QTextStream &out);

// Looks a code up as the barcode field would (upper case, at most 50 characters) on the first
// connection. Prints "<price>\t<designation>" or the not-registered line. Returns 0 when found,
// 1 when not registered, 2 on an error, whose message goes to err.
int lookUp(const QString &typed, QTextStream &out, QTextStream &err);

// Looks up every code read from `in`, one per line, on one attachment; prints one line per code
// as lookUp does, an error as "error<TAB><message>" (and the code and message on err). Returns 2
// when any lookup failed, else 0 when any code was found, else 1.
int lookUpEach(QTextStream &in, QTextStream &out, QTextStream &err);

// Prints the CREATE INDEX statements that the lookups can use and the first connection's database
// lacks, one per line, ready for isql; nothing when none is missing. Returns 0, or 2 on an error.
int adviseIndexes(QTextStream &out, QTextStream &err);

// Creates those indexes; says what it created and what failed and why. Returns 0 when nothing
// failed, else 1 (2 when the database cannot be reached).
int createIndexes(QTextStream &out, QTextStream &err);

} // namespace technician
