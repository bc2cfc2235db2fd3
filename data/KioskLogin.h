#pragma once

#include "base/Wording.h"

#include <QString>
#include <QStringList>

#include <vector>

class Attachment;
class UniConnection;

// The kiosk's own Firebird login: it may read the point-of-sale tables the lookups read and
// write the shop header, nothing else. A kiosk that logs in as SYSDBA, on a PC customers stand
// at, may change every price of the shop.
namespace kiosklogin {

// Why a name cannot be the kiosk's login, or nothing when it can: letters, digits, _ and $,
// starting with a letter, at most 31 characters (Firebird's identifiers; anything else would
// need double quotes in every tool that names it), and not SYSDBA, PUBLIC or a system name.
Wording refusalOfName(const QString &name);
// The name as Firebird keeps it: in capitals.
QString canonicalName(const QString &name);

// Why a password cannot be the kiosk's, or nothing when it can: 1 to 64 printable ASCII
// characters (every client sends those alike, whatever its code page).
Wording refusalOfPassword(const QString &password);

// What the login may do, table by table.
inline constexpr const char *LookupTables[] = {"ARTICL_LOTS", "MULITE_CODE_BARRE", "ENTREPRISE"};
inline constexpr const char *ShopHeaderTable = "ENTET";

// Creates the login, or sets its password again when it exists, through an attachment whose own
// login may manage users (SYSDBA, or a user with the RDB$ADMIN role), and gives it exactly the
// kiosk's rights on that attachment's database: whatever it had there is revoked first, then
// SELECT on the lookup tables (lookups) and SELECT, INSERT and UPDATE on ENTET (shopHeader).
// Run again, it ends the same. The name and password must have passed the checks above; the
// password is never logged, shown or in an error's text. Returns what was granted, one line each.
// Throws the engine's error (the password taken out of its text).
std::vector<Wording> make(const Attachment &admin, const QString &name, const QString &password, bool lookups, bool shopHeader);

// The same on the kiosk's two connections, attached with a login that may: both sets of rights
// on one database when both name the same one, else the lookups' on the first and the shop
// header's on the second (second may be null: the first's database serves both).
std::vector<Wording> makeOn(UniConnection &first, UniConnection *second, const QString &name, const QString &password);

// What the attachment's own login may do beyond what the kiosk needs.
struct Rights
{
    QString user;
    bool administrator = false;  // SYSDBA, the database's owner, or RDB$ADMIN: may change anything
    QStringList beyond;          // "UPDATE on ARTICL_LOTS", "ARTICL_LOTS (its owner)", ...: may change these
    QStringList missing;         // the kiosk's own rights it lacks: "SELECT on ARTICL_LOTS", ...

    // Changes nothing but the shop header.
    bool onlyTheKiosks() const { return !administrator && beyond.isEmpty(); }
};
// Reads them from the database's system tables (readable by every login). lookups and
// shopHeader: which of the kiosk's rights this database must give.
Rights rightsOf(const Attachment &attachment, bool lookups = true, bool shopHeader = true);

// The note --check and the set-up give a login that may change more than the shop header, with
// how to make the kiosk's own; empty for one that may not.
Wording noteOn(const Rights &rights, const Wording &whereSettingsAreChanged);

} // namespace kiosklogin
