#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <memory>
#include <thread>

class GuardedServer;

// The kiosk seen from afar: a small HTTP endpoint, on a thread pool of its own, that serves what
// the kiosk keeps as it works (never asking the database, so it answers while a call hangs):
//   GET /metrics            Prometheus' text format
//   GET /status             the same facts as a small JSON document
//   GET /unknown-codes.csv  the codes the catalogue did not know
// HEAD as GET; any other method 405, any other path 404, a request past the limits a 4xx. With a
// token, each request must carry "Authorization: Bearer <token>" (else 401). Every answer of 400 or
// more ends its connection. No stranger can keep an honest scrape out: each address holds a few
// connections at most, and when every place is taken the connection that has waited longest
// without a whole request gives way to the newcomer.
class MetricsServer
{
public:
    // What one connection, and one address, may cost the kiosk.
    struct Limits
    {
        int connections = 16;    // at once; each served on a thread of its own
        int perAddress = 4;      // from one address (an IPv6 one's /64)
        std::chrono::milliseconds head{5000};      // a request's head whole within this
        std::chrono::milliseconds keepAlive{5000}; // the next request begun within this
        std::chrono::milliseconds lifetime{30000}; // a connection's whole life
        std::chrono::milliseconds summaryEvery{60000}; // refusals summed in the log at most this often
    };

    struct Options
    {
        QString listen; // "host:port", "[v6 address]:port" or a port alone (every address)
        QString token;  // none: no authorisation asked
        QString version;
        QDateTime started;
        bool open = false; // listening beyond this machine without a token was asked for explicitly
        Limits limits = {};
    };

    // Listens on the address; throws Error saying why when it cannot.
    explicit MetricsServer(Options options);
    ~MetricsServer();
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    // The port listened on (the one the system chose when the setting asked for port 0).
    int port() const { return m_port; }
    // The connections it holds now (accepted, not yet closed nor cut), for the tests.
    int connectionsHeld() const;

    // What each path answers, as the server sends it (tests).
    static QByteArray metricsText(const Options &options);
    static QByteArray statusText(const Options &options);

private:
    Options m_options;
    std::unique_ptr<GuardedServer> m_server;
    std::thread m_thread;
    int m_port = 0;
};

namespace metricsserver {

// Where the setting says to listen: host and port; throws Error for a setting that names none.
struct Address
{
    QString host;
    int port = 0;
};
Address parseListen(const QString &setting);

// Whether the header carries the token ("Bearer <token>", the scheme's name in any case),
// compared in constant time.
bool authorised(const QByteArray &authorizationHeader, const QString &token);

// Whether the address is this machine's own loopback (127.0.0.0/8, ::1, localhost).
bool loopback(const QString &host);

// What --check says of the endpoint the settings ask for: off, where it listens and how it is
// guarded, or why the kiosk will refuse it.
QString describeSetting(const QString &listen, const QString &token, bool open);

} // namespace metricsserver
