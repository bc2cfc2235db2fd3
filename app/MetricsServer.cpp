/*
 * Serves the kiosk's figures, its status and the unknown codes over HTTP, under limits on what a
 * connection may take. The constructor parses the setting, refuses an address open to the network
 * without a token or explicit consent, binds, then starts the thread that accepts connections. An
 * accepted connection goes to ConnectionThreads, where a worker runs GuardedServer's loop; that
 * reads requests through a GuardedStream, and the pre-routing handler builds the answers from the
 * program's shared state at that moment. The destructor stops the server before it joins the
 * accepting thread.
 */
#include "app/MetricsServer.h"

#include "base/Error.h"
#include "base/Log.h"
#include "base/Metrics.h"
#include "base/UnknownCodes.h"
#include "base/platform/Synchronization.h"
#include "base/platform/System.h"
#include "data/DatabaseThread.h"

#include <httplib.h>

#include <QRegularExpression>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace metricsserver {

Address parseListen(const QString &setting)
{
    // A host is in brackets or has no colon, so "::1:9464" is refused while "[::1]:9464" gives
    // host "::1" and port 9464. A bare "9464" leaves the host empty, which becomes 0.0.0.0.
    static const QRegularExpression form(QStringLiteral("^(?:(\\[[0-9A-Fa-f:.]+\\]|[^:\\[\\]]+):)?([0-9]{1,5})$"));
    const QRegularExpressionMatch m = form.match(setting.trimmed());
    bool ok = false;
    const int port = m.hasMatch() ? m.captured(2).toInt(&ok) : -1;
    // Five digits can still exceed a port's range: "70000" matches the form and is refused here.
    // Port 0 is accepted and leaves the choice to the system.
    if (!m.hasMatch() || !ok || port > 65535)
        throw Error(QStringLiteral("QUELVANE_METRICS_LISTEN: \"%1\" is no address and port (such as 127.0.0.1:9464)").arg(setting));
    QString host = m.captured(1);
    if (host.startsWith(u'['))
        host = host.mid(1, host.size() - 2);
    return {host.isEmpty() ? QStringLiteral("0.0.0.0") : host, port};
}

bool authorised(const QByteArray &givenHeader, const QString &token)
{
    // The scheme's name is case-insensitive (RFC 9110); the token is not.
    QByteArray header = givenHeader;
    if (header.size() >= 7 && header.left(7).toLower() == "bearer ")
        header.replace(0, 7, "Bearer ");
    const QByteArray expected = "Bearer " + token.toUtf8();
    // Every byte compared, whatever the first difference: the time says nothing of the token.
    unsigned char difference = header.size() == expected.size() ? 0 : 1;
    // The loop's length follows the expected value alone. A header that is shorter or longer has
    // already set difference to 1, so the zero used past its end cannot make it pass.
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(expected.at(i) ^ (i < header.size() ? header.at(i) : 0));
    return difference == 0;
}

bool loopback(const QString &host)
{
    const QString h = host.trimmed().toLower();
    return h.startsWith(QLatin1String("127.")) || h == QLatin1String("::1") || h == QLatin1String("localhost");
}

namespace {

// Why the endpoint the settings ask for is refused, or nothing.
QString refusal(const Address &address, const QString &token, bool open)
{
    // One of the three is enough: a token, the explicit consent, or an address on this machine.
    // The constructor and describeSetting() both ask here, so they agree on what is refused.
    if (!token.isEmpty() || open || loopback(address.host))
        return QString();
    return QStringLiteral("The monitoring endpoint would serve %1:%2 to anyone on the network without a token: it is not "
                          "started. Set QUELVANE_METRICS_TOKEN, listen on 127.0.0.1, or set QUELVANE_METRICS_OPEN=1 to "
                          "serve it open all the same")
        .arg(address.host)
        .arg(address.port);
}

} // namespace

QString describeSetting(const QString &listen, const QString &token, bool open)
{
    if (listen.trimmed().isEmpty())
        return QStringLiteral("off (QUELVANE_METRICS_LISTEN unset)");
    try {
        const Address address = parseListen(listen);
        if (const QString why = refusal(address, token, open); !why.isEmpty())
            return QStringLiteral("refused: ") + why;
        const QString where = QStringLiteral("%1:%2").arg(address.host).arg(address.port);
        if (!token.isEmpty())
            return QStringLiteral("on %1, with a token").arg(where);
        return loopback(address.host) ? QStringLiteral("on %1 (this machine only), without a token").arg(where)
                                      : QStringLiteral("on %1 without a token, OPEN to anyone on the network (QUELVANE_METRICS_OPEN)").arg(where);
    } catch (const Error &e) {
        return QStringLiteral("refused: ") + e.message();
    }
}

} // namespace metricsserver

namespace {

constexpr time_t TimeoutSeconds = 5;
constexpr size_t MaxBody = 1024;

// What one connection may cost the kiosk, whoever is on the other side.
using Clock = std::chrono::steady_clock;
constexpr int MaxConnections = 16;          // more are closed as they are accepted
constexpr auto RequestTime = std::chrono::seconds(5); // a request's head, whole, within this
constexpr auto KeepAliveTime = std::chrono::seconds(5);
constexpr size_t MaxLine = 8192;             // the request line (else 414) and each header line (else 431)
constexpr size_t MaxHeaderLines = 100;
constexpr size_t MaxHead = 32 * 1024;

#ifdef _WIN32
using SocketHandle = SOCKET;
int pollOne(SocketHandle socket, short events, int milliseconds)
{
    WSAPOLLFD one{socket, events, 0};
    return WSAPoll(&one, 1, milliseconds);
}
void closeSocket(SocketHandle socket)
{
    ::shutdown(socket, SD_BOTH);
    ::closesocket(socket);
}
constexpr int SendFlags = 0;
#else
using SocketHandle = int;
int pollOne(SocketHandle socket, short events, int milliseconds)
{
    pollfd one{socket, events, 0};
    int ready = 0;
    // A signal that interrupts the wait is no failure of the connection, so the poll is made
    // again.
    do
        ready = ::poll(&one, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    return ready;
}
void closeSocket(SocketHandle socket)
{
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}
// Without this flag, writing to a connection the client has closed raises SIGPIPE, which ends the
// process by default.
constexpr int SendFlags = MSG_NOSIGNAL;
#endif

int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A negative timeout would make poll wait without end, so a deadline already past gives 0,
    // which only looks at the socket.
    return int(std::max<long long>(0, left));
}

bool sendAll(SocketHandle socket, const char *data, size_t size)
{
    // Set once for the whole text: a client that takes a few bytes at a time does not renew it.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(TimeoutSeconds);
    while (size > 0) {
        if (pollOne(socket, POLLOUT, millisecondsUntil(deadline)) <= 0)
            return false;
        const auto sent = ::send(socket, data, int(std::min<size_t>(size, 1 << 20)), SendFlags);
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

// A connection's bytes as the HTTP library reads them, under the limits above: a request's head
// (its request line and headers) must come whole within RequestTime, in lines of at most MaxLine
// bytes, at most MaxHeaderLines of them and MaxHead bytes in all. A head past a limit is answered
// here (414 or 431) and the connection closed; one that does not come in time is closed. The
// library itself would hold a header line of any length in memory.
class GuardedStream final : public httplib::Stream
{
public:
    explicit GuardedStream(SocketHandle socket) : m_socket(socket) {}

    // The next request's head starts.
    void beginRequest()
    {
        // m_next and m_end are left alone: bytes already received may be the start of this
        // request, sent by the client without waiting for the last answer.
        m_deadline = Clock::now() + RequestTime;
        m_inHead = true;
        m_headBytes = 0;
        m_lines = 0;
        m_lineLength = 0;
    }
    bool buffered() const { return m_next < m_end; }

    bool is_readable() const override
    {
        // Bytes in the buffer have left the socket, so poll would not report them.
        return buffered() || (!m_refused && pollOne(m_socket, POLLIN, waitMilliseconds()) > 0);
    }
    bool is_writable() const override { return pollOne(m_socket, POLLOUT, int(TimeoutSeconds * 1000)) > 0; }

    ssize_t read(char *out, size_t size) override
    {
        if (m_refused)
            return -1;
        if (!buffered()) {
            // Within a head, each wait is for what is left of its one deadline, so bytes sent one
            // by one do not extend it.
            if (pollOne(m_socket, POLLIN, waitMilliseconds()) <= 0)
                return -1; // too slow: the head's time is up, or nothing came
            const auto got = ::recv(m_socket, m_buffer, int(sizeof m_buffer), 0);
            if (got <= 0)
                return got < 0 ? -1 : 0;
            m_next = 0;
            m_end = size_t(got);
        }
        const size_t n = std::min(size, m_end - m_next);
        if (m_inHead && !withinLimits(m_buffer + m_next, n))
            return -1;
        std::memcpy(out, m_buffer + m_next, n);
        m_next += n;
        return ssize_t(n);
    }

    ssize_t write(const char *data, size_t size) override
    {
        return sendAll(m_socket, data, size) ? ssize_t(size) : -1;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { address(false, ip, port); }
    socket_t socket() const override { return m_socket; }

private:
    int waitMilliseconds() const
    {
        return m_inHead ? millisecondsUntil(m_deadline) : int(TimeoutSeconds * 1000);
    }

    // Counts the head's bytes and lines as they are handed on; refuses the request past a limit.
    bool withinLimits(const char *data, size_t size)
    {
        for (size_t i = 0; i < size && m_inHead; ++i) {
            ++m_headBytes;
            if (data[i] == '\n') {
                // A line end with nothing since the last one closes the head; '\r' is not counted,
                // so it does not hide an empty line. "GET /status HTTP/1.1\r\n\r\n" counts 20
                // characters, then one line, then the empty line that clears m_inHead. Bytes after
                // it are body and are not counted.
                if (m_lineLength == 0 && m_lines > 0) {
                    m_inHead = false; // the empty line: the head is whole
                    break;
                }
                ++m_lines;
                m_lineLength = 0;
            } else if (data[i] != '\r') {
                ++m_lineLength;
            }
            // While m_lines is 0 no line end has been seen, so the long line is the request line:
            // 8192 characters pass, and one more gives 414.
            if (m_lineLength > MaxLine)
                return refuse(m_lines == 0 ? 414 : 431);
            // The 1 is the request line: it and 100 headers make 101 lines, and the 102nd is
            // refused.
            if (m_lines > MaxHeaderLines + 1 || m_headBytes > MaxHead)
                return refuse(431);
        }
        return true;
    }

    bool refuse(int status)
    {
        const char *text = status == 414 ? "URI Too Long" : "Request Header Fields Too Large";
        const std::string body = std::string(text) + "\n";
        const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + text
            + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body;
        sendAll(m_socket, answer.data(), answer.size());
        m_refused = true;
        return false;
    }

    void address(bool remote, std::string &ip, int &port) const
    {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        auto *where = reinterpret_cast<sockaddr *>(&storage);
        const int failed = remote ? ::getpeername(m_socket, where, &length) : ::getsockname(m_socket, where, &length);
        char host[NI_MAXHOST] = {};
        char service[NI_MAXSERV] = {};
        // Numeric forms are asked for, so no name lookup can hold the thread up. On a failure ip
        // and port stay as the caller set them.
        if (failed == 0 && ::getnameinfo(where, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host;
            port = std::atoi(service);
        }
    }

    SocketHandle m_socket;
    char m_buffer[4096];
    size_t m_next = 0;
    size_t m_end = 0;
    Clock::time_point m_deadline = Clock::now() + RequestTime;
    bool m_inHead = true;
    bool m_refused = false;
    size_t m_headBytes = 0;
    size_t m_lines = 0;
    size_t m_lineLength = 0;
};

// Set on the accepting thread while it closes a connection past the limit.
thread_local bool refusingConnection = false;

// MaxConnections threads, made once, each serving one connection at a time: idle keep-alive
// clients (a Prometheus pair) hold no one else up, and a flood of connections makes no threads
// (making and ending thousands a second takes locks the window's thread needs too). A connection
// that finds no thread free is closed at once on the accepting thread.
class ConnectionThreads final : public httplib::TaskQueue
{
public:
    ConnectionThreads()
    {
        // Started in the body, when the counters that work() uses are made too, although they are
        // declared after m_threads.
        for (int i = 0; i < MaxConnections; ++i)
            m_threads.emplace_back([this] { work(); });
    }

    void enqueue(std::function<void()> serve) override
    {
        {
            std::lock_guard lock(m_mutex);
            // A thread that has been woken still counts as idle until it gets the lock, so the
            // jobs already queued are set against m_idle. With one idle thread and one job queued,
            // 1 > 1 is false and the next connection is refused.
            if (m_idle > int(m_waiting.size())) {
                m_waiting.push_back(std::move(serve));
                m_wake.notify_one();
                return;
            }
        }
        metrics::endpointConnectionRefused();
        // The socket came with the job, so the job must still run for the socket to be closed.
        // GuardedServer sees the flag and closes it without reading; the flag is per thread, so
        // connections on the workers are not touched.
        refusingConnection = true;
        serve();
        refusingConnection = false;
    }

    void shutdown() override
    {
        {
            std::lock_guard lock(m_mutex);
            // Changed under the lock, so that a worker cannot miss it between testing its
            // condition and going to sleep.
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
    }

private:
    void work()
    {
        platform::lowerThisThreadsPriority();
        for (;;) {
            std::function<void()> serve;
            {
                std::unique_lock lock(m_mutex);
                ++m_idle;
                m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
                --m_idle;
                // The queue is tested, not m_stopping: jobs queued before the stop are still
                // taken, so their sockets get closed.
                if (m_waiting.empty())
                    return; // stopping, and nothing left to serve
                serve = std::move(m_waiting.front());
                m_waiting.pop_front();
            }
            serve();
        }
    }

    platform::Mutex m_mutex;
    platform::ConditionVariable m_wake;
    std::deque<std::function<void()>> m_waiting;
    std::vector<std::thread> m_threads;
    int m_idle = 0;
    bool m_stopping = false;
};

} // namespace

// The HTTP library's server with the limits in front of its reading.
class GuardedServer final : public httplib::Server
{
private:
    bool process_and_close_socket(socket_t socket) override
    {
        const auto handle = SocketHandle(socket);
        if (refusingConnection) {
            closeSocket(handle);
            return false;
        }
        GuardedStream stream(handle);
        bool served = true;
        // The constructor of MetricsServer sets the maximum to 20. The first request skips the
        // wait below, as the deadline of its head already bounds it.
        for (size_t count = 0; count < keep_alive_max_count_ && is_running(); ++count) {
            // The next request on a kept connection, while the server runs.
            if (count > 0 && !stream.buffered()) {
                // The wait is cut into steps of at most 100 ms, so that is_running() is asked
                // again between them rather than once in 5 seconds.
                const Clock::time_point until = Clock::now() + KeepAliveTime;
                int ready = 0;
                while (ready == 0 && is_running() && Clock::now() < until)
                    ready = pollOne(handle, POLLIN, std::min(100, millisecondsUntil(until)));
                if (ready <= 0 || !is_running())
                    break;
            }
            stream.beginRequest();
            bool closed = false;
            // The second argument is true for the last request allowed (count 19 of 20), so that
            // its answer tells the client the connection ends.
            served = process_request(stream, count + 1 == keep_alive_max_count_, closed, nullptr);
            if (!served || closed)
                break;
        }
        closeSocket(handle);
        return served;
    }
};

namespace {

metrics::Extra extraFigures(const MetricsServer::Options &options)
{
    return {options.version, DatabaseThread::abandonedStillRunning(), platform::processFigures()};
}

void answer(httplib::Response &response, int status, const std::string &text)
{
    response.status = status;
    response.set_content(text, "text/plain; charset=utf-8");
}

} // namespace

QByteArray MetricsServer::metricsText(const Options &options)
{
    return metrics::exposition(metrics::figures(), extraFigures(options));
}

QByteArray MetricsServer::statusText(const Options &options)
{
    return metrics::statusDocument(metrics::figures(), extraFigures(options), options.started, QDate::currentDate());
}

MetricsServer::MetricsServer(Options options) : m_options(std::move(options)), m_server(std::make_unique<GuardedServer>())
{
    // The settings are checked before anything is bound or started. A throw from this body does
    // not run the destructor, but m_thread starts after the last throw below, so there is nothing
    // to join.
    const metricsserver::Address address = metricsserver::parseListen(m_options.listen);
    if (const QString why = metricsserver::refusal(address, m_options.token, m_options.open); !why.isEmpty())
        throw Error(why);
    httplib::Server &server = *m_server;
    server.new_task_queue = [] { return new ConnectionThreads; };
    server.set_read_timeout(TimeoutSeconds, 0);
    server.set_write_timeout(TimeoutSeconds, 0);
    server.set_keep_alive_timeout(TimeoutSeconds);
    server.set_keep_alive_max_count(20);
    server.set_payload_max_length(MaxBody);
    // The handler keeps this reference, so the options must outlive the server: m_options is
    // declared before m_server, and the class cannot be copied.
    const Options &o = m_options;
    // The tests run in order: method, body, path, token. An unknown path therefore gets 404 with
    // or without a token, and no content is built before the token is accepted. A
    // Transfer-Encoding gives no length in advance, so it is refused outright, while a
    // Content-Length up to 1024 passes. Returning Handled keeps the library from looking for a
    // route; none is registered.
    server.set_pre_routing_handler([&o](const httplib::Request &request, httplib::Response &response) {
        if (request.method != "GET" && request.method != "HEAD") {
            response.set_header("Allow", "GET, HEAD");
            answer(response, 405, "Method not allowed\n");
        } else if (request.has_header("Transfer-Encoding")
                   || std::strtoull(request.get_header_value("Content-Length").c_str(), nullptr, 10) > MaxBody) {
            // Not read: the paths served take no body.
            answer(response, 413, "Payload too large\n");
        } else if (request.path != "/metrics" && request.path != "/status" && request.path != "/unknown-codes.csv") {
            answer(response, 404, "Not found\n");
        } else if (!o.token.isEmpty()
                   && !metricsserver::authorised(QByteArray::fromStdString(request.get_header_value("Authorization")), o.token)) {
            response.set_header("WWW-Authenticate", "Bearer");
            answer(response, 401, "Unauthorized\n");
        } else if (request.path == "/metrics") {
            response.set_content(metricsText(o).toStdString(), "text/plain; version=0.0.4; charset=utf-8");
        } else if (request.path == "/status") {
            response.set_content(statusText(o).toStdString(), "application/json");
        } else {
            response.set_content(unknowncodes::store().csv().toStdString(), "text/csv; charset=utf-8");
            response.set_header("Content-Disposition", "attachment; filename=\"unknown-codes.csv\"");
        }
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_exception_handler([](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
        answer(response, 500, "Internal error\n");
    });
    const std::string host = address.host.toStdString();
    // bind_to_any_port gives the chosen port or a negative number, and a failed bind_to_port
    // leaves m_port at 0, so the one test below catches both. Binding on this thread lets the
    // failure be thrown to the caller.
    if (address.port == 0) {
        m_port = server.bind_to_any_port(host);
    } else if (server.bind_to_port(host, address.port)) {
        m_port = address.port;
    }
    if (m_port <= 0)
        throw Error(QStringLiteral("The monitoring endpoint cannot listen on %1: the address is not this machine's, or the port is taken")
                        .arg(m_options.listen));
    m_thread = std::thread([&server] {
        // Connections are accepted (and those past the cap closed) below the window's thread.
        platform::lowerThisThreadsPriority();
        server.listen_after_bind();
    });
    // A stop asked before the loop runs would not be seen by it.
    for (int i = 0; i < 1000 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (m_options.token.isEmpty() && !metricsserver::loopback(address.host))
        qCWarning(lcKiosk).noquote() << "monitoring endpoint listening on" << m_options.listen
                                     << "without a token: OPEN to anyone on the network (QUELVANE_METRICS_OPEN)";
    else
        qCInfo(lcKiosk).noquote() << "monitoring endpoint listening on" << m_options.listen
                                  << (m_options.token.isEmpty() ? "without a token" : "with a token");
}

MetricsServer::~MetricsServer()
{
    // listen_after_bind() returns once the server is stopped, so the join must come after. The
    // members are destroyed after both, when the accepting thread no longer uses them.
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}
