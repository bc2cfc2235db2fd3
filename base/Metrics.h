#pragma once

#include "base/platform/System.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

// The kiosk's figures for whoever watches it from afar: kept as the kiosk works, by any thread,
// without ever waiting for the database; read at any moment as one consistent picture.
// Nothing kept names a code that was scanned, a login or a server's path.
namespace metrics {

enum class ScanOutcome { Priced, NotRegistered, Failed };
inline constexpr int ScanOutcomes = 3;

// How a database call failed: given up (no answer within its bound), its connection lost,
// refused (no server at the address, a login refused, a server known not to answer), or an
// error the engine reported.
enum class Failure { GivenUp, Lost, Refused, EngineError, LoginFailed };
inline constexpr int Failures = 5;

// How a save of the shop header ended: saved, refused (another program changed the record),
// failed (the database), or unknown (no answer after the commit was sent).
enum class SaveResult { Saved, Refused, Failed, Unknown };
inline constexpr int SaveResults = 4;

// The connections by the Ch.txt line they come from.
inline constexpr int Connections = 2;

// Upper bounds of the lookup time's buckets, in seconds: from a millisecond to two minutes.
inline constexpr std::array<double, 16> LookupBuckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                      0.5,   1,      2.5,   5,    10,   30,    60,   120};

void scanLookedUp(ScanOutcome outcome, std::chrono::nanoseconds took, const QDateTime &when);
// A call on the connection of Ch.txt line `connection` (1 or 2) was answered.
void databaseAnswered(int connection);
// A call on it failed. The text is kept for the status page without the database's name:
// each occurrence of `database` and of the path in it is replaced.
void databaseFailed(int connection, Failure kind, const QString &text, const QString &database,
                    const QDateTime &when);
// The background check (or the probe of a server taken for gone) found the server of the
// connection answering or not: its up figure only, no call counted.
void databaseChecked(int connection, bool answers);
void editorSaved(SaveResult result);
// The monitoring endpoint closed a connection as it came, past its limit of connections.
void endpointConnectionRefused();
// The window's thread went round its event loop (its heartbeat, read by the watchdog too).
void windowLooped(std::chrono::system_clock::time_point when);

struct ConnectionFigures
{
    std::optional<bool> up; // unknown before its first call
    std::array<std::uint64_t, Failures> failures{};
    QString lastFailure;
    QDateTime lastFailureAt;
};

struct Figures
{
    std::array<std::uint64_t, ScanOutcomes> scans{};
    std::array<std::uint64_t, LookupBuckets.size()> lookupBuckets{}; // cumulative, as exposed
    std::uint64_t lookupCount = 0;
    double lookupSeconds = 0;
    std::array<ConnectionFigures, Connections> connections;
    std::array<std::uint64_t, SaveResults> editorSaves{};
    QDateTime lastScan;
    QDate scansDay;
    std::uint64_t scansThatDay = 0;
    std::uint64_t endpointConnectionsRefused = 0;
    std::optional<std::chrono::system_clock::time_point> windowLastLoop; // none: no window
};

Figures figures();
// Back to nothing counted (tests).
void reset();

struct Extra
{
    QString version;
    int callsLeftBehind = 0;
    platform::ProcessFigures process;
};

// Prometheus' text exposition format (version 0.0.4).
QByteArray exposition(const Figures &figures, const Extra &extra);
// The same facts as a small JSON document for a person or a script; scansToday counts the
// scans of `today` (local time).
QByteArray statusDocument(const Figures &figures, const Extra &extra, const QDateTime &started, const QDate &today);

const char *name(ScanOutcome outcome);
const char *name(Failure kind);
const char *name(SaveResult result);

} // namespace metrics
