// Prints what a hostile neighbour on the shop's network can do to the kiosk through its
// monitoring endpoint (all on loopback): for each attack, what the endpoint did with it, the
// honest scrapes (Prometheus with the token, from 127.0.0.1, at its interval, each given
// Prometheus' 10 s) that got their answer and the slowest, and the scans a scanner typed into the
// real window at the same time (from the first key to the price shown: p50, p90, max), with the
// process's descriptors and resident memory after the attack. Attackers come from other loopback
// addresses (127.0.0.2 and up: one stranger, or sixteen). The attackers' own work runs on the same
// processor here, as a remote attacker's would not.
//   bench_endpoint [--interval SECONDS] [--scrapes N] [--only N,N...]
//       each attack lasts N scrapes (10) at the interval (15 s, Prometheus' default); --only runs
//       the attacks of those numbers (1: the baseline). QUELVANE_BENCH_PORT: the private
//       server's port (30737)
#include "app/MetricsServer.h"
#include "app/Startup.h"
#include "base/UnknownCodes.h"
#include "base/platform/System.h"
#include "data/ConnectionParameters.h"
#include "tests/KioskFixture.h"
#include "tests/testbed/TestBed.h"

#include "bench/ResidentMemory.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace testbed;

namespace {

// The size of the catalogue and also the modulus of the scan sequence in main, whose step of 7
// must share no factor with it if every lot is to be scanned before one repeats.
constexpr int Lots = 2000;
constexpr int ScanEveryMs = 100;
// Given to the endpoint in main and sent back by request(), so the honest scrapes and the CSV loop
// are authorised by the same value.
const std::string Token = "bench-token-4d1f";

// Pads the index with zeros to ten digits after a fixed prefix, so every code has 13 characters
// and is unique: 7 gives 6130000000007. The other prefixes used in main, 998 and 999, can
// therefore never match a lot.
QString codeOf(int i)
{
    return QStringLiteral("613%1").arg(i, 10, 10, QChar(u'0'));
}

// The price as the text the window is expected to show, always with two decimals: 7 gives 10 + 7 +
// 0.75 = 17.75. Prices repeat every 500 lots, but lots scanned one after the other differ, so a
// price left over from the previous scan is noticed.
QString priceOf(int i)
{
    return QString::number(10 + (i % 500) + 0.25 * (i % 4), 'f', 2);
}

// A connection to the endpoint from 127.0.0.<source> (1: Prometheus' address; the attackers'
// from 2 on), or -1.
int connectFrom(int port, int source = 1, int boundSeconds = 2)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + quint32(source));
    if (source != 1 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval bound{boundSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A stranger's connection (127.0.0.2).
int connectTo(int port)
{
    return connectFrom(port, 2);
}

// Whether the endpoint closed the connection (or cut it); false while it is open and silent.
bool closedByEndpoint(int fd)
{
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// Sleeps the milliseconds in small steps, less when stop comes.
void pause(int milliseconds, const std::atomic<bool> &stop)
{
    for (int waited = 0; waited < milliseconds && !stop; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(20, milliseconds - waited)));
}

// Repeats send, since one call may take only part of the bytes. False means an error, a closed
// connection or the two-second limit, and part of the bytes may have gone out by then.
bool sendAll(int fd, const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a connection the endpoint has closed into an error return;
        // otherwise SIGPIPE would end the whole benchmark, as being cut off is an expected result
        // here.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

// One request on a connection of its own, its whole answer read within the seconds (Prometheus
// gives a scrape 10 s); the status code, or 0 when none came.
int request(int port, const std::string &path, bool withToken, std::string *body = nullptr, int seconds = 2, int source = 1)
{
    const int fd = connectFrom(port, source, seconds);
    if (fd < 0)
        return 0;
    std::string head = "GET " + path + " HTTP/1.1\r\nHost: kiosk\r\nConnection: close\r\n";
    if (withToken)
        head += "Authorization: Bearer " + Token + "\r\n";
    head += "\r\n";
    std::string answer;
    QElapsedTimer clock;
    clock.start();
    if (sendAll(fd, head)) {
        char buffer[65536];
        for (ssize_t n; clock.elapsed() < seconds * 1000 && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, size_t(n));
    }
    ::close(fd);
    if (body)
        *body = answer;
    if (clock.elapsed() >= seconds * 1000)
        return 0;
    return answer.size() > 12 && answer.compare(0, 5, "HTTP/") == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

// Counts the entries Linux keeps for this process, one for each open descriptor. The endpoint and
// its clients share the process, so both ends of a loopback connection are counted.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// One row of the printed table. main calls run on a thread of its own and joins it, so run must
// return soon after stop is set and must join the threads it started.
struct Attack
{
    const char *name;
    // Runs until `stop`; returns what the endpoint did with it, in words.
    std::function<std::string(int port, const std::atomic<bool> &stop)> run;
};

// Waits until stop, in small steps.
void until(const std::atomic<bool> &stop)
{
    while (!stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Sixteen clients that connect, say nothing, and connect again as soon as the endpoint cuts them,
// from one address or from sixteen (127.0.0.2 and up).
std::string idleReconnecting(int port, const std::atomic<bool> &stop, int addresses)
{
    std::atomic<int> opened{0};
    std::atomic<int> held{0};
    auto client = [&](int source) {
        while (!stop) {
            const int fd = connectFrom(port, source);
            if (fd < 0) {
                pause(100, stop);
                continue;
            }
            ++opened;
            ++held;
            while (!stop && !closedByEndpoint(fd))
                pause(50, stop);
            --held;
            ::close(fd);
        }
    };
    std::vector<std::thread> clients;
    for (int i = 0; i < 16; ++i)
        clients.emplace_back([&, i] { platform::lowerThisThreadsPriority(); client(2 + i % addresses); });
    // How many were open at the attack's end, before they stop.
    while (!stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int openAtEnd = held;
    for (auto &c : clients)
        c.join();
    return std::to_string(opened) + " connections, " + std::to_string(openAtEnd) + " open at the end";
}

std::vector<Attack> attacks()
{
    return {
        {"none (the baseline)", [](int, const std::atomic<bool> &stop) {
             until(stop);
             return std::string("-");
         }},
        {"1000 idle connections kept open, no token", [](int port, const std::atomic<bool> &stop) {
             // As many as 1000 open at a time, each one the endpoint closes opened again.
             std::vector<int> fds;
             int opened = 0;
             int held = 0;
             while (!stop) {
                 while (fds.size() < 1000 && !stop)
                     if (const int fd = connectTo(port); fd >= 0) {
                         fds.push_back(fd);
                         ++opened;
                     }
                 std::this_thread::sleep_for(std::chrono::milliseconds(200));
                 held = 0;
                 for (auto it = fds.begin(); it != fds.end();) {
                     char byte;
                     const ssize_t n = ::recv(*it, &byte, 1, MSG_DONTWAIT);
                     if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                         ++held; // still open at the endpoint (or waiting in its queue)
                         ++it;
                     } else {
                         ::close(*it);
                         it = fds.erase(it);
                     }
                 }
             }
             for (int fd : fds)
                 ::close(fd);
             return std::to_string(opened) + " opened, " + std::to_string(held) + " open at the end";
         }},
        {"two header lines without an end, 1 GB each", [](int port, const std::atomic<bool> &stop) {
             std::atomic<long long> accepted{0};
             std::atomic<int> answered431{0};
             auto flood = [&] {
                 const int fd = connectTo(port);
                 if (fd < 0)
                     return;
                 sendAll(fd, "GET /metrics HTTP/1.1\r\nX-Filler: ");
                 const std::string chunk(65536, 'a');
                 for (long long sent = 0; sent < (1LL << 30) && !stop; sent += static_cast<long long>(chunk.size())) {
                     if (!sendAll(fd, chunk))
                         break;
                     accepted += static_cast<long long>(chunk.size());
                 }
                 char buffer[256] = {};
                 if (::recv(fd, buffer, sizeof buffer - 1, MSG_DONTWAIT) > 0 && std::string(buffer).find(" 431 ") != std::string::npos)
                     ++answered431;
                 ::close(fd);
             };
             std::thread a([&] { platform::lowerThisThreadsPriority(); flood(); }), b([&] { platform::lowerThisThreadsPriority(); flood(); });
             a.join();
             b.join();
             until(stop);
             return "cut after " + std::to_string(accepted / 2 / 1024) + " KiB each, " + std::to_string(answered431) +
                    " answered 431";
         }},
        {"two clients sending a byte every 3 s", [](int port, const std::atomic<bool> &stop) {
             std::atomic<int> cutWithin{0};
             auto slow = [&] {
                 const int fd = connectTo(port);
                 if (fd < 0)
                     return;
                 QElapsedTimer clock;
                 clock.start();
                 const std::string head = "GET /metrics HTTP/1.1\r\nHost: kiosk\r\n";
                 for (size_t i = 0; i < head.size() && !stop; ++i) {
                     if (!sendAll(fd, head.substr(i, 1)))
                         break;
                     char byte;
                     if (::recv(fd, &byte, 1, MSG_DONTWAIT) == 0) // closed by the endpoint
                         break;
                     for (int w = 0; w < 150 && !stop; ++w)
                         std::this_thread::sleep_for(std::chrono::milliseconds(20));
                 }
                 cutWithin = std::max(cutWithin.load(), int(clock.elapsed()));
                 ::close(fd);
             };
             std::thread a([&] { platform::lowerThisThreadsPriority(); slow(); }), b([&] { platform::lowerThisThreadsPriority(); slow(); });
             a.join();
             b.join();
             until(stop);
             return "cut after " + std::to_string(cutWithin / 1000) + " s";
         }},
        {"/unknown-codes.csv fetched in a loop by 4 clients", [](int port, const std::atomic<bool> &stop) {
             std::atomic<int> fetched{0};
             std::atomic<long long> bytes{0};
             auto loop = [&] {
                 while (!stop) {
                     std::string body;
                     if (request(port, "/unknown-codes.csv", true, &body, 2, 2) == 200) {
                         ++fetched;
                         bytes += static_cast<long long>(body.size());
                     }
                 }
             };
             std::vector<std::thread> clients;
             for (int i = 0; i < 4; ++i)
                 clients.emplace_back([&] { platform::lowerThisThreadsPriority(); loop(); });
             for (auto &c : clients)
                 c.join();
             return std::to_string(fetched) + " served (" + std::to_string(fetched ? bytes / fetched / 1024 : 0) + " KiB each)";
         }},
        {"requests without the token, 4 in a loop", [](int port, const std::atomic<bool> &stop) {
             std::atomic<int> refused{0};
             auto loop = [&] {
                 while (!stop)
                     refused += request(port, "/metrics", false, nullptr, 2, 2) == 401;
             };
             std::vector<std::thread> clients;
             for (int i = 0; i < 4; ++i)
                 clients.emplace_back([&] { platform::lowerThisThreadsPriority(); loop(); });
             for (auto &c : clients)
                 c.join();
             return std::to_string(refused) + " answered 401";
         }},
        {"16 idle clients, one address, reconnecting", [](int port, const std::atomic<bool> &stop) {
             return idleReconnecting(port, stop, 1);
         }},
        {"16 idle clients, 16 addresses, reconnecting", [](int port, const std::atomic<bool> &stop) {
             return idleReconnecting(port, stop, 16);
         }},
        {"16 slow keep-alive clients, 16 addresses", [](int port, const std::atomic<bool> &stop) {
             // Each sends a tokenless request a byte every 100 ms (the head whole within its
             // 5 s), reads the answer and starts the next on the same connection; cut, it connects
             // again.
             std::atomic<int> connections{0};
             std::atomic<int> answered{0};
             std::atomic<qint64> longest{0};
             auto client = [&](int source) {
                 const std::string head = "GET /metrics HTTP/1.1\r\nHost: kiosk\r\n\r\n";
                 while (!stop) {
                     const int fd = connectFrom(port, source);
                     if (fd < 0) {
                         pause(100, stop);
                         continue;
                     }
                     ++connections;
                     QElapsedTimer held;
                     held.start();
                     bool open = true;
                     while (open && !stop) {
                         for (size_t i = 0; i < head.size() && open && !stop; ++i) {
                             open = sendAll(fd, head.substr(i, 1)) && !closedByEndpoint(fd);
                             pause(100, stop);
                         }
                         // The answer, whole: its head and its body (Content-Length).
                         std::string answer;
                         char buffer[4096];
                         for (ssize_t n; open && answer.find("\r\n\r\n") == std::string::npos;) {
                             n = ::recv(fd, buffer, sizeof buffer, 0);
                             open = n > 0;
                             if (open)
                                 answer.append(buffer, size_t(n));
                         }
                         if (!open)
                             break;
                         ++answered;
                         const size_t at = answer.find("Content-Length: ");
                         const size_t length = at == std::string::npos ? 0 : size_t(std::atol(answer.c_str() + at + 16));
                         for (ssize_t n; open && answer.size() - answer.find("\r\n\r\n") - 4 < length;) {
                             n = ::recv(fd, buffer, sizeof buffer, 0);
                             open = n > 0;
                             if (open)
                                 answer.append(buffer, size_t(n));
                         }
                         open = open && !closedByEndpoint(fd);
                     }
                     longest = std::max(longest.load(), held.elapsed());
                     ::close(fd);
                 }
             };
             std::vector<std::thread> clients;
             for (int i = 0; i < 16; ++i)
                 clients.emplace_back([&, i] { platform::lowerThisThreadsPriority(); client(2 + i); });
             for (auto &c : clients)
                 c.join();
             return std::to_string(connections) + " connections, " + std::to_string(answered) + " answered, held " +
                    std::to_string((longest + 500) / 1000) + " s at most";
         }},
        {"a request smuggled in a body, 2 in a loop", [](int port, const std::atomic<bool> &stop) {
             // A GET carrying another request in its body, by its length or in chunks (a proxy in
             // front would take the second for part of the first): how often the second was
             // answered too.
             std::atomic<int> sent{0};
             std::atomic<int> smuggled{0};
             auto client = [&](int source) {
                 const std::string inner = "GET /status HTTP/1.1\r\nHost: kiosk\r\nAuthorization: Bearer " + Token + "\r\n\r\n";
                 char size[16];
                 std::snprintf(size, sizeof size, "%zx", inner.size());
                 const std::string outer = "GET /metrics HTTP/1.1\r\nHost: kiosk\r\nAuthorization: Bearer " + Token + "\r\n";
                 const std::string byLength = outer + "Content-Length: " + std::to_string(inner.size()) + "\r\n\r\n" + inner;
                 const std::string chunked = outer + "Transfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + inner + "\r\n0\r\n\r\n";
                 for (int i = 0; !stop; ++i) {
                     const int fd = connectFrom(port, source);
                     if (fd < 0) {
                         pause(100, stop);
                         continue;
                     }
                     ++sent;
                     std::string answer;
                     if (sendAll(fd, i % 2 ? chunked : byLength)) {
                         char buffer[65536];
                         for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                             answer.append(buffer, size_t(n));
                     }
                     ::close(fd);
                     size_t answers = 0;
                     for (size_t at = answer.find("HTTP/1.1 "); at != std::string::npos; at = answer.find("HTTP/1.1 ", at + 1))
                         ++answers;
                     smuggled += answers > 1;
                 }
             };
             std::thread a([&] { platform::lowerThisThreadsPriority(); client(2); }), b([&] { platform::lowerThisThreadsPriority(); client(3); });
             a.join();
             b.join();
             return std::to_string(sent) + " sent, " + std::to_string(smuggled) + " smuggled answered";
         }},
    };
}

// Takes a copy, so sorting leaves the caller's list alone. The rank is rounded to the nearest:
// with 10 values, 0.5 gives index 5, 0.9 gives 8 and 1.0 gives 9, the maximum. An empty list gives
// -1.
qint64 percentile(std::vector<qint64> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installConnectionParameters();
    errorreport::setAutoCloseMilliseconds(500);
    int interval = 15;
    int scrapesPerAttack = 10;
    QList<int> only;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--interval"))
            interval = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--scrapes"))
            scrapesPerAttack = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--only"))
            for (const QString &n : args[i + 1].split(u','))
                only << n.toInt();
    }
    std::printf("honest scrapes every %d s, %d per attack\n", interval, scrapesPerAttack);

    PrivateServer server(qEnvironmentVariable("QUELVANE_BENCH_PORT", QStringLiteral("30737")));
    TempDatabase db(Engine::Server, posschema::createAll(), server.address());
    for (int i = 0; i < Lots; ++i)
        db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION,"
                                  " PRIX_DETAIL, ETAT_LOTS) values (?, ?, ?, ?, ?, 'Actif')"),
                   {qint32(i), qint32(i), codeOf(i), QStringLiteral("Article %1").arg(i), priceOf(i).toDouble()});
    db.execute(QStringLiteral("insert into ENTREPRISE values (1, 'Shop', null)"));
    db.detach();

    // The codes not registered, as a shop's months of scans leave them: the store's whole size.
    QTemporaryDir state;
    unknowncodes::open(state.path());
    for (int i = 0; i < UnknownCodes::DefaultKept; ++i)
        unknowncodes::store().notRegistered(QStringLiteral("999%1").arg(i, 10, 10, QChar(u'0')), QDateTime::currentDateTime());
    unknowncodes::keepSaving();

    MetricsServer endpoint({QStringLiteral("127.0.0.1:0"), QString::fromStdString(Token), QStringLiteral("1.0"),
                            QDateTime::currentDateTime()});
    const int port = endpoint.port();

    KioskIntervals intervals;
    intervals.splash = 0;
    KioskUnderTest kiosk({db.connectionString(), db.connectionString()}, true, intervals);
    kiosk.show();
    TF_View &v = *kiosk.view;

    // Every Enter the window handles: from the scan's first key to the price shown.
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> waits;
    int wrong = 0;
    qint64 typedAt = 0;
    QString expected;
    const auto handle = v.cxTextEdit1->onKeyPress;
    v.cxTextEdit1->onKeyPress = [&](QChar &key) {
        handle(key);
        if (key != QChar(13))
            return;
        waits.push_back(clock.elapsed() - typedAt);
        wrong += v.cxCurrencyEdit1->text() != expected && !expected.isEmpty();
    };

    std::printf("%-50s | %-48s | %-15s | %5s | %5s | %5s | %5s | %4s | %7s\n", "attack on the endpoint", "what the endpoint did",
                "scrapes ok, max", "scans", "p50", "p90", "max", "fds", "RSS MiB");
    std::printf("%s\n", std::string(50 + 48 + 15 + 5 * 4 + 4 + 7 + 3 * 8, '-').c_str());
    int next = 0;
    int number = 0;
    for (const Attack &attack : attacks()) {
        if (++number; !only.isEmpty() && !only.contains(number))
            continue;
        std::atomic<bool> stop{false};
        std::string said;
        // The attackers stand for other machines: their own work runs below the window's thread.
        std::thread attacker([&] {
            platform::lowerThisThreadsPriority();
            said = attack.run(port, stop);
        });
        QTest::qWait(1000);
        waits.clear();
        wrong = 0;
        std::atomic<qint64> scrapeMs{0};
        std::atomic<int> scrapes{0};
        std::atomic<int> scraped{0};
        std::atomic<bool> scraping{true};
        // An honest scraper at Prometheus' interval, off the window's thread; each scrape given 10 s.
        std::thread scraper([&] {
            QElapsedTimer since;
            since.start();
            for (int n = 0; n < scrapesPerAttack; ++n) {
                while (since.elapsed() < qint64(n) * interval * 1000)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                QElapsedTimer took;
                took.start();
                const bool ok = request(port, "/metrics", true, nullptr, 10) == 200;
                ++scrapes;
                if (ok) {
                    ++scraped;
                    scrapeMs = std::max(scrapeMs.load(), took.elapsed());
                }
            }
            scraping = false;
        });
        while (scraping) {
            const int i = (next = (next + 7) % Lots);
            // One scan in ten is a code the catalogue lacks.
            const bool unknown = i % 10 == 0;
            const QString code = unknown ? QStringLiteral("998%1").arg(i, 10, 10, QChar(u'0')) : codeOf(i);
            expected = unknown ? QString() : priceOf(i);
            typedAt = clock.elapsed();
            QTest::keyClicks(v.cxTextEdit1, code);
            QTest::keyClick(v.cxTextEdit1, Qt::Key_Return);
            QTest::qWait(ScanEveryMs);
        }
        scraper.join();
        stop = true;
        attacker.join();
        QTest::qWait(500);
        const std::string scrapeText = std::to_string(scraped) + "/" + std::to_string(scrapes) + ", " +
                                       std::to_string(scrapeMs) + " ms";
        std::printf("%-50s | %-48s | %-15s | %5zu | %5lld | %5lld | %5lld | %4d | %7.1f%s\n", attack.name, said.c_str(),
                    scrapeText.c_str(), waits.size(), percentile(waits, 0.5), percentile(waits, 0.9), percentile(waits, 1.0),
                    openDescriptors(), double(residentKiB()) / 1024.0, wrong ? " (wrong prices!)" : "");
        std::fflush(stdout);
    }
    return 0;
}
