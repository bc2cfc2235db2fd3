#pragma once

#include <QString>

// What the application hands the data layer at start: which client library to load, the login,
// and the code page of text without a character set of its own. The data layer reads no
// environment of its own.
struct ConnectionParameters
{
    QString clientLibrary;
    QString user;
    QString password; // never logged or shown
    QString codePage;
    // How long a prepared statement is trusted to fit its tables before their versions are read
    // again (a column the shop's application added or changed shows within this time).
    int tableCheckMilliseconds = 1000;
    // How long attaching waits for a server that does not answer (a pulled cable, a hung server).
    int connectTimeoutSeconds = 5;
    // How long any database call may go without an answer before it is given up and its
    // attachment dropped; the window stays alive meanwhile.
    int answerTimeoutMilliseconds = 8000;
};

namespace connectionparameters {

// Sets the parameters every connection and the Ch.txt reader use from now on.
void install(const ConnectionParameters &parameters);
// The installed parameters; before install(), an empty client library name and no login.
const ConnectionParameters &current();

} // namespace connectionparameters
