#pragma once

#include "base/Wording.h"

#include <QString>

#include <exception>

// The likely cause of a database failure, in words a technician can act on, told by the error
// codes the engine reported (never by words of its message, which vary with the language and
// the version). Empty when no cause is known.
namespace failurehint {

// Each hint names where the thing to change is changed on this system (the settings file on
// Linux; the set-up window or the settings on Windows).
QString forFailure(const std::exception &failure);
// The same in English, Arabic and French (the set-up window shows the last two).
Wording wordingFor(const std::exception &failure);

// isc_no_priv: the login may not do what was asked (read a table, create an index, make a login).
inline constexpr long NoPermission = 335544352;

// An attachment's slow answer after this server refused a login: said as such, not as a hung
// server or a firewall.
Wording slowAfterRefusedLogins();

// For the kiosk's own binding messages: a column the shop's database lacks, or types otherwise.
Wording missingColumn();
Wording typeMismatch();

} // namespace failurehint
