// Prints how the kiosk lives through the faults of a shop's server and network: for each fault,
// how long until it answers right again, the longest a scan waited for its answer or message,
// and how many scans were answered right, reported, wrong or lost. A scanner types a known code
// into the real window every 300 ms throughout, also while a lookup waits; every code's right
// price is known. Then scans typed 0-200 ms after a restarted server listens again.
//   run-faults.sh      runs this in a network namespace of its own (packets are dropped there
//                      with iptables), against a private server on loopback
#include "app/Startup.h"
#include "data/ConnectionParameters.h"
#include "tests/KioskFixture.h"
#include "tests/testbed/TestBed.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <deque>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>
#include <vector>

using namespace testbed;

namespace {

constexpr int Lots = 2000;
constexpr int ScanEveryMs = 300;

QString codeOf(int i)
{
    return QStringLiteral("613%1").arg(i, 10, 10, QChar(u'0'));
}

QString priceOf(int i)
{
    return QString::number(10 + (i % 500) + 0.25 * (i % 4), 'f', 2);
}

struct Fault
{
    const char *name;
    // Run on a thread of its own; returns once the server is back.
    std::function<void(PrivateServer &)> act;
    int scanEveryMs = ScanEveryMs;
};

struct Scan
{
    qint64 handledAt; // ms since the fault began
    qint64 waited;    // from its typing to its answer or message
    qint64 took;      // of which its own lookup (the rest: waiting behind the lookups before it)
    enum { Right, Reported, Wrong } outcome;
};

// The one code whose lookup the server works on for a long time (a computed column).
const QString SlowCode = QStringLiteral("6139999999999");

bool dropPackets(const QString &port, bool drop)
{
    QProcess iptables;
    iptables.start(QStringLiteral("iptables"), {drop ? QStringLiteral("-A") : QStringLiteral("-D"), QStringLiteral("INPUT"),
                                                QStringLiteral("-p"), QStringLiteral("tcp"), QStringLiteral("--dport"), port,
                                                QStringLiteral("-j"), QStringLiteral("DROP")});
    return iptables.waitForFinished(10000) && iptables.exitCode() == 0;
}

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installConnectionParameters();
    errorreport::setAutoCloseMilliseconds(500);

    PrivateServer server(qEnvironmentVariable("QUELVANE_BENCH_PORT", QStringLiteral("30736")));
    TempDatabase db(Engine::Server, posschema::createAll(), server.address());
    for (int i = 0; i < Lots; ++i)
        db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION,"
                                  " PRIX_DETAIL, ETAT_LOTS) values (?, ?, ?, ?, ?, 'Actif')"),
                   {qint32(i), qint32(i), codeOf(i), QStringLiteral("Article %1").arg(i), priceOf(i).toDouble()});
    db.execute(QStringLiteral("insert into ENTREPRISE values (1, 'Shop', null)"));
    // One lot whose row the server takes long to make: a column computed over a large cross
    // product, sized here to take about 12 s.
    const QString port = qEnvironmentVariable("QUELVANE_BENCH_PORT", QStringLiteral("30736"));
    auto slowColumn = [&](int factor) {
        return QStringLiteral("alter table ARTICL_LOTS add SLOW_PART computed by (case when CODE_BARRE = '%1' then"
                              " (select count(*) from RDB$FIELDS a, RDB$FIELDS b, (select first %2 1 x from RDB$FIELDS d, RDB$FIELDS e) c)"
                              " else 0 end)").arg(SlowCode).arg(factor);
    };
    db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION, PRIX_DETAIL,"
                              " ETAT_LOTS) values (-1, -1, ?, 'Slow', 99.5, 'Actif')"), {SlowCode});
    db.execute(slowColumn(100));
    QElapsedTimer calibrate;
    calibrate.start();
    db.query(QStringLiteral("select SLOW_PART from ARTICL_LOTS where CODE_BARRE = ?"), {SlowCode});
    const int factor = std::max(100, int(100.0 * 12000.0 / double(std::max<qint64>(1, calibrate.elapsed()))));
    db.execute(QStringLiteral("alter table ARTICL_LOTS drop SLOW_PART"));
    db.execute(slowColumn(factor));
    db.detach();
    const bool privateNetwork = qEnvironmentVariableIsSet("QUELVANE_PRIVATE_NETWORK");

    KioskIntervals intervals;
    intervals.splash = 0;
    KioskUnderTest kiosk({db.connectionString(), db.connectionString()}, true, intervals);
    kiosk.show();
    TF_View &v = *kiosk.view;

    // Every Enter the window handles: the code it looked up and what it showed.
    QElapsedTimer clock;
    std::vector<Scan> scans;
    std::deque<qint64> typedAt;
    int typed = 0;
    const auto handle = v.cxTextEdit1->onKeyPress;
    v.cxTextEdit1->onKeyPress = [&](QChar &key) {
        if (key != QChar(13)) {
            handle(key);
            return;
        }
        const QString code = v.cxTextEdit1->text();
        const qsizetype messages = kiosk.messages.size();
        const qint64 began = clock.elapsed();
        handle(key);
        const QString expected = code == SlowCode ? QStringLiteral("99.50") : priceOf(int(code.mid(3).toLongLong()));
        const QString shown = v.cxCurrencyEdit1->text();
        if (typedAt.empty())
            return; // typed before this fault's count began
        const qint64 typedWhen = typedAt.front();
        typedAt.pop_front();
        Scan scan{clock.elapsed(), clock.elapsed() - typedWhen, clock.elapsed() - began, Scan::Right};
        if (kiosk.messages.size() > messages)
            scan.outcome = Scan::Reported;
        else if (shown != expected)
            scan.outcome = Scan::Wrong;
        scans.push_back(scan);
    };
    // A timer does not fire again while its own handler runs (as a lookup started by it does):
    // each scan is typed by a timer of its own, started before the scan, as a scanner types on
    // whatever the window is doing.
    bool scanning = false;
    bool slowNext = false;
    int next = 0;
    int scanEvery = ScanEveryMs;
    std::function<void()> scanLater = [&] {
        QTimer::singleShot(scanEvery, &v, [&] {
            if (!scanning)
                return;
            scanLater();
            ++typed;
            typedAt.push_back(clock.elapsed());
            const QString code = std::exchange(slowNext, false) ? SlowCode : codeOf(next = (next + 7) % Lots);
            QTest::keyClicks(v.cxTextEdit1, code);
            QTest::keyClick(v.cxTextEdit1, Qt::Key_Return);
        });
    };
    struct Scanner
    {
        bool &on;
        std::function<void()> &later;
        void start(int) { on = true; later(); }
        void stop() { on = false; }
    } scanner{scanning, scanLater};

    std::vector<Fault> faults = {
        {"restarted, scans typed during the restart", [](PrivateServer &s) { s.restart(); }},
        {"killed, started 2 s later", [](PrivateServer &s) { s.kill(); pause(2000); s.start(); }},
        {"down 10 s (refuses connections)", [](PrivateServer &s) { s.stop(); pause(10000); s.start(); }},
        {"hung 3 s (SIGSTOP)", [](PrivateServer &s) { s.pause(); pause(3000); s.resume(); }},
        {"hung 20 s (SIGSTOP)", [](PrivateServer &s) { s.pause(); pause(20000); s.resume(); }},
        {"slow but live: one lookup of about 12 s", [&slowNext](PrivateServer &) {
             QMetaObject::invokeMethod(qApp, [&slowNext] { slowNext = true; }, Qt::BlockingQueuedConnection);
             pause(13000);
         }},
    };
    if (privateNetwork) {
        for (int seconds : {5, 30, 60}) {
            faults.push_back({seconds == 5 ? "packets dropped 5 s" : seconds == 30 ? "packets dropped 30 s" : "packets dropped 60 s",
                              [port, seconds](PrivateServer &) {
                                  dropPackets(port, true);
                                  pause(seconds * 1000);
                                  dropPackets(port, false);
                              }});
        }
        // At a customer's pace: the first scan waits for the server, the later ones are told at once.
        faults.push_back({"packets dropped 60 s, a scan every 3 s", [port](PrivateServer &) {
                              dropPackets(port, true);
                              pause(60000);
                              dropPackets(port, false);
                          }, 3000});
    }

    std::printf("Answer time-out %d ms, connect time-out %d s; a scan every %d ms\n\n",
                connectionparameters::current().answerTimeoutMilliseconds,
                connectionparameters::current().connectTimeoutSeconds, ScanEveryMs);
    // QUELVANE_BENCH_ONLY=text: only the faults whose name holds it.
    if (const QString only = qEnvironmentVariable("QUELVANE_BENCH_ONLY"); !only.isEmpty())
        faults.erase(std::remove_if(faults.begin(), faults.end(),
                                    [&only](const Fault &f) { return !QString::fromUtf8(f.name).contains(only); }),
                     faults.end());
    if (!privateNetwork)
        std::printf("(no network namespace of its own: the rows with dropped packets are left out)\n\n");
    std::printf("| fault | lasted | first right answer after it ended | longest wait of a scan (its own lookup) | first scan's wait | later scans' own lookup, longest | scans typed | right | reported | wrong | lost |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Fault &fault : faults) {
        // A healthy second first.
        scans.clear();
        typed = 0;
        scanEvery = fault.scanEveryMs;
        scanner.start(scanEvery);
        QTest::qWait(1000);

        scans.clear();
        typedAt.clear();
        typed = 0;
        clock.start();
        std::atomic<qint64> endedAt{-1};
        std::thread side([&] {
            fault.act(server);
            endedAt = clock.elapsed();
        });
        // Until the fault is over and five answers came right after it, or 40 s.
        auto rightAfter = [&] {
            int n = 0;
            for (const Scan &s : scans)
                n += endedAt >= 0 && s.handledAt >= endedAt && s.outcome == Scan::Right;
            return n;
        };
        while (clock.elapsed() < 120000 && (endedAt < 0 || rightAfter() < 5))
            QTest::qWait(50);
        scanner.stop();
        side.join();
        QTest::qWait(2 * ScanEveryMs); // what was typed comes through
        int right = 0, reported = 0, wrong = 0;
        qint64 firstRight = -1, longest = 0, longestOwn = 0;
        for (const Scan &s : scans) {
            longest = std::max(longest, s.waited);
            longestOwn = std::max(longestOwn, s.took);
            right += s.outcome == Scan::Right;
            reported += s.outcome == Scan::Reported;
            wrong += s.outcome == Scan::Wrong;
            if (firstRight < 0 && s.outcome == Scan::Right && s.handledAt >= endedAt)
                firstRight = s.handledAt - endedAt;
        }
        const int lost = typed - int(scans.size());
        const qint64 firstWait = scans.empty() ? 0 : scans.front().waited;
        qint64 laterOwn = 0;
        for (size_t i = 1; i < scans.size(); ++i)
            laterOwn = std::max(laterOwn, scans[i].took);
        std::printf("| %s | %.1f s | %s | %.1f s (%.1f s) | %.1f s | %.2f s | %d | %d | %d | %d | %d |\n", fault.name,
                    double(endedAt) / 1000,
                    firstRight < 0 ? "none" : qPrintable(QStringLiteral("%1 s").arg(double(firstRight) / 1000, 0, 'f', 2)),
                    double(longest) / 1000, double(longestOwn) / 1000, double(firstWait) / 1000, double(laterOwn) / 1000,
                    typed, right, reported, wrong, lost);
        std::fflush(stdout);
        // The next fault starts on a kiosk at rest.
        QTest::qWait(1000);
    }

    // Scans typed 0-200 ms after a killed server listens again: the first lookup meets the lost
    // attachment, then a server still opening its database.
    const int restarts = qEnvironmentVariableIsSet("QUELVANE_BENCH_RESTARTS")
        ? qEnvironmentVariableIntValue("QUELVANE_BENCH_RESTARTS") : 200;
    if (restarts <= 0)
        return 0;
    int right = 0, reported = 0, wrong = 0, lost = 0;
    qint64 longest = 0;
    for (int i = 0; i < restarts; ++i) {
        server.kill();
        server.start();
        QTest::qWait(int(QRandomGenerator::global()->bounded(201)));
        scans.clear();
        typedAt.clear();
        clock.start();
        typedAt.push_back(0);
        QTest::keyClicks(v.cxTextEdit1, codeOf(next = (next + 7) % Lots));
        QTest::keyClick(v.cxTextEdit1, Qt::Key_Return);
        QTest::qWait(20);
        if (scans.empty()) {
            ++lost;
            continue;
        }
        longest = std::max(longest, scans.front().waited);
        right += scans.front().outcome == Scan::Right;
        reported += scans.front().outcome == Scan::Reported;
        wrong += scans.front().outcome == Scan::Wrong;
    }
    std::printf("\nScans typed 0-200 ms after a killed server listens again (%d restarts):\n\n", restarts);
    std::printf("| scans | right | reported | wrong | lost | longest wait |\n|---|---|---|---|---|---|\n");
    std::printf("| %d | %d | %d | %d | %d | %.2f s |\n", restarts, right, reported, wrong, lost, double(longest) / 1000);
    return 0;
}
