#pragma once

#include <QString>

// The few settings the kiosk takes from its environment besides Ch.txt. Firebird's own
// ISC_USER and ISC_PASSWORD carry the login, so a technician sets them the way every Firebird
// tool expects.
namespace settings {

// QUELVANE_CLIENT_LIBRARY, else the platform's name of the Firebird client library.
QString clientLibrary();

// ISC_USER, else "SYSDBA".
QString userName();

// ISC_PASSWORD, else Firebird's factory password. Never logged or shown.
QString password();

// QUELVANE_CODEPAGE, else the platform's 8-bit code page.
QString codePage();

// QUELVANE_ANSWER_TIMEOUT: seconds a database call may go unanswered before it is given up
// (a hung server, a pulled cable); else 8. Whole or decimal seconds, at least 0.1.
int answerTimeoutMilliseconds();

} // namespace settings
