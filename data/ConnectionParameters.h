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
    // attachment dropped, unless the server is seen to be alive; the window stays alive meanwhile.
    // 0: no bound at all.
    int answerTimeoutMilliseconds = 8000;
    // The most a call is waited for while its server still answers a second attachment (a slow
    // lookup on a large catalogue); the embedded engine, which cannot hang, is given this too.
    int longAnswerTimeoutMilliseconds = 120000;
    // How long the server has to answer that second attachment, and how often it is asked.
    int probeTimeoutMilliseconds = 3000;
    int probeEveryMilliseconds = 5000;
    // How long a read that met a lost or refused connection (a server restarting) is tried again
    // before its failure is reported.
    int retryMilliseconds = 10000;
};

namespace connectionparameters {

// Sets the parameters every connection and the Ch.txt reader use from now on: an attachment keeps
// those it was opened with. From any thread.
void install(const ConnectionParameters &parameters);
// A copy of the installed parameters, from any thread; before install(), an empty client
// library name and no login.
ConnectionParameters current();

} // namespace connectionparameters
