// The kiosk seen from afar: the figures it keeps, its HTTP endpoint under good and bad requests,
// the codes the catalogue lacks, and Prometheus itself scraping a kiosk that is being scanned
// into while its database server goes away and comes back.
#include "app/MetricsServer.h"
#include "app/Startup.h"
#include "base/Metrics.h"
#include "base/UnknownCodes.h"
#include "data/ConnectionParameters.h"
#include "tests/KioskFixture.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QMutex>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using testbed::Engine;
using testbed::TempDatabase;

namespace {

// The trailing Z in the literals makes Qt::ISODate read them as UTC, so the times the tests
// compare as text do not depend on the machine's time zone.
QDateTime at(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// Sends the bytes as they are and returns the status of the answer, or 0 when the connection
// closed without one.
int rawStatus(quint16 port, const QByteArray &request, QByteArray *answer = nullptr)
{
    // The socket lives for one call and works by blocking waits alone, without an event loop, so
    // plain std::threads can call this at the same time. A connection that cannot be made gives
    // -1, apart from the 0 of one that closed without an answer.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(3000))
        return -1;
    socket.write(request);
    // For a large request this may return with only part of the bytes gone; the waits in the loop
    // below go on sending the rest while they watch for an answer.
    socket.waitForBytesWritten(3000);
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    // Ends when the server closes, when a whole answer is in, or after 8 s. That is longer than
    // the 5 s the endpoint gives a slow client, so its own time limit shows up first.
    while (clock.elapsed() < 8000 && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(200);
        got += socket.readAll();
        // A refusal counts as complete once its header block has ended; its body is not waited
        // for.
        if (got.contains("\r\n\r\n") && !got.startsWith("HTTP/1.1 200"))
            break;
        if (got.startsWith("HTTP/1.1 200") && got.contains("\r\n\r\n")) {
            // A 200 is complete when the bytes after the blank line reach Content-Length. With the
            // blank line at index 100 and a body of 5, the size must be 109: 109 - 100 - 4 = 5. An
            // answer to HEAD that announces a length never gets there, so it is the close that
            // ends the loop.
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Content-Length: ([0-9]+)"))
                                                  .match(QString::fromLatin1(got));
            if (m.hasMatch() && got.size() - got.indexOf("\r\n\r\n") - 4 >= m.captured(1).toInt())
                break;
        }
    }
    // Takes what is still buffered. If the server answered and closed during the write, the loop
    // body never ran and this is the only read.
    got += socket.readAll();
    if (answer)
        *answer = got;
    // Anchored at the start, so bytes that do not begin with a status line also give 0, not just
    // an empty answer.
    const QRegularExpressionMatch status = QRegularExpression(QStringLiteral("^HTTP/1\\.[01] ([0-9]{3})")).match(QString::fromLatin1(got));
    return status.hasMatch() ? status.captured(1).toInt() : 0;
}

// Builds the request by hand: the path goes out as it is given, with nothing normalised or
// escaped, so "/../etc/passwd" reaches the server in that form. "Connection: close" has the server
// end the connection, which lets rawStatus stop early. An empty token leaves the Authorization
// header out.
QByteArray get(const QString &path, const QByteArray &token = {})
{
    QByteArray request = "GET " + path.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!token.isEmpty())
        request += "Authorization: Bearer " + token + "\r\n";
    return request + "\r\n";
}

// The value of a line "name{labels} value" of an exposition.
double sampleValue(const QByteArray &exposition, const QString &series)
{
    // The space after the series must match too, so a bare name does not pick up its labelled
    // series, and the "# HELP" and "# TYPE" lines never match. For the line "x_total 3" and the
    // series "x_total", mid(8) leaves "3". A missing series gives -1, which no count or up figure
    // can be.
    for (const QByteArray &line : exposition.split('\n'))
        if (line.startsWith(series.toLatin1() + ' '))
            return line.mid(series.size() + 1).toDouble();
    return -1;
}

} // namespace

class TestMonitoring : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the first test, so the parameters are in place before a kiosk opens
    // a connection.
    void initTestCase() { installConnectionParameters(); }

    // Most scanned first; a code the catalogue knows again drops out; only the most recently
    // seen codes are kept.
    void unknownCodesAreRankedAndBounded()
    {
        // Room for three codes, so that the fourth distinct one has to push another out.
        UnknownCodes codes(QString(), 3);
        codes.notRegistered(QStringLiteral("111"), at("2026-12-01T09:00:00Z"));
        codes.notRegistered(QStringLiteral("222"), at("2026-12-01T09:01:00Z"));
        codes.notRegistered(QStringLiteral("333"), at("2026-12-01T09:02:00Z"));
        codes.notRegistered(QStringLiteral("222"), at("2026-12-01T10:00:00Z"));
        codes.notRegistered(QStringLiteral("222"), at("2026-12-01T11:00:00Z"));
        codes.notRegistered(QStringLiteral("333"), at("2026-12-01T11:30:00Z"));
        // The count decides before the time: 222 with 3 scans stands above 333 with 2, though 333
        // was scanned last. The literal is split after \xBF because a hex escape takes every hex
        // digit that follows, and the "c" of "code" is one.
        QCOMPARE(codes.csv(), QByteArray("\xEF\xBB\xBF" "code,times_scanned,first_seen,last_seen\r\n"
                                         "\t222,3,2026-12-01T09:01:00Z,2026-12-01T11:00:00Z\r\n"
                                         "\t333,2,2026-12-01T09:02:00Z,2026-12-01T11:30:00Z\r\n"
                                         "\t111,1,2026-12-01T09:00:00Z,2026-12-01T09:00:00Z\r\n"));
        // Leaves 111 and 222, so 444 fills the third place and 555 is the one that exceeds the
        // bound. What remains is 222, 444 and 555.
        codes.found(QStringLiteral("333"));
        codes.notRegistered(QStringLiteral("444"), at("2026-12-01T12:00:00Z"));
        codes.notRegistered(QStringLiteral("555"), at("2026-12-01T12:01:00Z")); // 111, seen longest ago, goes
        QCOMPARE(codes.size(), 3);
        QVERIFY(!codes.csv().contains("111"));
        QVERIFY(codes.csv().contains("\t444,1,"));

        // A burst of junk scanned once each does not push out a code customers keep scanning.
        UnknownCodes kept(QString(), 100);
        // Three scans, the last at 09:00:02, while the junk begins at 10:00. By age alone this
        // code would be the first to go among 5001; its higher count has to keep it.
        for (int i = 0; i < 3; ++i)
            kept.notRegistered(QStringLiteral("6130009999991"), at("2026-12-01T09:00:00Z").addSecs(i));
        for (int i = 0; i < 5000; ++i)
            kept.notRegistered(QStringLiteral("JUNK%1").arg(i), at("2026-12-01T10:00:00Z").addSecs(i));
        QCOMPARE(kept.size(), 100);
        QVERIFY(kept.csv().contains("6130009999991"));
    }

    // The file survives the program: codes with commas, quotes, and a spreadsheet formula come
    // back as they were scanned; the file is written at most once a minute, and a line that is
    // not the program's own is skipped.
    void unknownCodesSurviveARestart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QLatin1String(unknowncodes::FileName));
        const QStringList scanned{QStringLiteral("6130001000014"), QStringLiteral("A,B"), QStringLiteral("say \"hi\""),
                                  QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("-12")};
        {
            UnknownCodes codes(path);
            QDateTime t = at("2026-12-01T09:00:00Z");
            for (const QString &code : scanned)
                codes.notRegistered(code, t = t.addSecs(1));
            // On the steady clock: the wall clock's time (the codes' own) plays no part.
            const auto saved = std::chrono::steady_clock::now();
            QVERIFY(codes.saveIfDue(saved));
#ifndef _WIN32
            QCOMPARE(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
#endif
            QVERIFY(codes.csv().contains("\"'=HYPERLINK(\"\"x\"\")\""));
            QVERIFY(codes.csv().contains("\t6130001000014,1,"));
            codes.notRegistered(QStringLiteral("later"), t);
            QVERIFY(codes.saveIfDue(saved + std::chrono::seconds(30)));
            QVERIFY(!UnknownCodes(path).csv().contains("later"));
            QVERIFY(codes.saveIfDue(saved + std::chrono::seconds(61)));
            QVERIFY(UnknownCodes(path).csv().contains("later"));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write("not,a,line,of,ours\r\n\"unclosed,1,x\r\n");
        file.close();
        UnknownCodes again(path);
        QCOMPARE(again.size(), scanned.size() + 1);
        for (const QString &code : scanned) {
            again.found(code);
        }
        QCOMPARE(again.size(), 1);
    }

    // The file as a spreadsheet opens it, with either separator: UTF-8 (a byte order mark), one
    // cell for each field, no cell a formula, a code of digits behind a tab (text, not a number),
    // every code readable as scanned.
    void unknownCodesOpenInASpreadsheet_data()
    {
        // Each row runs the same file through a different separator, because the program writes
        // commas whatever the spreadsheet expects.
        QTest::addColumn<QChar>("separator");
        QTest::newRow("comma") << QChar(u',');
        QTest::newRow("semicolon (French spreadsheets)") << QChar(u';');
    }

    void unknownCodesOpenInASpreadsheet()
    {
        QFETCH(QChar, separator);
        // Each code has its trap: "A;=1+1;" would yield a formula cell when split at semicolons,
        // "0012345" would lose its zeros as a number and the 20 digits their precision, the next
        // four begin with the characters that start a formula, "A,B" holds the file's own
        // separator, and the last needs UTF-8.
        const QStringList scanned{QStringLiteral("A;=1+1;"), QStringLiteral("0012345"), QStringLiteral("12345678901234567890"),
                                  QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("-12"), QStringLiteral("+1"),
                                  QStringLiteral("@SUM(A1)"), QStringLiteral("A,B"), QStringLiteral(u"رمز-7")};
        UnknownCodes codes;
        QDateTime t = at("2026-12-01T09:00:00Z");
        for (const QString &code : scanned)
            codes.notRegistered(code, t = t.addSecs(1));
        const QByteArray csv = codes.csv();
        QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
        // The three bytes of the byte order mark are cut off first. Splitting at line ends works
        // because none of the codes holds one; SkipEmptyParts drops the empty piece after the
        // last. The result is a header and nine lines.
        const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), scanned.size() + 1);
        QStringList shown;
        for (const QString &line : lines.mid(1)) {
            // Cells as a spreadsheet splits the line: quotes as RFC 4180 has them.
            QStringList cells{QString()};
            // True between an opening quote and its closing one; a separator met meanwhile is text
            // and starts no new cell.
            bool quoted = false;
            for (qsizetype i = 0; i < line.size(); ++i) {
                const QChar c = line.at(i);
                // A doubled quote inside a quoted cell stands for one quote, and the extra ++i
                // steps over its second half. This test has to come before the plain quote, which
                // would otherwise close the cell halfway: ""x"" inside quotes must read as "x".
                if (c == u'"' && quoted && i + 1 < line.size() && line.at(i + 1) == u'"')
                    cells.back() += u'"', ++i;
                else if (c == u'"')
                    quoted = !quoted;
                else if (c == separator && !quoted)
                    cells << QString();
                else
                    cells.back() += c;
            }
            // Only the comma is the file's real separator. Split at semicolons, a line is mostly
            // one long cell with its commas inside, so the number of cells says nothing there.
            if (separator == u',')
                QCOMPARE(cells.size(), 4);
            // Checked for both separators and in every cell, not just the code's, since a code
            // containing a semicolon could otherwise put a formula in a later cell. A cell behind
            // a tab or an apostrophe passes, because its first character is no longer one of the
            // four.
            for (const QString &cell : cells) {
                const bool formula = !cell.isEmpty() && QStringLiteral("=+-@").contains(cell.front());
                QVERIFY2(!formula, qPrintable(cell));
            }
            const QString code = cells.front();
            // Aims at codes of digits: an unprotected "0012345" has a digit second and a digit
            // first, and fails. With the tab in front the second character is still a digit but
            // the first is the tab, which passes.
            if (separator == u',' && code.size() > 1 && code.at(1).isDigit())
                QVERIFY2(code.front() == u'\t' || code.front().isLetter(), qPrintable(code));
            shown << (code.startsWith(u'\t') ? code.mid(1) : code);
        }
        // A code may show with the apostrophe that keeps it from being a formula, as '-12 does.
        // With semicolons the first cell also carries the count and the times, so the comparison
        // is made for commas only.
        for (const QString &code : scanned)
            QVERIFY2(shown.contains(code) || shown.contains(u'\'' + code) || separator == u';', qPrintable(code));
        if (separator == u',')
            QCOMPARE(shown.size(), scanned.size());
    }

    // What the endpoint says passes Prometheus' own check, and a failure's text keeps no trace of
    // the database's name or path.
    void exposesWhatPrometheusReads_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("failure");
        // The connection string names the server as well, while the failure's text quotes only the
        // path. The path therefore has to be recognised on its own, not just the whole string.
        QTest::newRow("server and path") << "srv-pos/3050:D:\\Shop\\POS.FDB"
                                         << "I/O error during \"CreateFile (open)\" operation for file \"D:\\Shop\\POS.FDB\"";
        // A text over two lines with a path in small letters; the check for POS.FDB below ignores
        // case, so it catches this one too.
        QTest::newRow("local path") << "/srv/shop/pos.fdb" << "I/O error for file \"/srv/shop/pos.fdb\"\nError while trying to open file";
    }

    void exposesWhatPrometheusReads()
    {
        QFETCH(QString, database);
        QFETCH(QString, failure);
        // Starts the process-wide figures from zero, without which the exact counts below would
        // include scans of other tests.
        metrics::reset();
        const QDateTime now = QDateTime::currentDateTime();
        // One duration for each region of the histogram: 3 ms falls under the 0.005 bound, 40 ms
        // above it, and 200 s beyond 120. Buckets are cumulative, so the three bounds checked
        // below read 1, 2 and 3.
        metrics::scanLookedUp(metrics::ScanOutcome::Priced, std::chrono::milliseconds(3), now);
        metrics::scanLookedUp(metrics::ScanOutcome::NotRegistered, std::chrono::milliseconds(40), now);
        metrics::scanLookedUp(metrics::ScanOutcome::Failed, std::chrono::seconds(200), now);
        metrics::databaseAnswered(2);
        metrics::databaseFailed(1, metrics::Failure::Lost, failure, database, now);
        metrics::editorSaved(metrics::SaveResult::Saved);
        // metricsText and statusText are static and take these options directly, so no endpoint is
        // opened in this test.
        const MetricsServer::Options options{QStringLiteral("127.0.0.1:0"), QString(), QStringLiteral("1.0"), now};
        const QByteArray text = MetricsServer::metricsText(options);
        QCOMPARE(sampleValue(text, QStringLiteral("quelvane_scans_total{outcome=\"priced\"}")), 1.0);
        QCOMPARE(sampleValue(text, QStringLiteral("quelvane_lookup_duration_seconds_bucket{le=\"0.005\"}")), 1.0);
        QCOMPARE(sampleValue(text, QStringLiteral("quelvane_lookup_duration_seconds_bucket{le=\"120\"}")), 2.0);
        QCOMPARE(sampleValue(text, QStringLiteral("quelvane_lookup_duration_seconds_bucket{le=\"+Inf\"}")), 3.0);
        QCOMPARE(sampleValue(text, QStringLiteral("quelvane_database_up{connection=\"1\"}")), 0.0);
        QCOMPARE(sampleValue(text, QStringLiteral("quelvane_database_up{connection=\"2\"}")), 1.0);
        QCOMPARE(sampleValue(text, QStringLiteral("quelvane_database_failures_total{connection=\"1\",kind=\"lost\"}")), 1.0);
        // Plausibility only: more than a megabyte in use, and a start time in seconds since 1970,
        // where 1.7e9 falls in late 2023. A time since boot would fail.
        QVERIFY(sampleValue(text, QStringLiteral("process_resident_memory_bytes")) > 1e6);
        QVERIFY(sampleValue(text, QStringLiteral("process_start_time_seconds")) > 1.7e9);

        const QJsonObject status = QJsonDocument::fromJson(MetricsServer::statusText(options)).object();
        // The array counts from 0 and connections from 1, so element 0 is connection 1, the one
        // that failed.
        const QJsonObject first = status.value(QStringLiteral("databases")).toArray().at(0).toObject();
        // The default is true, so a missing "up" fails the comparison instead of passing for
        // false.
        QCOMPARE(first.value(QStringLiteral("up")).toBool(true), false);
        const QString kept = first.value(QStringLiteral("lastFailure")).toString();
        QVERIFY2(kept.startsWith(QStringLiteral("I/O error")) && kept.contains(QStringLiteral("<database>")), qPrintable(kept));
        QVERIFY2(!kept.contains(QStringLiteral("POS.FDB"), Qt::CaseInsensitive), qPrintable(kept));
        // The lookup that failed and the code not registered count as scans as well, not just the
        // priced one.
        QCOMPARE(status.value(QStringLiteral("scansToday")).toInt(), 3);

        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        if (promtool.isEmpty())
            QSKIP("promtool missing (scripts/setup.sh installs prometheus)");
        QProcess check;
        check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
        // promtool reads the exposition from its standard input until the end; without closing the
        // channel it would go on waiting and waitForFinished would run out.
        check.write(text);
        check.closeWriteChannel();
        QVERIFY(check.waitForFinished(20000));
        QVERIFY2(check.exitCode() == 0, check.readAll().constData());
    }

    // The endpoint answers what it serves, refuses everything else with the right status, and is
    // still there afterwards.
    void refusesBadRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        // Must stay equal to the token refusesBadRequests gives its endpoint; the rows for wrong
        // tokens are built as near misses of it.
        const QByteArray token = "Tok-3n";
        const QByteArray auth = "Authorization: Bearer " + token + "\r\n";
        QTest::newRow("GET /metrics, token") << get(QStringLiteral("/metrics"), token) << 200;
        QTest::newRow("GET /status, token") << get(QStringLiteral("/status"), token) << 200;
        QTest::newRow("GET /unknown-codes.csv, token") << get(QStringLiteral("/unknown-codes.csv"), token) << 200;
        QTest::newRow("HEAD /metrics, token") << QByteArray("HEAD /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + auth + "\r\n") << 200;
        QTest::newRow("GET /metrics?x=1, token") << get(QStringLiteral("/metrics?x=1"), token) << 200;
        QTest::newRow("GET /metrics, no token") << get(QStringLiteral("/metrics")) << 401;
        // Differs from the token in the case of its last letter only, so a comparison that ignores
        // case would let it in. The scheme name in front, by contrast, may come in any case, as
        // the next two rows show.
        QTest::newRow("GET /metrics, wrong token") << get(QStringLiteral("/metrics"), "Tok-3N") << 401;
        QTest::newRow("GET /metrics, scheme in small letters") << QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: bearer " + token + "\r\n\r\n") << 200;
        QTest::newRow("GET /metrics, scheme in capitals") << QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: BEARER " + token + "\r\n\r\n") << 200;
        // The right token with one character more: comparing only the first characters would
        // accept it.
        QTest::newRow("GET /metrics, token as a prefix") << get(QStringLiteral("/metrics"), token + "x") << 401;
        QTest::newRow("GET /unknown-codes.csv, no token") << get(QStringLiteral("/unknown-codes.csv")) << 401;
        QTest::newRow("GET /, token") << get(QStringLiteral("/"), token) << 404;
        QTest::newRow("GET /../etc/passwd, token") << get(QStringLiteral("/../etc/passwd"), token) << 404;
        QTest::newRow("GET /metrics/, token") << get(QStringLiteral("/metrics/"), token) << 404;
        QTest::newRow("POST /metrics") << QByteArray("POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nConnection: close\r\n" + auth + "\r\n{}") << 405;
        // No token is sent, yet the answer is 405 and not 401: the method is judged before the
        // token.
        QTest::newRow("DELETE /status") << QByteArray("DELETE /status HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n") << 405;
        QTest::newRow("PUT /unknown-codes.csv") << QByteArray("PUT /unknown-codes.csv HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n") << 405;
        QTest::newRow("OPTIONS *") << QByteArray("OPTIONS * HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n") << 405;
        // The method also comes before the size of the body: this gives 405, while a GET with the
        // same body gives 413.
        QTest::newRow("POST, 1 MB body") << QByteArray("POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\nConnection: close\r\n\r\n" + QByteArray(1048576, 'x')) << 405;
        QTest::newRow("GET, 1 MB body") << QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\nConnection: close\r\n" + auth + "\r\n" + QByteArray(1048576, 'x')) << 413;
        // Chunked encoding announces no length, so a body of merely 5 bytes is refused like a
        // large one.
        QTest::newRow("GET, chunked body") << QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n" + auth + "\r\n5\r\nhello\r\n0\r\n\r\n") << 413;
        QTest::newRow("GET, 10 kB path") << get(QStringLiteral("/") + QString(10000, u'a'), token) << 414;
        // Sent without a token and still answered 431, so the limits on the head apply before the
        // token is looked at.
        QTest::newRow("GET, 20 kB header") << QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(20000, 'b') + "\r\n\r\n") << 431;
        // The header line never ends, so the refusal has to come while the line is still arriving.
        QTest::newRow("GET, 1 MB header line, no end") << QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(1 << 20, 'b')) << 431;
        // Each line is some 10 bytes, about 1 kB in all, far less than the heads refused for size;
        // what this row exceeds is the number of headers.
        QByteArray manyHeaders = "GET /metrics HTTP/1.1\r\nHost: x\r\n" + auth;
        for (int i = 0; i < 101; ++i)
            manyHeaders += "X-" + QByteArray::number(i) + ": y\r\n";
        QTest::newRow("GET, 101 headers") << manyHeaders + "\r\n" << 431;
        // The reverse case: 60 lines of about 608 bytes, each far shorter than the 20 kB line and
        // fewer than the 101 headers above, but some 36 kB together.
        QByteArray largeHead = "GET /metrics HTTP/1.1\r\nHost: x\r\n" + auth;
        for (int i = 0; i < 60; ++i)
            largeHead += "X-" + QByteArray::number(i) + ": " + QByteArray(600, 'z') + "\r\n";
        QTest::newRow("GET, 36 kB of headers") << largeHead + "\r\n" << 431;
        // The length is given because the data holds zero bytes; without it the array would end
        // after the first four. The 15 are 11 bytes and the blank line's 4.
        QTest::newRow("garbage") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15) << 400;
        QTest::newRow("no version") << QByteArray("GET /metrics\r\n\r\n") << 400;
    }

    void refusesBadRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        // Made by the first row and kept for the others, so each row also shows that the endpoint
        // outlived the requests before it. Port 0 lets the system choose a free one, which port()
        // then reports.
        if (!m_endpoint)
            m_endpoint = std::make_unique<MetricsServer>(
                MetricsServer::Options{QStringLiteral("127.0.0.1:0"), QStringLiteral("Tok-3n"), QStringLiteral("1.0"), QDateTime::currentDateTime()});
        QByteArray answer;
        const int got = rawStatus(quint16(m_endpoint->port()), request, &answer);
        qInfo().noquote() << QTest::currentDataTag() << "->" << got;
        QVERIFY2(status == 0 ? got == 0 || (got >= 400 && got < 500) : got == status, answer.left(300).constData());
        // An answer to HEAD ends with its blank line; a body after it would fail here. The check
        // goes by the row's name, so HEAD rows must begin with that word.
        if (QByteArray(QTest::currentDataTag()).startsWith("HEAD"))
            QVERIFY(answer.endsWith("\r\n\r\n"));
        // Still answering.
        QCOMPARE(rawStatus(quint16(m_endpoint->port()), get(QStringLiteral("/status"), "Tok-3n")), 200);
    }

    // No stranger keeps an honest scrape out. Strangers' connections come from other loopback
    // addresses (127.0.0.2 and up) and take places as each attack has them; then Prometheus (from
    // 127.0.0.1, with the token) asks: it is answered at once. One address holds 4 places at
    // most (its newcomers take the places of its own that waited longest); when every place is
    // taken, the connection that has waited longest for a whole request gives way; a request
    // without the token is answered 401 and its connection closed.
    void strangersCannotKeepAScrapeOut_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("addresses");
        QTest::addColumn<QByteArray>("says");
        QTest::addColumn<int>("held");     // of theirs, once the endpoint has taken them all
        QTest::addColumn<bool>("givesWay"); // the scrape takes the place of the one that waited longest
        QTest::newRow("16 silent, one address") << 16 << 1 << QByteArray() << 4 << false;
        QTest::newRow("16 silent, 16 addresses") << 16 << 16 << QByteArray() << 16 << true;
        QTest::newRow("60 silent, 60 addresses") << 60 << 60 << QByteArray() << 16 << true;
        QTest::newRow("16 heads without an end, 16 addresses") << 16 << 16 << QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\n") << 16 << true;
        QTest::newRow("16 bodies announced, never sent") << 16 << 16 << QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n") << 16 << true;
        QTest::newRow("16 requests without the token") << 16 << 16 << get(QStringLiteral("/metrics")).replace("Connection: close\r\n", "") << 0 << false;
    }

    void strangersCannotKeepAScrapeOut()
    {
        QFETCH(int, connections);
        QFETCH(int, addresses);
        QFETCH(QByteArray, says);
        QFETCH(int, held);
        QFETCH(bool, givesWay);
        // No connection's time runs out while the test sets its attack up, however long that takes.
        MetricsServer::Limits limits;
        limits.head = limits.keepAlive = std::chrono::minutes(5);
        limits.lifetime = std::chrono::minutes(10);
        const MetricsServer endpoint({QStringLiteral("127.0.0.1:0"), QStringLiteral("Tok-3n"), QStringLiteral("1.0"),
                                      QDateTime::currentDateTime(), false, limits});
        const auto port = quint16(endpoint.port());
        const std::uint64_t refusedBefore = metrics::figures().endpointConnectionsRefused;
        std::vector<std::unique_ptr<QTcpSocket>> theirs;
        for (int i = 0; i < connections; ++i) {
            theirs.push_back(std::make_unique<QTcpSocket>());
            QVERIFY(theirs.back()->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i % addresses))));
            theirs.back()->connectToHost(QStringLiteral("127.0.0.1"), port);
            QVERIFY(theirs.back()->waitForConnected(3000));
            theirs.back()->write(says);
            // Each taken in its turn: the order in which they wait is the order they came in.
            if (held > 0)
                QTRY_COMPARE(endpoint.connectionsHeld(), std::min(i + 1, held));
        }
        const auto open = [&theirs] {
            return int(std::count_if(theirs.begin(), theirs.end(), [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; }));
        };
        QTRY_COMPARE(open(), held);
        QTRY_COMPARE(endpoint.connectionsHeld(), held);
        const int oldestHeld = connections - held;
        QCOMPARE(rawStatus(port, get(QStringLiteral("/metrics"), "Tok-3n")), 200);
        if (givesWay) {
            QTRY_COMPARE(theirs[size_t(oldestHeld)]->state(), QAbstractSocket::UnconnectedState);
            QTRY_COMPARE(open(), held - 1);
        }
        QCOMPARE(open(), held - int(givesWay));
        // Each one closed to make room, or past its address's places, is counted (the endpoint
        // counts one that gave way just after closing it: waited for, not read at once).
        if (says.isEmpty())
            QTRY_COMPARE(int(metrics::figures().endpointConnectionsRefused - refusedBefore), connections - held + int(givesWay));
        QCOMPARE(sampleValue(MetricsServer::metricsText({}), QStringLiteral("quelvane_endpoint_connections_refused_total")),
                 double(metrics::figures().endpointConnectionsRefused));
    }

    // A connection's time is bounded: its silence, its request's head, and its whole life,
    // however busy it keeps itself (here with short limits: a head whole within 1 s, a life of
    // 3 s, a request every 200 ms).
    void boundsAConnectionsTime_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("every");      // ms between its bytes (0: all at once)
        QTest::addColumn<int>("notBefore");  // ms
        QTest::addColumn<bool>("answered");
        QTest::newRow("silent") << QByteArray() << 0 << 1000 << false;
        QTest::newRow("a head's byte every 100 ms") << QByteArray("GET /status HTTP/1.1\r\nHost: x\r\nX-Slow: " + QByteArray(100, 's')) << 100 << 1000 << false;
        QTest::newRow("requests with the token, kept alive")
            << get(QStringLiteral("/status"), "Tok-3n").replace("Connection: close\r\n", "") << 0 << 3000 - 1000 << true;
    }

    void boundsAConnectionsTime()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, every);
        QFETCH(int, notBefore);
        QFETCH(bool, answered);
        MetricsServer::Limits limits;
        limits.head = std::chrono::milliseconds(1000);
        limits.keepAlive = std::chrono::milliseconds(1000);
        limits.lifetime = std::chrono::milliseconds(3000);
        const MetricsServer endpoint({QStringLiteral("127.0.0.1:0"), QStringLiteral("Tok-3n"), QStringLiteral("1.0"),
                                      QDateTime::currentDateTime(), false, limits});
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(endpoint.port()));
        QVERIFY(socket.waitForConnected(3000));
        QElapsedTimer life;
        life.start();
        int answers = 0;
        QByteArray got;
        // Bounded in requests rather than time: the library's own bound is 20 a connection.
        for (int request = 0; request < 40 && socket.state() == QAbstractSocket::ConnectedState; ++request) {
            if (every == 0) {
                socket.write(head);
            } else {
                for (qsizetype i = 0; i < head.size() && socket.state() == QAbstractSocket::ConnectedState; ++i) {
                    socket.write(head.mid(i, 1));
                    socket.waitForBytesWritten(100);
                    QTest::qWait(every);
                }
            }
            if (!answered)
                break;
            QTRY_VERIFY(got.count("HTTP/1.1 200") > answers || socket.state() != QAbstractSocket::ConnectedState
                        || (got += socket.readAll(), false));
            answers = int(got.count("HTTP/1.1 200"));
            QTest::qWait(200);
        }
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 10000);
        const qint64 closedAfter = life.elapsed();
        got += socket.readAll();
        qInfo("closed after %lld ms, %d answers", closedAfter, answers);
        QVERIFY2(closedAfter >= notBefore, qPrintable(QString::number(closedAfter)));
        QCOMPARE(answers > 0, answered);
        QVERIFY2(answers < 20, qPrintable(QString::number(answers))); // the life's bound ended it, not the count
        QVERIFY(!got.contains("HTTP/1.1 4"));
    }

    // Each request is answered once, and a body never becomes a request of its own: a body
    // within the head's limits is read and thrown away, any other is refused with 413. Any answer
    // of 400 or more ends the connection (what follows is never answered). The bytes go in one
    // write, then the statuses of every answer until the endpoint closes the connection.
    void answersOnceAndCloses_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("statuses");
        const QByteArray auth = "Authorization: Bearer Tok-3n\r\n";
        const QByteArray smuggled = "GET /status HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n";
        const QByteArray then = "HEAD /unknown-codes.csv HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + auth + "\r\n";
        const QByteArray metrics = "GET /metrics HTTP/1.1\r\nHost: x\r\n" + auth;
        const QByteArray chunk = QByteArray::number(smuggled.size(), 16) + "\r\n" + smuggled + "\r\n0\r\n\r\n";
        QTest::newRow("two requests kept alive") << metrics + "\r\n" + then << QList<int>{200, 200};
        QTest::newRow("a body by its length, carrying a request")
            << metrics + "Content-Length: " + QByteArray::number(smuggled.size()) + "\r\n\r\n" + smuggled + then << QList<int>{200, 200};
        QTest::newRow("a chunked body carrying a request") << metrics + "Transfer-Encoding: chunked\r\n\r\n" + chunk + then << QList<int>{413};
        QTest::newRow("a length and chunks")
            << metrics + "Content-Length: " + QByteArray::number(chunk.size()) + "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk + then << QList<int>{413};
        QTest::newRow("two lengths") << metrics + "Content-Length: 0\r\nContent-Length: " + QByteArray::number(smuggled.size()) + "\r\n\r\n" + smuggled + then << QList<int>{400};
        QTest::newRow("a length that is no number") << metrics + "Content-Length: 1e2\r\n\r\n" + smuggled + then << QList<int>{400};
        QTest::newRow("a body past the head's limits") << metrics + "Content-Length: 40000\r\n\r\n" + QByteArray(40000, 'x') + then << QList<int>{413};
        QTest::newRow("a POST carrying a request") << "POST /metrics HTTP/1.1\r\nHost: x\r\n" + auth + "Content-Length: " + QByteArray::number(smuggled.size()) + "\r\n\r\n" + smuggled + then << QList<int>{405};
        QTest::newRow("garbage, then a request") << QByteArray("\x16\x03\x01\x02\r\n\r\n") + then << QList<int>{400};
        QTest::newRow("no token, then a request") << get(QStringLiteral("/metrics")).replace("Connection: close\r\n", "") + then << QList<int>{401};
        QTest::newRow("an unknown path, then a request") << get(QStringLiteral("/nothing"), "Tok-3n").replace("Connection: close\r\n", "") + then << QList<int>{404};
        QTest::newRow("a 20 kB header, then a request") << "GET /metrics HTTP/1.1\r\nX-Big: " + QByteArray(20000, 'b') + "\r\n\r\n" + then << QList<int>{431};
    }

    void answersOnceAndCloses()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, statuses);
        if (!m_endpoint)
            m_endpoint = std::make_unique<MetricsServer>(
                MetricsServer::Options{QStringLiteral("127.0.0.1:0"), QStringLiteral("Tok-3n"), QStringLiteral("1.0"), QDateTime::currentDateTime()});
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_endpoint->port()));
        QVERIFY(socket.waitForConnected(3000));
        socket.write(bytes);
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += socket.readAll(), socket.state() == QAbstractSocket::UnconnectedState), 10000);
        got += socket.readAll();
        QList<int> answered;
        const QRegularExpression status(QStringLiteral("(?:^|\n)HTTP/1\\.1 ([0-9]{3}) "));
        for (auto it = status.globalMatch(QString::fromLatin1(got)); it.hasNext();)
            answered << it.next().captured(1).toInt();
        QVERIFY2(answered == statuses, got.left(600).constData());
        QVERIFY2(!got.contains("\"databases\""), "the smuggled /status was answered");
    }

    // Refusals are summed in the log, at most once per interval (here 1.5 s; a minute in use):
    // the first at once, then what came meanwhile; every refusal counted once.
    void sumsRefusalsInTheLog()
    {
        static QMutex linesLock;
        static QList<QPair<qint64, QString>> lines;
        static QElapsedTimer clock;
        clock.start();
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (text.startsWith(QLatin1String("monitoring endpoint, over the last"))) {
                const QMutexLocker lock(&linesLock);
                lines.append({clock.elapsed(), text});
            }
            if (previous)
                previous(type, context, text);
        });
        const auto restore = qScopeGuard([] { qInstallMessageHandler(previous); });
        MetricsServer::Limits limits;
        limits.summaryEvery = std::chrono::milliseconds(1500);
        const MetricsServer endpoint({QStringLiteral("127.0.0.1:0"), QStringLiteral("Tok-3n"), QStringLiteral("1.0"),
                                      QDateTime::currentDateTime(), false, limits});
        const auto port = quint16(endpoint.port());
        const auto counted = [](const char *what) {
            const QMutexLocker lock(&linesLock);
            int sum = 0;
            const QRegularExpression number(QStringLiteral("([0-9]+) %1").arg(QLatin1String(what)));
            for (const auto &line : lines)
                if (const QRegularExpressionMatch m = number.match(line.second); m.hasMatch())
                    sum += m.captured(1).toInt();
            return sum;
        };
        for (int i = 0; i < 30; ++i)
            QCOMPARE(rawStatus(port, get(QStringLiteral("/metrics"))), 401);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(rawStatus(port, get(QStringLiteral("/nothing"), "Tok-3n")), 404);
        QTRY_COMPARE(counted("requests? without the token"), 30);
        QTRY_COMPARE(counted("bad requests?"), 3);
        const QMutexLocker lock(&linesLock);
        QVERIFY2(lines.size() >= 2, qPrintable(QString::number(lines.size())));
        QVERIFY(lines.front().second.contains(QLatin1String("1 request without the token")));
        // Never a line per refusal: the lines lie an interval apart, less what a busy machine may
        // delay one line's writing after its time was taken (half the interval at most here).
        for (qsizetype i = 1; i < lines.size(); ++i)
            QVERIFY2(lines[i].first - lines[i - 1].first >= 1500 - 750, qPrintable(lines[i].second));
        QVERIFY2(!lines.back().second.contains(QLatin1String("Tok-3n")), qPrintable(lines.back().second));
    }

    // The endpoint works on threads of its own: requests good and bad pouring in while customers
    // scan never hold a scan up nor change its answer.
    void scansWhileTheEndpointIsHammered()
    {
        TempDatabase db(Engine::Embedded);
        fillTwoLots(db);
        db.detach();
        // Both of the kiosk's connections go to the same database.
        KioskUnderTest kiosk({db.connectionString(), db.connectionString()});
        kiosk.show();
        MetricsServer endpoint({QStringLiteral("127.0.0.1:0"), QStringLiteral("t"), QStringLiteral("1.0"), QDateTime::currentDateTime()});
        const quint16 port = quint16(endpoint.port());
        // Shared by the hammering threads and this one, hence atomic: stop ends the loops, answers
        // counts what came back.
        std::atomic<bool> stop{false};
        std::atomic<int> answers{0};
        const QList<QByteArray> requests{get(QStringLiteral("/metrics"), "t"), get(QStringLiteral("/status")),
                                         QByteArray("GET /metrics HTTP/1.1\r\nX-Big: " + QByteArray(20000, 'b') + "\r\n\r\n"),
                                         QByteArray("\x16\x03\x01\r\n\r\n"), get(QStringLiteral("/unknown-codes.csv"), "t")};
        std::vector<std::thread> hammers;
        // Each thread starts at its own index, so different requests are under way at once: with
        // five requests, thread 2 sends numbers 2, 3, 4, 0, 1 and so on. t is captured by value
        // because the loop goes on changing it.
        for (int t = 0; t < 3; ++t)
            hammers.emplace_back([&, t] {
                // Any status counts, refusals included; a connection that failed (-1) or closed
                // without an answer (0) does not.
                for (int i = t; !stop; ++i)
                    if (rawStatus(port, requests.at(i % requests.size())) > 0)
                        ++answers;
            });
        // The hammering is under way before the first scan.
        QTRY_VERIFY_WITH_TIMEOUT(answers > 20, 10000);
        const int before = answers;
        QElapsedTimer clock;
        clock.start();
        // The two codes have different prices, 280.00 for even i and 120.50 for odd, so a price
        // left standing from the scan before would be noticed.
        for (int i = 0; i < 20; ++i) {
            kiosk.scan(i % 2 ? QStringLiteral("1000000000017") : QStringLiteral("2000000000001"));
            QCOMPARE(kiosk.view->cxCurrencyEdit1->text(), i % 2 ? QStringLiteral("120.50") : QStringLiteral("280.00"));
        }
        // Taken before the wait below, which would otherwise be counted as scanning time.
        const qint64 took = clock.elapsed();
        // Still answering: the window's thread goes first, the endpoint is not shut out.
        QTRY_VERIFY_WITH_TIMEOUT(answers > before, 10000);
        stop = true;
        for (std::thread &t : hammers)
            t.join();
        qInfo() << "20 scans took" << took << "ms while the endpoint answered" << int(answers) - before << "requests";
        QCOMPARE(kiosk.messages, QStringList());
    }

    void listenSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("host"); // empty: refused
        QTest::addColumn<int>("port");
        QTest::newRow("address and port") << "127.0.0.1:9464" << "127.0.0.1" << 9464;
        QTest::newRow("every address") << "0.0.0.0:9464" << "0.0.0.0" << 9464;
        QTest::newRow("port alone") << "9464" << "0.0.0.0" << 9464;
        // The brackets separate the address's own colons from the one before the port, and are no
        // longer part of the host.
        QTest::newRow("IPv6") << "[::1]:9464" << "::1" << 9464;
        QTest::newRow("name") << "kiosk-1.local:9100" << "kiosk-1.local" << 9100;
        // Ports end at 65535.
        QTest::newRow("port too large") << "127.0.0.1:70000" << QString() << 0;
        QTest::newRow("no port") << "127.0.0.1" << QString() << 0;
        // It contains a valid address and port, but the scheme in front makes it no setting.
        QTest::newRow("a URL") << "http://127.0.0.1:9464" << QString() << 0;
    }

    void listenSetting()
    {
        QFETCH(QString, setting);
        QFETCH(QString, host);
        QFETCH(int, port);
        // An empty host marks a row that must be refused; its port column is then not looked at.
        if (host.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(Error, metricsserver::parseListen(setting));
            return;
        }
        const metricsserver::Address a = metricsserver::parseListen(setting);
        QCOMPARE(a.host, host);
        QCOMPARE(a.port, port);
    }

    // An endpoint that would serve anyone on the network without a token is refused at start
    // (the kiosk runs on without it) unless that is asked for explicitly; --check says which.
    void refusesAnOpenEndpoint_data()
    {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<QString>("checkSays");
        // These texts are fragments to be found in what describeSetting says. Port 0 lets the rows
        // that start take whatever port is free.
        QTest::newRow("every address, no token") << "0.0.0.0:0" << QString() << false << false << "refused: ";
        QTest::newRow("every address, a token") << "0.0.0.0:0" << "Tok-3n" << false << true << "with a token";
        QTest::newRow("every address, open asked") << "0.0.0.0:0" << QString() << true << true << "OPEN to anyone";
        QTest::newRow("loopback, no token") << "127.0.0.1:0" << QString() << false << true << "this machine only";
        QTest::newRow("IPv6 loopback, no token") << "[::1]:0" << QString() << false << true << "this machine only";
        QTest::newRow("unset") << QString() << QString() << false << false << "off";
    }

    void refusesAnOpenEndpoint()
    {
        QFETCH(QString, listen);
        QFETCH(QString, token);
        QFETCH(bool, open);
        QFETCH(bool, starts);
        QFETCH(QString, checkSays);
        // The description and the real start are held to the same row, so --check cannot promise
        // one thing while the endpoint does another.
        QVERIFY2(metricsserver::describeSetting(listen, token, open).contains(checkSays),
                 qPrintable(metricsserver::describeSetting(listen, token, open)));
        if (listen.isEmpty())
            return;
        const MetricsServer::Options options{listen, token, QStringLiteral("1.0"), QDateTime::currentDateTime(), open};
        if (!starts) {
            // The constructor itself has to throw; there is no later step that would refuse the
            // setting.
            QVERIFY_THROWS_EXCEPTION(Error, MetricsServer{options});
            return;
        }
        const MetricsServer endpoint(options);
        QVERIFY(endpoint.port() > 0);
    }

    // A kiosk nobody scans into still tells whether its servers answer: the server stopped, its
    // connections' up figures go to 0 without a call; started again, back to 1.
    void upFollowsTheServerWhileIdle()
    {
        testbed::PrivateServer server(qEnvironmentVariable("QUELVANE_TEST_MONITORING_PORT"));
        TempDatabase db(Engine::Server, posschema::createAll(), server.address());
        fillTwoLots(db);
        db.detach();
        metrics::reset();
        KioskIntervals intervals = testIntervals();
        intervals.serverCheck = 300;
        KioskUnderTest kiosk({db.connectionString(), db.connectionString()}, true, intervals);
        kiosk.show();
        QCOMPARE(kiosk.messages, QStringList());
        const auto up = [](int line) {
            const std::optional<bool> figure = metrics::figures().connections[size_t(line - 1)].up;
            return figure ? int(*figure) : -1;
        };
        QTRY_COMPARE(up(1), 1);
        QTRY_COMPARE(up(2), 1);
        server.stop();
        QTRY_COMPARE_WITH_TIMEOUT(up(1), 0, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(up(2), 0, 15000);
        QCOMPARE(metrics::figures().scans[0] + metrics::figures().scans[1] + metrics::figures().scans[2], 0u);

        // A lookup tried again and again while the server is away counts one failed call.
        ConnectionParameters quick = connectionparameters::current();
        quick.retryMilliseconds = 2000;
        connectionparameters::install(quick);
        const auto restore = qScopeGuard([] { installConnectionParameters(); });
        const auto failuresOf = [](int line) {
            std::uint64_t sum = 0;
            const metrics::Figures figures = metrics::figures(); // kept: the loop runs over a part of it
            for (const std::uint64_t n : figures.connections[size_t(line - 1)].failures)
                sum += n;
            return sum;
        };
        const std::uint64_t before = failuresOf(1);
        kiosk.scan(QStringLiteral("1000000000017"));
        QCOMPARE(kiosk.messages.size(), 1);
        QCOMPARE(failuresOf(1) - before, 1u);
        QCOMPARE(metrics::figures().scans[size_t(metrics::ScanOutcome::Failed)], 1u);
        kiosk.messages.clear();

        server.start();
        QTRY_COMPARE_WITH_TIMEOUT(up(1), 1, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(up(2), 1, 15000);
        QCOMPARE(kiosk.messages, QStringList());
    }

    // Prometheus scrapes a kiosk that is scanned into: the scans by outcome, the database going
    // down and up again, and the alert that fires meanwhile, all asked through its HTTP API.
    void prometheusWatchesAKiosk()
    {
        const QString prometheus = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
        if (prometheus.isEmpty())
            QSKIP("prometheus missing (scripts/setup.sh installs it)");
        testbed::PrivateServer server(qEnvironmentVariable("QUELVANE_TEST_MONITORING_PORT"));
        TempDatabase db(Engine::Server, posschema::createAll(), server.address());
        fillTwoLots(db);
        db.detach();
        // A server that is down is said within a second, not after the retries of a restart.
        ConnectionParameters quick = connectionparameters::current();
        quick.retryMilliseconds = 500;
        connectionparameters::install(quick);
        const auto restore = qScopeGuard([] { installConnectionParameters(); });

        QTemporaryDir state;
        unknowncodes::open(state.path());
        metrics::reset();
        KioskUnderTest kiosk({db.connectionString(), db.connectionString()});
        kiosk.show();
        const QByteArray token = "scrape-token-7";
        MetricsServer endpoint({QStringLiteral("127.0.0.1:0"), QString::fromLatin1(token), QStringLiteral("1.0"),
                                QDateTime::currentDateTime()});

        // Prometheus with the alerting rules as shipped, their waits shortened to a second.
        QTemporaryDir dir;
        QFile rulesIn(qEnvironmentVariable("QUELVANE_SOURCE_DIR") + QStringLiteral("/resources/prometheus/quelvane-rules.yml"));
        QVERIFY(rulesIn.open(QIODevice::ReadOnly));
        const QString rules = QString::fromUtf8(rulesIn.readAll()).replace(QRegularExpression(QStringLiteral("for: [0-9]+[smhd]")),
                                                                           QStringLiteral("for: 1s"));
        testbed::writeFile(dir.path(), QStringLiteral("rules.yml"), rules.toUtf8());
        testbed::writeFile(dir.path(), QStringLiteral("token"), token);
        testbed::writeFile(dir.path(), QStringLiteral("prometheus.yml"),
                           QStringLiteral("global: {scrape_interval: 1s, evaluation_interval: 1s}\n"
                                          "rule_files: [rules.yml]\n"
                                          "scrape_configs:\n"
                                          "  - job_name: quelvane\n"
                                          "    authorization: {credentials_file: token}\n"
                                          "    static_configs: [{targets: ['127.0.0.1:%1'], labels: {shop: test}}]\n")
                               .arg(endpoint.port())
                               .toUtf8());
        const QString listen = QStringLiteral("127.0.0.1:") + qEnvironmentVariable("QUELVANE_TEST_PROMETHEUS_PORT");
        QProcess prom;
        prom.setProcessChannelMode(QProcess::MergedChannels);
        prom.setWorkingDirectory(dir.path());
        prom.start(prometheus, {QStringLiteral("--config.file=prometheus.yml"), QStringLiteral("--storage.tsdb.path=data"),
                                QStringLiteral("--web.listen-address=") + listen});
        QVERIFY(prom.waitForStarted());
        const auto stopPrometheus = qScopeGuard([&prom] {
            prom.terminate();
            if (!prom.waitForFinished(10000))
                prom.kill();
        });

        QNetworkAccessManager network;
        // What Prometheus answers on a path, or nothing while it does not answer it.
        auto fetch = [&](const QString &path, const QUrlQuery &query = {}) -> std::optional<QByteArray> {
            QUrl url(QStringLiteral("http://") + listen + path);
            url.setQuery(query);
            std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
            if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000) || reply->error() != QNetworkReply::NoError)
                return std::nullopt;
            return reply->readAll();
        };
        // The query's one value (summed), or nothing while it has none.
        auto ask = [&](const QString &promql) -> std::optional<double> {
            const std::optional<QByteArray> answer = fetch(QStringLiteral("/api/v1/query"), QUrlQuery{{QStringLiteral("query"), promql}});
            if (!answer)
                return std::nullopt;
            const QJsonArray result = QJsonDocument::fromJson(*answer).object().value(QStringLiteral("data"))
                                          .toObject().value(QStringLiteral("result")).toArray();
            if (result.isEmpty())
                return std::nullopt;
            return result.at(0).toObject().value(QStringLiteral("value")).toArray().at(1).toString().toDouble();
        };
        // Each state is waited for as long as Prometheus takes (a scrape and a rule's evaluation a
        // second, far longer under a sanitizer on a busy machine); a minute is for one that never
        // comes. One that did not come says what Prometheus last saw of the kiosk.
        auto expect = [&](const QString &promql, double value) {
            std::optional<double> got;
            (void)QTest::qWaitFor([&] { return (got = ask(promql)) && *got == value; }, 60000);
            qInfo().noquote() << "asked" << promql << "- answer" << (got ? QString::number(*got) : QStringLiteral("none"));
            if (!(got && *got == value))
                qInfo().noquote() << "the scrape target:" << fetch(QStringLiteral("/api/v1/targets")).value_or("no answer");
            return got && *got == value;
        };

        // Prometheus up (its storage opened, its rules loaded) before it is asked anything.
        QVERIFY2(QTest::qWaitFor([&] { return fetch(QStringLiteral("/-/ready")).has_value() || prom.state() != QProcess::Running; }, 120000)
                     && prom.state() == QProcess::Running,
                 prom.readAll().right(2000).constData());
        QVERIFY2(expect(QStringLiteral("up{job=\"quelvane\"}"), 1), prom.readAll().right(2000).constData());
        for (const char *code : {"1000000000017", "2000000000001", "1000000000017", "404", "404"})
            kiosk.scan(QString::fromLatin1(code));
        QCOMPARE(kiosk.messages, QStringList());
        QVERIFY(expect(QStringLiteral("quelvane_scans_total{outcome=\"priced\"}"), 3));
        QVERIFY(expect(QStringLiteral("quelvane_scans_total{outcome=\"not_registered\"}"), 2));
        QVERIFY(expect(QStringLiteral("quelvane_database_up{connection=\"1\"}"), 1));
        QVERIFY(expect(QStringLiteral("quelvane_lookup_duration_seconds_count"), 5));
        QVERIFY(endpoint.port() > 0 && rawStatus(quint16(endpoint.port()), get(QStringLiteral("/unknown-codes.csv"), token)) == 200);
        QVERIFY(unknowncodes::store().csv().contains("\r\n\t404,2,"));

        server.stop();
        kiosk.scan(QStringLiteral("2000000000001"));
        QCOMPARE(kiosk.messages.size(), 1);
        QVERIFY(expect(QStringLiteral("quelvane_database_up{connection=\"1\"}"), 0));
        QVERIFY(expect(QStringLiteral("quelvane_scans_total{outcome=\"failed\"}"), 1));
        QVERIFY(expect(QStringLiteral("count(ALERTS{alertname=\"QuelvaneDatabaseFailing\",alertstate=\"firing\"})"), 1));

        server.start();
        kiosk.scan(QStringLiteral("2000000000001"));
        QCOMPARE(kiosk.view->cxCurrencyEdit1->text(), QStringLiteral("280.00"));
        QVERIFY(expect(QStringLiteral("quelvane_database_up{connection=\"1\"}"), 1));
        QVERIFY(expect(QStringLiteral("quelvane_scans_total{outcome=\"priced\"}"), 4));
        QVERIFY(expect(QStringLiteral("count(ALERTS{alertname=\"QuelvaneDatabaseFailing\",alertstate=\"firing\"}) or vector(0)"), 0));
    }

    // Ends the shared endpoint as soon as the last test is done, not with the test object. If
    // refusesBadRequests did not run, the pointer is empty and the reset does nothing.
    void cleanupTestCase() { m_endpoint.reset(); }

private:
    // Empty until the first row of refusesBadRequests, and shared by all its rows.
    std::unique_ptr<MetricsServer> m_endpoint;
};

// The class with Q_OBJECT stands in a .cpp file, so the moc output has to be included after it;
// without that the meta-object would be undefined when linking.
QUELVANE_TEST_MAIN(TestMonitoring)
#include "tst_monitoring.moc"
