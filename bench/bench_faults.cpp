// Prints how the kiosk lives through the faults of a shop's server: for each fault, how long
// until it answers right again, and how many scans were answered right, reported, wrong or lost.
// A scanner types a known code into the real window every 300 ms throughout, also while a
// lookup waits; every code's right price is known.
//   run-faults.sh      starts a private server on loopback and runs this against it
#include "app/Startup.h"
#include "data/ConnectionParameters.h"
#include "tests/KioskFixture.h"
#include "tests/testbed/TestBed.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <atomic>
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
};

struct Scan
{
    qint64 handledAt; // ms since the fault began
    enum { Right, Reported, Wrong } outcome;
};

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
    db.detach();

    KioskIntervals intervals;
    intervals.splash = 0;
    KioskUnderTest kiosk({db.connectionString(), db.connectionString()}, true, intervals);
    kiosk.show();
    TF_View &v = *kiosk.view;

    // Every Enter the window handles: the code it looked up and what it showed.
    QElapsedTimer clock;
    std::vector<Scan> scans;
    int typed = 0;
    const auto handle = v.cxTextEdit1->onKeyPress;
    v.cxTextEdit1->onKeyPress = [&](QChar &key) {
        if (key != QChar(13)) {
            handle(key);
            return;
        }
        const QString code = v.cxTextEdit1->text();
        const qsizetype messages = kiosk.messages.size();
        handle(key);
        const QString expected = priceOf(int(code.mid(3).toLongLong()));
        const QString shown = v.cxCurrencyEdit1->text();
        Scan scan{clock.elapsed(), Scan::Right};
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
    int next = 0;
    std::function<void()> scanLater = [&] {
        QTimer::singleShot(ScanEveryMs, &v, [&] {
            if (!scanning)
                return;
            scanLater();
            ++typed;
            QTest::keyClicks(v.cxTextEdit1, codeOf(next = (next + 7) % Lots));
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

    const std::vector<Fault> faults = {
        {"restarted", [](PrivateServer &s) { s.restart(); }},
        {"killed, started 2 s later", [](PrivateServer &s) { s.kill(); pause(2000); s.start(); }},
        {"down 10 s (refuses connections)", [](PrivateServer &s) { s.stop(); pause(10000); s.start(); }},
        {"hung 3 s (SIGSTOP)", [](PrivateServer &s) { s.pause(); pause(3000); s.resume(); }},
        {"hung 20 s (SIGSTOP)", [](PrivateServer &s) { s.pause(); pause(20000); s.resume(); }},
    };

    std::printf("Answer time-out %d ms, connect time-out %d s; a scan every %d ms\n\n",
                connectionparameters::current().answerTimeoutMilliseconds,
                connectionparameters::current().connectTimeoutSeconds, ScanEveryMs);
    std::printf("| fault | lasted | first right answer after it ended | scans typed | right | reported | wrong | lost |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Fault &fault : faults) {
        // A healthy second first.
        scans.clear();
        typed = 0;
        scanner.start(ScanEveryMs);
        QTest::qWait(1000);

        scans.clear();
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
        while (clock.elapsed() < 60000 && (endedAt < 0 || rightAfter() < 5))
            QTest::qWait(50);
        scanner.stop();
        side.join();
        QTest::qWait(2 * ScanEveryMs); // what was typed comes through
        int right = 0, reported = 0, wrong = 0;
        qint64 firstRight = -1;
        for (const Scan &s : scans) {
            right += s.outcome == Scan::Right;
            reported += s.outcome == Scan::Reported;
            wrong += s.outcome == Scan::Wrong;
            if (firstRight < 0 && s.outcome == Scan::Right && s.handledAt >= endedAt)
                firstRight = s.handledAt - endedAt;
        }
        const int lost = typed - int(scans.size());
        std::printf("| %s | %.1f s | %s | %d | %d | %d | %d | %d |\n", fault.name, double(endedAt) / 1000,
                    firstRight < 0 ? "none" : qPrintable(QStringLiteral("%1 s").arg(double(firstRight) / 1000, 0, 'f', 2)),
                    typed, right, reported, wrong, lost);
        std::fflush(stdout);
        // The next fault starts on a kiosk at rest.
        QTest::qWait(1000);
    }
    return 0;
}
