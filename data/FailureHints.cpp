#include "data/FailureHints.h"

#include "base/platform/System.h"
#include "data/ChTxt.h"
#include "data/DatabaseThread.h"
#include "data/UniConnection.h"
#include "data/Firebird.h"

namespace failurehint {

namespace {

const char *const NoServer = "no Firebird server answers at that address: check that it runs and that its port (3050"
                             " unless host/port says otherwise) is open in its firewall";

// Where the thing a hint names is changed.
enum class Place { None, Settings, ChTxt };

const char *const WrongPath = "the path names a file on the server's disk for a host:path line, on this machine's for"
                              " a local path; check it and the folder's permissions";

} // namespace

QString missingColumn()
{
    return QStringLiteral("the shop's database lacks a table or column the kiosk reads: check that this is the"
                          " point-of-sale database, in the version the kiosk knows");
}

QString typeMismatch()
{
    return QStringLiteral("the shop's database gives a column another type than the kiosk reads");
}

QString slowAfterRefusedLogins()
{
    return QStringLiteral("the server slows its answers after refused logins: check the password (ISC_PASSWORD in ")
         + platform::whereSettingsAreChanged() + u')';
}

namespace {

const char *const TwoLines = "Ch.txt holds two lines: the database of the lookups, then the shop header's (the same"
                             " line twice, as a rule)";

QString chTxtHint(const QString &what)
{
    return what + QStringLiteral("; ") + platform::whereChTxtIsWritten();
}

} // namespace

QString forFailure(const std::exception &failure)
{
    if (const auto *file = dynamic_cast<const chtxt::CannotOpen *>(&failure))
        return chtxt::missingFileHint(file->directory(), platform::whereChTxtIsWritten());
    if (const auto *line = dynamic_cast<const chtxt::MissingLine *>(&failure))
        return chTxtHint((line->index() == 0 ? QStringLiteral("Ch.txt is empty; ") : QStringLiteral("Ch.txt has only one line; "))
                         + QLatin1String(TwoLines));
    if (const auto *blank = dynamic_cast<const NoDatabaseNamed *>(&failure))
        return chTxtHint(QStringLiteral("Ch.txt's line %1 is blank; ").arg(blank->line()) + QLatin1String(TwoLines));
    if (const auto *attaching = dynamic_cast<const NoAnswerAttaching *>(&failure); attaching && attaching->afterRefusedLogin())
        return slowAfterRefusedLogins();
    if (dynamic_cast<const NoAnswer *>(&failure)) {
        QString hint = QStringLiteral("the server takes connections but answers nothing, or the network drops what is sent:"
                                      " it may be hung or overloaded, or a firewall may drop the port");
        if (dynamic_cast<const NoAnswerAttaching *>(&failure))
            hint += QStringLiteral("; a server also answers slowly after refused logins: check the password");
        return hint;
    }
    const auto *error = dynamic_cast<const fb::DbError *>(&failure);
    if (!error)
        return {};
    // In order: the first that matches tells the cause.
    static const struct
    {
        long code;
        const char *hint;
        Place place;
    } known[] = {
        {335545107, // isc_already_opened
         "another program holds this database file on the embedded engine (a kiosk already running, isql, the"
         " shop's application), which lets one program at a time in: close it, or put a server line (host:path)"
         " in Ch.txt so that every program goes through the Firebird server",
         Place::ChTxt},
        {335544472, // isc_login
         "the login is ISC_USER and ISC_PASSWORD; they must match a user of the server or of the database's"
         " security database",
         Place::Settings},
        {335545106, // isc_login_error, without isc_login: not the password
         "the login could not be made for a reason other than the password: this PC may have run out of file"
         " descriptors (the kiosk's log, process_open_fds on its monitoring endpoint), or the server offers no"
         " authentication method the client knows (AuthServer in the server's firebird.conf)",
         Place::None},
        {335544704, // isc_net_lookup_err
         "the host name does not resolve: check its spelling in Ch.txt, the machine's name service, or put the"
         " server's address (as 192.168.1.10:path) instead",
         Place::ChTxt},
        {335544722, NoServer, Place::None}, // isc_net_connect_err
        {335544721, NoServer, Place::None}, // isc_network_error
        {335544734, WrongPath, Place::ChTxt}, // isc_io_open_err
        {335544344, WrongPath, Place::ChTxt}, // isc_io_error
        {NoPermission,
         "the login may not do this on the shop's database: a kiosk's own login gets exactly its rights from"
         " quelvane --create-kiosk-login NAME, and making logins or indexes takes SYSDBA's login (or the database"
         " owner's)",
         Place::None},
        {335544580, nullptr, Place::None}, // isc_dsql_relation_err: a table unknown
        {335544578, nullptr, Place::None}, // isc_dsql_field_err: a column unknown
    };
    for (const auto &entry : known) {
        if (!error->hasCode(entry.code))
            continue;
        if (!entry.hint)
            return missingColumn();
        QString hint = QString::fromLatin1(entry.hint);
        if (entry.place == Place::Settings)
            hint += QStringLiteral("; set them in ") + platform::whereSettingsAreChanged();
        else if (entry.place == Place::ChTxt)
            hint += QStringLiteral(" (Ch.txt: ") + platform::whereChTxtIsWritten() + u')';
        return hint;
    }
    return {};
}

} // namespace failurehint
