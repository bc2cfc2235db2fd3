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

} // namespace technician
