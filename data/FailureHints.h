#pragma once

#include <QString>

#include <exception>

// The likely cause of a database failure, in words a technician can act on, told by the error
// codes the engine reported (never by words of its message, which vary with the language and
// the version). Empty when no cause is known.
namespace failurehint {

QString forFailure(const std::exception &failure);

// For the kiosk's own binding messages: a column the shop's database lacks, or types otherwise.
QString missingColumn();
QString typeMismatch();

} // namespace failurehint
