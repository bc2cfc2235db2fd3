/*
 * Turns a caught failure into a plain-text hint at its likely cause. forFailure goes by the
 * exception's type first, then looks a database error's codes up in an ordered table. An empty
 * result means that no hint is known, so callers must be ready for it.
 */
#include "data/FailureHints.h"

#include "data/DatabaseThread.h"
#include "data/Firebird.h"

namespace failurehint {

namespace {

// Shared by the two connection codes in the table below, so that both give the same advice.
const char *const NoServer = "no Firebird server answers at that address: is it running, and is its port (3050"
                             " unless host/port says otherwise) open in the firewall?";

} // namespace

QString missingColumn()
{
    return QStringLiteral("the shop's database lacks a table or column the kiosk reads: is this the point-of-sale"
                          " database, in the version the kiosk knows?");
}

QString typeMismatch()
{
    return QStringLiteral("the shop's database gives a column another type than the kiosk reads");
}

QString forFailure(const std::exception &failure)
{
    // Tested by type, ahead of the table: this failure comes from a wait that ran out, not from an
    // error the server reported.
    if (dynamic_cast<const NoAnswer *>(&failure))
        return QStringLiteral("the server takes connections but answers nothing, or the network drops what is sent:"
                              " it may be hung or overloaded, or a firewall may drop the port");
    const auto *error = dynamic_cast<const fb::DbError *>(&failure);
    if (!error)
        return {};
    // In order: the first that matches tells the cause.
    static const struct
    {
        // One error can carry several codes, so specific entries must stay above general ones. An
        // unresolved host name brings 335544704 together with the general 335544721: the earlier
        // entry wins and the hint speaks of the name, not of the firewall.
        long code;
        // Null selects the text of missingColumn(), which keeps that wording in one place.
        const char *hint;
    } known[] = {
        {335545107, // isc_already_opened
         "another program holds this database file on the embedded engine (a kiosk already running, isql, the"
         " shop's application), which lets one program at a time in: close it, or put a server line (host:path)"
         " in Ch.txt so that every program goes through the Firebird server"},
        {335544472, // isc_login
         "the login is ISC_USER and ISC_PASSWORD in the kiosk's settings file; they must match a user of the server"
         " or of the database's security database"},
        {335545106, // isc_login_error, without isc_login: not the password
         "the login could not be made for a reason other than the password: this PC may have run out of file"
         " descriptors (the kiosk's log, process_open_fds on its monitoring endpoint), or the server offers no"
         " authentication method the client knows (AuthServer in the server's firebird.conf)"},
        {335544704, // isc_net_lookup_err
         "the host name does not resolve: check its spelling in Ch.txt, the machine's name service, or put the"
         " server's address (as 192.168.1.10:path) instead"},
        {335544722, NoServer}, // isc_net_connect_err
        {335544721, NoServer}, // isc_network_error
        {335544734, // isc_io_open_err
         "the path names a file on the server's disk for a host:path line, on this machine's for a local path;"
         " check it and the folder's permissions"},
        {335544344, // isc_io_error
         "the path names a file on the server's disk for a host:path line, on this machine's for a local path;"
         " check it and the folder's permissions"},
        {335544580, nullptr}, // isc_dsql_relation_err: a table unknown
        {335544578, nullptr}, // isc_dsql_field_err: a column unknown
    };
    for (const auto &entry : known) {
        // The table's texts are read as Latin-1, so they should stay plain ASCII: a UTF-8 letter
        // beyond it would come out as two or more wrong characters.
        if (error->hasCode(entry.code))
            return entry.hint ? QString::fromLatin1(entry.hint) : missingColumn();
    }
    // A database error with none of the listed codes ends here, with the same empty result as a
    // failure of another type.
    return {};
}

} // namespace failurehint
