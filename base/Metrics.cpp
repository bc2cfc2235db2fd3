/*
 * Counts what the kiosk does in one process-wide set of figures and renders them as Prometheus
 * text or as a JSON status document. The recording functions change the shared figures under one
 * mutex. A reader takes a copy with figures() and passes it to exposition or statusDocument, which
 * work on that copy alone and need no lock. Facts not counted here, such as the version and the
 * process figures, come in through Extra.
 */
#include "base/Metrics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace metrics {

namespace {

// Guards s_figures as a whole. It is not recursive, so no function here may call another that
// locks while holding it.
std::mutex s_mutex;
Figures s_figures;

// Call with s_mutex held, and use the pointer only until it is released. Connections count from 1;
// another number gives nullptr, and the callers then record nothing.
ConnectionFigures *connectionFigures(int connection)
{
    if (connection < 1 || connection > Connections)
        return nullptr;
    return &s_figures.connections[size_t(connection - 1)];
}

// The database's name and the path in it (after "host:" or "host/port:") taken out of a text.
QString withoutDatabase(QString text, const QString &database)
{
    // Only the first line is kept, so details on later lines do not reach the status document.
    text = text.section(u'\n', 0, 0).trimmed();
    // An empty search text would match between all characters and fill the text with placeholders.
    if (database.isEmpty())
        return text;
    // The full name goes first, so that its host goes with it. Replacing the path first would
    // break up the full name and leave the host readable.
    text.replace(database, QStringLiteral("<database>"), Qt::CaseInsensitive);
    // For "srv/3050:/data/shop.fdb" the colon is at 8, and "/data/shop.fdb" is also replaced where
    // it stands alone. In "C:/data/shop.fdb" the only colon is at 1, before the search starts, so
    // the first replacement is the only one.
    const qsizetype colon = database.indexOf(u':', 2); // past a drive letter
    if (colon > 0 && colon + 1 < database.size())
        text.replace(database.mid(colon + 1), QStringLiteral("<database>"), Qt::CaseInsensitive);
    return text;
}

// A sample's value as Prometheus reads it.
QByteArray number(double value)
{
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    // Whole numbers are written plainly, since the 'g' format may turn 1000000 into 1e+06. Below
    // 1e15 a double holds each integer exactly and the cast cannot overflow.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QByteArray::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest).toLatin1();
}

// Builds the text in call order. Call family before the samples of that metric, as the format
// wants the HELP and TYPE lines ahead of them.
class Exposition
{
public:
    void family(const char *metric, const char *type, const char *help)
    {
        m_text += QByteArray("# HELP ") + metric + ' ' + help + "\n# TYPE " + metric + ' ' + type + '\n';
    }
    // Labels come ready made by label(), joined with commas when there are several; nothing is
    // escaped here.
    void sample(const QByteArray &metric, double value, const QByteArray &labels = {})
    {
        m_text += metric;
        if (!labels.isEmpty())
            m_text += '{' + labels + '}';
        m_text += ' ' + number(value) + '\n';
    }
    QByteArray text() const { return m_text; }

private:
    QByteArray m_text;
};

QByteArray label(const char *name, const QByteArray &value)
{
    QByteArray escaped = value;
    // Backslashes come first: done later, the ones added before quotes and newlines would be
    // doubled.
    escaped.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    return QByteArray(name) + "=\"" + escaped + '"';
}

// "1.10.2" as 1010002: versions compare as numbers do.
double versionNumber(const QString &version)
{
    // Each part has three decimal places to itself, so it is clamped to 999 to keep it from
    // spilling into the part before. "1.2" counts as 1.2.0 and gives 1002000; a part that is not a
    // plain number, such as "3-beta", counts as 0, and a fourth part is ignored.
    const QStringList parts = version.split(u'.');
    double number = 0;
    for (int i = 0; i < 3; ++i)
        number = number * 1000 + (i < parts.size() ? std::clamp(parts.at(i).toInt(), 0, 999) : 0);
    return number;
}

} // namespace

// These names become label values in the exposition, so changing one starts a new time series for
// whoever collects them. The switches have no default, which lets the compiler warn of an
// enumerator left out.
const char *name(ScanOutcome outcome)
{
    switch (outcome) {
    case ScanOutcome::Priced: return "priced";
    case ScanOutcome::NotRegistered: return "not_registered";
    case ScanOutcome::Failed: return "failed";
    }
    return "";
}

const char *name(Failure kind)
{
    switch (kind) {
    case Failure::GivenUp: return "given_up";
    case Failure::Lost: return "lost";
    case Failure::Refused: return "refused";
    case Failure::EngineError: return "engine_error";
    case Failure::LoginFailed: return "login_failed";
    }
    return "";
}

const char *name(SaveResult result)
{
    switch (result) {
    case SaveResult::Saved: return "saved";
    case SaveResult::Refused: return "refused";
    case SaveResult::Failed: return "failed";
    case SaveResult::Unknown: return "unknown";
    }
    return "";
}

void scanLookedUp(ScanOutcome outcome, std::chrono::nanoseconds took, const QDateTime &when)
{
    const double seconds = std::chrono::duration<double>(took).count();
    const std::lock_guard<std::mutex> lock(s_mutex);
    Figures &f = s_figures;
    // The enumerator is the array index. A new enumerator needs the count beside its enum raised
    // too, or this writes past the array.
    ++f.scans[size_t(outcome)];
    ++f.lookupCount;
    f.lookupSeconds += seconds;
    // Each bucket counts all lookups up to its bound, so one scan raises several: 0.03 s raises
    // those from 0.05 up to 120. A lookup longer than 120 s raises none and shows only in
    // lookupCount.
    for (size_t i = 0; i < LookupBuckets.size(); ++i)
        if (seconds <= LookupBuckets[i])
            ++f.lookupBuckets[i];
    f.lastScan = when;
    // The day changes with the first scan of another local date, not at midnight, so scansThatDay
    // may belong to an earlier day. Readers must compare scansDay, as statusDocument does.
    const QDate day = when.toLocalTime().date();
    if (day != f.scansDay) {
        f.scansDay = day;
        f.scansThatDay = 0;
    }
    ++f.scansThatDay;
}

void databaseAnswered(int connection)
{
    // Only the up figure changes; the last failure and its time stay to be read after the
    // connection is back.
    const std::lock_guard<std::mutex> lock(s_mutex);
    if (ConnectionFigures *c = connectionFigures(connection))
        c->up = true;
}

void databaseFailed(int connection, Failure kind, const QString &text, const QString &database, const QDateTime &when)
{
    // Done before locking, so that the text work holds up no other thread.
    const QString kept = withoutDatabase(text, database);
    const std::lock_guard<std::mutex> lock(s_mutex);
    if (ConnectionFigures *c = connectionFigures(connection)) {
        // An engine's error (a statement refused) says nothing of whether the server is there.
        if (kind != Failure::EngineError)
            c->up = false;
        // An engine error is still counted and kept as the last failure, although it leaves up as
        // it was, even when that is unknown.
        ++c->failures[size_t(kind)];
        c->lastFailure = kept;
        c->lastFailureAt = when;
    }
}

void editorSaved(SaveResult result)
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    ++s_figures.editorSaves[size_t(result)];
}

void databaseChecked(int connection, bool answers)
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    // Unlike databaseFailed, a check that finds no answer adds no failure and leaves the last
    // failure's text alone.
    if (ConnectionFigures *c = connectionFigures(connection))
        c->up = answers;
}

void endpointConnectionRefused()
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    ++s_figures.endpointConnectionsRefused;
}

void windowLooped(std::chrono::system_clock::time_point when)
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    s_figures.windowLastLoop = when;
}

// Returns a copy made under the lock, so its numbers belong together: the lookup count matches the
// buckets, for example.
Figures figures()
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    return s_figures;
}

void reset()
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    // The optional figures become unknown again as well, so up and the window's last loop vanish
    // from the exposition until they are next reported.
    s_figures = Figures();
}

QByteArray exposition(const Figures &f, const Extra &extra)
{
    Exposition out;
    out.family("quelvane_build_info", "gauge", "The kiosk's version: always 1.");
    // The value says nothing; the version is carried in the label.
    out.sample("quelvane_build_info", 1, label("version", extra.version.toUtf8()));

    out.family("quelvane_version_number", "gauge",
               "The kiosk's version as one number for comparing versions: major x 1000000 + minor x 1000 + patch.");
    out.sample("quelvane_version_number", versionNumber(extra.version), label("version", extra.version.toUtf8()));

    out.family("quelvane_scans_total", "counter", "Codes looked up, by outcome.");
    // Outcomes not seen yet are written as 0, so each series exists from the start and its first
    // increase can be noticed.
    for (int i = 0; i < ScanOutcomes; ++i)
        out.sample("quelvane_scans_total", double(f.scans[size_t(i)]), label("outcome", name(ScanOutcome(i))));

    out.family("quelvane_lookup_duration_seconds", "histogram", "Time from the scan's Enter to its answer.");
    // The stored buckets are already cumulative, as the histogram type demands, so they are not
    // summed here.
    for (size_t i = 0; i < LookupBuckets.size(); ++i)
        out.sample("quelvane_lookup_duration_seconds_bucket", double(f.lookupBuckets[i]), label("le", number(LookupBuckets[i])));
    // The +Inf bucket must equal the count, so both are written from lookupCount.
    out.sample("quelvane_lookup_duration_seconds_bucket", double(f.lookupCount), label("le", "+Inf"));
    out.sample("quelvane_lookup_duration_seconds_sum", f.lookupSeconds);
    out.sample("quelvane_lookup_duration_seconds_count", double(f.lookupCount));

    out.family("quelvane_database_up", "gauge",
               "Whether the server of that Ch.txt line answered its last call or check (absent before the first).");
    // A connection with no result yet gets no sample, because 0 would report a server as down that
    // nobody has asked.
    for (int i = 0; i < Connections; ++i)
        if (const auto &up = f.connections[size_t(i)].up)
            out.sample("quelvane_database_up", *up ? 1 : 0, label("connection", QByteArray::number(i + 1)));

    out.family("quelvane_database_failures_total", "counter", "Failed database calls, by connection and kind.");
    // Writes one sample for each pair of connection and kind, 2 x 5 = 10, zeros included.
    for (int i = 0; i < Connections; ++i)
        for (int k = 0; k < Failures; ++k)
            out.sample("quelvane_database_failures_total", double(f.connections[size_t(i)].failures[size_t(k)]),
                       label("connection", QByteArray::number(i + 1)) + ',' + label("kind", name(Failure(k))));

    out.family("quelvane_calls_left_behind", "gauge", "Database calls given up and still running.");
    out.sample("quelvane_calls_left_behind", extra.callsLeftBehind);

    out.family("quelvane_last_scan_timestamp_seconds", "gauge", "When the last code was looked up (0: none since the start).");
    out.sample("quelvane_last_scan_timestamp_seconds", f.lastScan.isValid() ? double(f.lastScan.toMSecsSinceEpoch()) / 1000 : 0);

    // Without a window the whole family is left out; a time of 0 would look like a window that
    // hangs.
    if (f.windowLastLoop) {
        out.family("quelvane_window_last_loop_timestamp_seconds", "gauge",
                   "When the window's thread last went round its event loop (it does every second).");
        out.sample("quelvane_window_last_loop_timestamp_seconds",
                   double(std::chrono::duration_cast<std::chrono::milliseconds>(f.windowLastLoop->time_since_epoch()).count()) / 1000);
    }

    out.family("quelvane_endpoint_connections_refused_total", "counter",
               "Connections to this endpoint closed as they came, past its limit of connections at once.");
    out.sample("quelvane_endpoint_connections_refused_total", double(f.endpointConnectionsRefused));

    out.family("quelvane_editor_saves_total", "counter", "Saves of the shop header asked in the editor, by result.");
    for (int i = 0; i < SaveResults; ++i)
        out.sample("quelvane_editor_saves_total", double(f.editorSaves[size_t(i)]), label("result", name(SaveResult(i))));

    const platform::ProcessFigures &p = extra.process;
    // A negative value leaves out the family with its header, so a figure that was not obtained is
    // not shown as a number.
    auto processFigure = [&out](const char *metric, const char *type, const char *help, double value) {
        if (value < 0)
            return;
        out.family(metric, type, help);
        out.sample(metric, value);
    };
    processFigure("process_start_time_seconds", "gauge", "Start time of the process since the Unix epoch in seconds.", p.startTimeSeconds);
    processFigure("process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.", p.cpuSeconds);
    processFigure("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.", p.residentBytes);
    processFigure("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.", p.virtualBytes);
    processFigure("process_open_fds", "gauge", "Number of open file descriptors.", p.openFds);
    processFigure("process_max_fds", "gauge", "Maximum number of open file descriptors.", p.maxFds);
    return out.text();
}

QByteArray statusDocument(const Figures &f, const Extra &extra, const QDateTime &started, const QDate &today)
{
    // An invalid time becomes JSON null, a valid one ISO text in UTC, whatever the machine's time
    // zone.
    auto when = [](const QDateTime &t) { return t.isValid() ? QJsonValue(t.toUTC().toString(Qt::ISODate)) : QJsonValue(); };
    QJsonArray databases;
    for (int i = 0; i < Connections; ++i) {
        const ConnectionFigures &c = f.connections[size_t(i)];
        // up has three states: true, false, and null before the first result. No failure so far
        // likewise gives null, not an empty text.
        QJsonObject db{{QStringLiteral("connection"), i + 1},
                       {QStringLiteral("up"), c.up ? QJsonValue(*c.up) : QJsonValue()},
                       {QStringLiteral("lastFailure"), c.lastFailure.isEmpty() ? QJsonValue() : QJsonValue(c.lastFailure)},
                       {QStringLiteral("lastFailureAt"), when(c.lastFailureAt)}};
        databases.append(db);
    }
    // scansThatDay counts only if its day is today; otherwise yesterday's number would stand until
    // the first scan of the morning. The cast is needed because QJsonValue takes no unsigned
    // 64-bit number.
    const QJsonObject status{{QStringLiteral("version"), extra.version},
                             {QStringLiteral("started"), when(started)},
                             {QStringLiteral("databases"), databases},
                             {QStringLiteral("callsLeftBehind"), extra.callsLeftBehind},
                             {QStringLiteral("lastScan"), when(f.lastScan)},
                             {QStringLiteral("scansToday"), qint64(f.scansDay == today ? f.scansThatDay : 0)}};
    return QJsonDocument(status).toJson(QJsonDocument::Indented);
}

} // namespace metrics
