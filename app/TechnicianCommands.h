#pragma once

#include "app/IndexAdvice.h"
#include "base/Wording.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <exception>
#include <optional>
#include <vector>

// Commands for the technician who installs the kiosk. They read Ch.txt from the current
// directory as the kiosk does, need no display and create no window.
namespace technician {

// One problem the check found, with a hint at its cause where one is known (empty otherwise).
struct Finding
{
    Wording text;
    Wording hint;
};

// What the check found for one part of the set-up (Ch.txt, or one of its lines): what it
// checked, and each problem. Every text is in English (what --check and --setup print) and in
// Arabic and French (what the set-up window shows); a server's own message is as the server says
// it in all three.
struct CheckedPart
{
    Wording heading;
    std::vector<Wording> checked;
    std::vector<Finding> problems;

    // The problems' hints, each once, in the order of the problems.
    std::vector<Wording> hints() const;
    void print(QTextStream &out) const;
};

// What the check found, in the order --check prints it.
struct CheckReport
{
    CheckedPart file;               // Ch.txt, or what the set-up is about to write
    std::vector<CheckedPart> lines; // each line, as far as the check came
    std::vector<Wording> notes;     // no problems: the factory password, no editor code, ...
    std::vector<indexadvice::Index> missingIndexes; // the first line's, when it could be looked at
    bool firstAttached = false;
    bool secondAttached = false;

    qsizetype problems() const;
    // The first line attached and its data sets bound: the kiosk can price.
    bool firstUsable() const;
    // In English, as --check has always printed it: its readers are a terminal (a Windows
    // console's code page has no Arabic), scripts and the troubleshooting page, which quotes it.
    void print(QTextStream &out) const;
};

// The login and code page a check tries instead of the installed ones (the set-up, before it
// saves them).
struct CandidateLogin
{
    QString user;
    QString password; // never logged or shown
    QString codePage;
    bool editorCodeSet = false;
};

// Attaches both lines and opens the kiosk's data sets without reading any row. The database
// calls are the kiosk's own (bounded; the window, if any, keeps painting meanwhile).
CheckReport checkLines(const QStringList &lines, const std::optional<CandidateLogin> &login = std::nullopt);

// Reads Ch.txt and checks its lines; prints every problem found, one per line. Returns 0 when
// there is none, 1 otherwise.
int check(QTextStream &out);

// Looks a code up as the barcode field would (upper case, at most 50 characters) on the first
// connection, the shop's scale labels read as the kiosk reads them. Prints "<price>\t<designation>"
// (a weight label adds "\t<kilograms>\t<price per kilogram>") or the not-registered line.
// Returns 0 when found, 1 when not registered, 2 on an error, whose message goes to err.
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

// Makes the kiosk's own login NAME on the databases of Ch.txt, or sets its password and rights
// again (see kiosklogin::make), through the configured login, which must be one that may (SYSDBA).
// The password is the first line of `in` (asked without echo on a console), never an argument.
// Returns 0 when made, 1 when the engine refused, 2 when the name or password was refused or the
// database could not be reached.
int createKioskLogin(const QString &name, QTextStream &in, QTextStream &out, QTextStream &err);

} // namespace technician
