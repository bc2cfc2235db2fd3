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
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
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

using Clock = std::chrono::steady_clock;
using Limits = MetricsServer::Limits;


// What a request may carry: its head's lines (else 414 for the request line, 431 for a header), its
// head in all, and a body the paths served take none of (read and thrown away within the head's
// own limits).
constexpr size_t MaxLine = 8192;
constexpr size_t MaxHeaderLines = 100;
constexpr size_t MaxHead = 32 * 1024;
constexpr auto WriteTime = std::chrono::seconds(5); // each write of an answer
// After an answer that ends its connection, what the client still sends is read (up to this much,
// for this long) before the connection is closed, so that the answer reaches it: a connection
// closed on unread bytes is reset, and a reset can destroy the answer before the client reads it.
constexpr size_t MaxLingerBytes = 1 << 20;
constexpr auto LingerTime = std::chrono::seconds(2);

#ifdef _WIN32
using SocketHandle = SOCKET;
int pollOne(SocketHandle socket, short events, int milliseconds)
{
    WSAPOLLFD one{socket, events, 0};
    return WSAPoll(&one, 1, milliseconds);
}
void shutdownSocket(SocketHandle socket, bool writeOnly = false)
{
    ::shutdown(socket, writeOnly ? SD_SEND : SD_BOTH);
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
    do
        ready = ::poll(&one, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    return ready;
}
void shutdownSocket(SocketHandle socket, bool writeOnly = false)
{
    ::shutdown(socket, writeOnly ? SHUT_WR : SHUT_RDWR);
}
void closeSocket(SocketHandle socket)
{
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}
constexpr int SendFlags = MSG_NOSIGNAL;
#endif

int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 1000 * 1000));
}

// How often a wait on a connection's socket looks whether the connection is to end meanwhile (cut
// for a newcomer, or the endpoint stopping). A shutdown of the socket from another thread ends a
// poll already waiting on it on Linux, not on Windows (Winsock's WSAPoll waits on, under Wine too):
// a connection cut for a newcomer would keep its thread, and the newcomer would wait unserved, until
// the cut one's own time ran out.
constexpr int LookEvery = 100; // ms

// Waits for the events on the socket until the deadline, or until `ending` says the connection
// ends: > 0 ready, 0 the deadline passed, -1 ending or failed.
template<class Ending>
int waitFor(SocketHandle socket, short events, Clock::time_point deadline, const Ending &ending)
{
    for (;;) {
        const int ready = pollOne(socket, events, std::min(LookEvery, millisecondsUntil(deadline)));
        if (ready != 0)
            return ready < 0 ? -1 : ready;
        if (ending())
            return -1;
        if (Clock::now() >= deadline)
            return 0;
    }
}

template<class Ending>
bool sendAll(SocketHandle socket, const char *data, size_t size, Clock::time_point deadline, const Ending &ending)
{
    while (size > 0) {
        if (waitFor(socket, POLLOUT, deadline, ending) <= 0)
            return false;
        const auto sent = ::send(socket, data, int(std::min<size_t>(size, 1 << 20)), SendFlags);
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

// The address a connection comes from, as the limit per address counts it: an IPv4 address (an
// IPv4-mapped one too), or an IPv6 address's /64, which one machine can fill with addresses of
// its own at will.
std::string peerOf(SocketHandle socket)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(socket, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        return std::string();
    if (storage.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(storage);
        return std::string(reinterpret_cast<const char *>(&v4.sin_addr), 4);
    }
    if (storage.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(storage);
        const auto *bytes = reinterpret_cast<const unsigned char *>(&v6.sin6_addr);
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::memcmp(bytes, mapped, sizeof mapped) == 0)
            return std::string(reinterpret_cast<const char *>(bytes + 12), 4);
        return std::string(reinterpret_cast<const char *>(bytes), 8);
    }
    return std::string();
}

// One connection, from its acceptance to its close.
struct Connection
{
    SocketHandle socket;
    std::string peer;
    Clock::time_point end;          // its life's bound
    Clock::time_point waitingSince; // since when it waits for a whole request; max(): being answered
    Clock::time_point headSince;    // since when the request being answered was waited for
    bool started = false;           // a thread serves it
    bool givingWay = false;         // cut to make room for a newcomer
};

// What was refused since the log last said so.
struct Refusals
{
    std::uint64_t pastAddressLimit = 0; // connections closed as they came: their address held its most
    std::uint64_t everyPlaceAnswering = 0; // closed as they came: every place was being answered
    std::uint64_t gaveWay = 0;          // waiting for a request, cut for a newcomer
    std::uint64_t silent = 0;           // said nothing within the head's time
    std::uint64_t headsCut = 0;         // a head not whole in time
    std::uint64_t lifetimeEnded = 0;    // cut at the end of a connection's life
    std::uint64_t withoutToken = 0;     // answered 401
    std::uint64_t badRequests = 0;      // answered another 4xx
    bool any() const
    {
        return pastAddressLimit + everyPlaceAnswering + gaveWay + silent + headsCut + lifetimeEnded + withoutToken + badRequests > 0;
    }
};

QString summaryOf(const Refusals &r, qint64 seconds, const Limits &limits)
{
    QStringList parts;
    auto add = [&parts](std::uint64_t n, const char *one, const char *many) {
        if (n > 0)
            parts << QString::fromLatin1(n == 1 ? one : many).arg(n);
    };
    add(r.pastAddressLimit, "%1 connection refused past its address's limit", "%1 connections refused past their address's limit");
    add(r.everyPlaceAnswering, "%1 connection refused while every place was answering", "%1 connections refused while every place was answering");
    add(r.gaveWay, "%1 idle connection cut for a newcomer", "%1 idle connections cut for newcomers");
    add(r.silent, "%1 connection silent for its first request's time", "%1 connections silent for their first request's time");
    add(r.headsCut, "%1 request head not whole in time", "%1 request heads not whole in time");
    add(r.lifetimeEnded, "%1 connection ended at its life's bound", "%1 connections ended at their life's bound");
    add(r.withoutToken, "%1 request without the token", "%1 requests without the token");
    add(r.badRequests, "%1 bad request", "%1 bad requests");
    return QStringLiteral("monitoring endpoint, over the last %1 s (at most %2 connections, %3 from one address): %4")
        .arg(seconds)
        .arg(limits.connections)
        .arg(limits.perAddress)
        .arg(parts.join(QStringLiteral(", ")));
}

// The connections being served, and the threads serving them: at most `connections` at once, at
// most `perAddress` from one address. A newcomer past either bound takes the place of the
// connection that has waited longest for a whole request head (of its own address when that one
// is full); with none waiting (every place is being answered) the newcomer is closed. Threads are
// made once: a flood of connections makes none (making and ending thousands a second takes locks
// the window's thread needs too).
class ConnectionPlaces
{
public:
    explicit ConnectionPlaces(const Limits &limits) : m_limits(limits), m_summarySince(Clock::now())
    {
        for (int i = 0; i < limits.connections; ++i)
            m_threads.emplace_back([this] { work(); });
        // The refusals of a flood that has stopped reach the log too, within a second of being due.
        m_threads.emplace_back([this] {
            platform::lowerThisThreadsPriority();
            std::unique_lock lock(m_mutex);
            while (!m_stopping) {
                m_stopped.wait_until(lock, Clock::now() + std::chrono::seconds(1), [this] { return m_stopping; });
                lock.unlock();
                reportIfDue();
                lock.lock();
            }
        });
    }
    ~ConnectionPlaces() { stop(); }

    std::function<void(const std::shared_ptr<Connection> &)> serve;

    // On the accepting thread.
    void admit(SocketHandle socket)
    {
        auto newcomer = std::make_shared<Connection>(Connection{socket, peerOf(socket), Clock::now() + m_limits.lifetime,
                                                                Clock::now(), Clock::now()});
        bool refused = false;
        bool cut = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                refused = true;
            } else {
                int staying = 0;
                int sameAddress = 0;
                for (const auto &c : m_connections) {
                    staying += !c->givingWay;
                    sameAddress += !c->givingWay && c->peer == newcomer->peer;
                }
                const bool addressFull = sameAddress >= m_limits.perAddress;
                if (addressFull || staying >= m_limits.connections) {
                    // Bounded all the same, should connections giving way be slow to go.
                    Connection *way = int(m_connections.size()) < 2 * m_limits.connections
                        ? longestWaiting(addressFull ? &newcomer->peer : nullptr)
                        : nullptr;
                    if (way) {
                        way->givingWay = true;
                        // Its thread sees it and ends it: at once where the shutdown ends its
                        // wait, else within LookEvery.
                        shutdownSocket(way->socket);
                        ++m_refused.gaveWay;
                        cut = true;
                    } else {
                        refused = true;
                        ++(addressFull ? m_refused.pastAddressLimit : m_refused.everyPlaceAnswering);
                    }
                }
                if (!refused) {
                    m_connections.push_back(newcomer);
                    m_waiting.push_back(newcomer);
                    m_wake.notify_one();
                }
            }
        }
        if (refused)
            closeSocket(socket);
        if (refused || cut)
            metrics::endpointConnectionRefused();
        reportIfDue();
    }

    // The connection waits for a request head from now on (or, with `first`, waits to be closed:
    // it gives way before any other).
    void waiting(Connection &c, bool first = false)
    {
        std::lock_guard lock(m_mutex);
        c.waitingSince = first ? Clock::time_point::min() : Clock::now();
    }
    // Its request's head is whole: it is being answered.
    void answering(Connection &c)
    {
        std::lock_guard lock(m_mutex);
        c.headSince = c.waitingSince;
        c.waitingSince = Clock::time_point::max();
    }
    // Its request is not whole after all: its body is still to come.
    void stillReading(Connection &c)
    {
        std::lock_guard lock(m_mutex);
        c.waitingSince = c.headSince;
    }
    bool givingWay(const Connection &c)
    {
        std::lock_guard lock(m_mutex);
        return c.givingWay;
    }
    // It gives way, or the endpoint stops: its thread is to end it.
    bool ending(const Connection &c)
    {
        std::lock_guard lock(m_mutex);
        return c.givingWay || m_stopping;
    }

    template<class Count>
    void count(Count field)
    {
        {
            std::lock_guard lock(m_mutex);
            ++(m_refused.*field);
        }
        reportIfDue();
    }

    // Logs what was refused since the last summary, when there is something and the last summary
    // is old enough.
    void reportIfDue()
    {
        QString summary;
        {
            std::lock_guard lock(m_mutex);
            const Clock::time_point now = Clock::now();
            if (!m_refused.any() || (m_summarised && now - m_summarySince < m_limits.summaryEvery))
                return;
            summary = summaryOf(m_refused, std::chrono::duration_cast<std::chrono::seconds>(now - m_summarySince).count(), m_limits);
            m_refused = {};
            m_summarySince = now;
            m_summarised = true;
        }
        qCWarning(lcKiosk).noquote() << summary;
    }

    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            m_stopping = true;
            for (const auto &c : m_connections)
                shutdownSocket(c->socket);
        }
        m_wake.notify_all();
        m_stopped.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
        // Connections accepted and never served.
        for (const auto &c : m_waiting)
            closeSocket(c->socket);
        m_waiting.clear();
        m_connections.clear();
    }

    int held()
    {
        std::lock_guard lock(m_mutex);
        return int(std::count_if(m_connections.begin(), m_connections.end(), [](const auto &c) { return !c->givingWay; }));
    }

    bool stopping()
    {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    }

private:
    // The connection (of this address only, when given) that has waited longest for a request.
    Connection *longestWaiting(const std::string *address)
    {
        Connection *longest = nullptr;
        for (const auto &c : m_connections)
            if (c->started && !c->givingWay && c->waitingSince != Clock::time_point::max() && (!address || c->peer == *address)
                && (!longest || c->waitingSince < longest->waitingSince))
                longest = c.get();
        return longest;
    }

    void work()
    {
        platform::lowerThisThreadsPriority();
        for (;;) {
            std::shared_ptr<Connection> c;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
                if (m_stopping)
                    return;
                c = std::move(m_waiting.front());
                m_waiting.pop_front();
                c->started = true;
                c->waitingSince = Clock::now();
            }
            serve(c);
            // Out of the list before its socket closes: nobody shuts a descriptor number that
            // something else may be given next.
            {
                std::lock_guard lock(m_mutex);
                m_connections.erase(std::find(m_connections.begin(), m_connections.end(), c));
            }
            closeSocket(c->socket);
        }
    }

    const Limits m_limits;
    platform::Mutex m_mutex;
    platform::ConditionVariable m_wake;
    platform::ConditionVariable m_stopped;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::deque<std::shared_ptr<Connection>> m_waiting;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
    Refusals m_refused;
    Clock::time_point m_summarySince;
    bool m_summarised = false;
};

// A connection's bytes as the HTTP library reads them, under the limits: a request's head (its
// request line and headers) must come whole within the head's time (and the connection's life),
// in lines of at most MaxLine bytes, at most MaxHeaderLines of them and MaxHead bytes in all. A
// head past a limit is answered here (414 or 431); one that does not come in time ends the
// connection. The library itself would hold a header line of any length in memory.
class GuardedStream final : public httplib::Stream
{
public:
    GuardedStream(Connection &connection, ConnectionPlaces &places, const Limits &limits)
        : m_connection(connection), m_places(places), m_limits(limits)
    {
    }

    // The next request's head starts.
    void beginRequest()
    {
        m_deadline = std::min(Clock::now() + m_limits.head, m_connection.end);
        m_inHead = true;
        m_inBody = false;
        m_headBytes = 0;
        m_lines = 0;
        m_lineLength = 0;
        m_timedOut = false;
        ++m_requests;
    }
    bool buffered() const { return m_next < m_end; }
    // Why reading stopped: the head's time or the connection's life ran out.
    bool timedOut() const { return m_timedOut; }
    bool headBegun() const { return m_headBytes > 0; }
    bool firstRequest() const { return m_requests <= 1; }
    bool refused() const { return m_refused; }

    // Reads and throws away a body of that many bytes, within what is left of the head's limits.
    bool discard(size_t size)
    {
        if (size > MaxHead || m_headBytes + size > MaxHead)
            return false;
        // Meanwhile it gives way to a newcomer as a connection waiting for its head would.
        m_places.stillReading(m_connection);
        m_inBody = true; // within the head's own time
        char sink[4096];
        while (size > 0) {
            const ssize_t got = read(sink, std::min(size, sizeof sink));
            if (got <= 0)
                return false;
            m_headBytes += size_t(got);
            size -= size_t(got);
        }
        m_inBody = false;
        m_places.answering(m_connection);
        return true;
    }

    // After the last answer: the client's further bytes are read and dropped until it closes its
    // side (bounded), so that closing does not reset the connection under the answer.
    void linger()
    {
        shutdownSocket(m_connection.socket, true);
        const Clock::time_point until = std::min(Clock::now() + LingerTime, m_connection.end);
        size_t read = 0;
        char sink[4096];
        while (read < MaxLingerBytes && waitFor(m_connection.socket, POLLIN, until, m_ending) > 0) {
            const auto got = ::recv(m_connection.socket, sink, int(sizeof sink), 0);
            if (got <= 0)
                break;
            read += size_t(got);
        }
    }

    bool is_readable() const override
    {
        return buffered() || (!m_refused && waitFor(m_connection.socket, POLLIN, waitDeadline(), m_ending) > 0);
    }
    bool is_writable() const override { return waitFor(m_connection.socket, POLLOUT, writeDeadline(), m_ending) > 0; }

    ssize_t read(char *out, size_t size) override
    {
        if (m_refused)
            return -1;
        if (!buffered()) {
            const int ready = waitFor(m_connection.socket, POLLIN, waitDeadline(), m_ending);
            if (ready <= 0) {
                // Too slow: the head's time is up, or nothing came (else it is cut, or the endpoint stops).
                m_timedOut = ready == 0 || !m_ending();
                return -1;
            }
            const auto got = ::recv(m_connection.socket, m_buffer, int(sizeof m_buffer), 0);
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
        if (m_refused)
            return -1; // answered already: no second answer
        return sendAll(m_connection.socket, data, size, writeDeadline(), m_ending) ? ssize_t(size) : -1;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { address(false, ip, port); }
    socket_t socket() const override { return m_connection.socket; }

private:
    Clock::time_point writeDeadline() const { return std::min(Clock::now() + WriteTime, m_connection.end); }

    Clock::time_point waitDeadline() const
    {
        return m_inHead || m_inBody ? m_deadline : std::min(Clock::now() + m_limits.head, m_connection.end);
    }

    // Counts the head's bytes and lines as they are handed on; refuses the request past a limit.
    bool withinLimits(const char *data, size_t size)
    {
        for (size_t i = 0; i < size && m_inHead; ++i) {
            ++m_headBytes;
            if (data[i] == '\n') {
                if (m_lineLength == 0 && m_lines > 0) {
                    m_inHead = false; // the empty line: the head is whole
                    m_places.answering(m_connection);
                    break;
                }
                ++m_lines;
                m_lineLength = 0;
            } else if (data[i] != '\r') {
                ++m_lineLength;
            }
            if (m_lineLength > MaxLine)
                return refuse(m_lines == 0 ? 414 : 431);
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
        sendAll(m_connection.socket, answer.data(), answer.size(), writeDeadline(), m_ending);
        m_refused = true;
        return false;
    }

    void address(bool remote, std::string &ip, int &port) const
    {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        auto *where = reinterpret_cast<sockaddr *>(&storage);
        const int failed = remote ? ::getpeername(m_connection.socket, where, &length) : ::getsockname(m_connection.socket, where, &length);
        char host[NI_MAXHOST] = {};
        char service[NI_MAXSERV] = {};
        if (failed == 0 && ::getnameinfo(where, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host;
            port = std::atoi(service);
        }
    }

    Connection &m_connection;
    ConnectionPlaces &m_places;
    const Limits &m_limits;
    const std::function<bool()> m_ending = [this] { return m_places.ending(m_connection); };
    char m_buffer[4096];
    size_t m_next = 0;
    size_t m_end = 0;
    Clock::time_point m_deadline;
    bool m_inHead = true;
    bool m_inBody = false;
    bool m_refused = false;
    bool m_timedOut = false;
    size_t m_headBytes = 0;
    size_t m_lines = 0;
    size_t m_lineLength = 0;
    int m_requests = 0;
};

// On a thread serving a connection: its stream, and the status of the last answer written.
thread_local GuardedStream *t_stream = nullptr;
thread_local int t_status = 0;

// The HTTP library's accepting loop hands each connection here, on the accepting thread.
class AcceptedConnections final : public httplib::TaskQueue
{
public:
    explicit AcceptedConnections(ConnectionPlaces &places) : m_places(places) {}
    void enqueue(std::function<void()> admit) override { admit(); }
    void shutdown() override { m_places.stop(); }

private:
    ConnectionPlaces &m_places;
};

} // namespace

// The HTTP library's server with the limits in front of its reading.
class GuardedServer final : public httplib::Server
{
public:
    explicit GuardedServer(const Limits &limits) : m_limits(limits), m_places(m_limits)
    {
        new_task_queue = [this] { return new AcceptedConnections(m_places); };
        m_places.serve = [this](const std::shared_ptr<Connection> &c) { serveConnection(*c); };
        // Every answer of 400 or more ends its connection.
        set_post_routing_handler([](const httplib::Request &, httplib::Response &response) {
            t_status = response.status;
            if (response.status >= 400) {
                response.headers.erase("Keep-Alive");
                response.set_header("Connection", "close");
            }
        });
    }
    ~GuardedServer() override { m_places.stop(); }

    ConnectionPlaces &places() { return m_places; }
    static GuardedStream *currentStream() { return t_stream; }

private:
    bool process_and_close_socket(socket_t socket) override
    {
        m_places.admit(SocketHandle(socket));
        return true;
    }

    void serveConnection(Connection &c)
    {
        GuardedStream stream(c, m_places, m_limits);
        t_stream = &stream;
        bool lastAnswered = false; // an answer that ends the connection went out
        for (size_t count = 0; count < keep_alive_max_count_ && is_running() && !m_places.stopping(); ++count) {
            // The next request on a kept connection, while the server runs, within the
            // connection's life.
            if (count > 0 && !stream.buffered()) {
                const Clock::time_point until = std::min(Clock::now() + m_limits.keepAlive, c.end);
                const int ready = waitFor(c.socket, POLLIN, until, [&] { return !is_running() || m_places.ending(c); });
                if (ready <= 0 || !is_running()) {
                    if (ready == 0 && Clock::now() >= c.end)
                        m_places.count(&Refusals::lifetimeEnded);
                    break;
                }
            }
            stream.beginRequest();
            bool closed = false;
            t_status = 0;
            // The last answer when no request could follow within the connection's life.
            const bool last = count + 1 == keep_alive_max_count_ || Clock::now() + m_limits.keepAlive >= c.end;
            const bool served = process_request(stream, last, closed, nullptr);
            if (t_status == 0 && !stream.refused()) {
                // No answer: the client closed, or the head did not come whole in time.
                if (stream.timedOut() && !m_places.givingWay(c)) {
                    if (Clock::now() >= c.end)
                        m_places.count(&Refusals::lifetimeEnded);
                    else if (stream.headBegun())
                        m_places.count(&Refusals::headsCut);
                    else if (stream.firstRequest())
                        m_places.count(&Refusals::silent);
                }
                break;
            }
            if (stream.refused() || t_status >= 400) {
                m_places.count(t_status == 401 ? &Refusals::withoutToken : &Refusals::badRequests);
                lastAnswered = true;
                break;
            }
            if (!served || closed || last)
                break;
            m_places.waiting(c);
        }
        if (lastAnswered && !m_places.givingWay(c)) {
            m_places.waiting(c, true);
            stream.linger();
        }
        t_stream = nullptr;
    }

    const Limits m_limits;
    ConnectionPlaces m_places;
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

MetricsServer::MetricsServer(Options options)
    : m_options(std::move(options)), m_server(std::make_unique<GuardedServer>(m_options.limits))
{
    const metricsserver::Address address = metricsserver::parseListen(m_options.listen);
    if (const QString why = metricsserver::refusal(address, m_options.token, m_options.open); !why.isEmpty())
        throw Error(why);
    httplib::Server &server = *m_server;
    server.set_keep_alive_max_count(20);
    // What the answers' Keep-Alive header says; the wait itself is the connection's own.
    server.set_keep_alive_timeout(std::max<time_t>(1, time_t(std::chrono::duration_cast<std::chrono::seconds>(m_options.limits.keepAlive).count())));
    const Options &o = m_options;
    server.set_pre_routing_handler([&o](const httplib::Request &request, httplib::Response &response) {
        // A body is read and thrown away (the paths served take none) while it fits in what is
        // left of the head's limits; else the request is refused, and its connection ends: the
        // body is never read as a request of its own.
        const std::string length = request.get_header_value("Content-Length");
        const bool lengthIsANumber = !length.empty() && length.size() <= 12
            && std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (request.method != "GET" && request.method != "HEAD") {
            response.set_header("Allow", "GET, HEAD");
            answer(response, 405, "Method not allowed\n");
        } else if (request.get_header_value_count("Content-Length") > 1 || (request.has_header("Content-Length") && !lengthIsANumber)) {
            answer(response, 400, "Bad request\n");
        } else if (request.has_header("Transfer-Encoding")
                   || (lengthIsANumber && !GuardedServer::currentStream()->discard(size_t(std::stoull(length))))) {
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

int MetricsServer::connectionsHeld() const
{
    return m_server->places().held();
}

MetricsServer::~MetricsServer()
{
    // listen_after_bind() returns once the server is stopped, so the join must come after. The
    // members are destroyed after both, when the accepting thread no longer uses them.
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}
