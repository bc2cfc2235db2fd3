/*
 * Passes TCP bytes between clients on a loopback port and one server, counting requests and the
 * server's bytes on the way. The constructor opens the listener and a stop pipe, then starts a
 * thread that alone works on the link table until the destructor has joined it. The counters are
 * atomic, so another thread can read them meanwhile. Separately, a helper times bare connects to a
 * server.
 */
#include "tests/testbed/CountingRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

sockaddr_in addressOf(const char *address, quint16 port)
{
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    if (::inet_pton(AF_INET, address, &at.sin_addr) != 1)
        qFatal("relay: %s is no IPv4 address", address);
    return at;
}

// Moves what one side sent to the other; false when that side closed.
bool pass(int from, int to, qint64 &moved)
{
    char buffer[64 * 1024];
    const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    // send may take fewer bytes than offered, so the rest goes out in further turns. MSG_NOSIGNAL
    // turns a vanished peer into an error return instead of a SIGPIPE that would end the process.
    for (ssize_t sent = 0; sent < n;) {
        const ssize_t w = ::send(to, buffer + sent, size_t(n - sent), MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        sent += w;
    }
    moved = n;
    return true;
}

} // namespace

CountingRelay::CountingRelay(quint16 serverPort, const char *serverAddress)
    : m_address(serverAddress), m_serverPort(serverPort)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system pick a free port; getsockname reads back which one after the bind.
    sockaddr_in at = addressOf("127.0.0.1", 0);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0
        || ::listen(m_listener, 16) != 0)
        qFatal("relay: no listening socket");
    socklen_t length = sizeof at;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&at), &length);
    m_port = ntohs(at.sin_port);
    if (::pipe(m_stop) != 0)
        qFatal("relay: no pipe");
    // Started last, because run() uses the listener and the pipe at once.
    m_thread = std::thread([this] { run(); });
}

CountingRelay::~CountingRelay()
{
    // The byte wakes the poll, which has no timeout. The join must come before the closes, as the
    // thread still uses these descriptors.
    const char end = 0;
    (void)!::write(m_stop[1], &end, 1);
    m_thread.join();
    for (const auto &[client, link] : m_links) {
        ::close(client);
        ::close(link.server);
    }
    ::close(m_listener);
    ::close(m_stop[0]);
    ::close(m_stop[1]);
}

void CountingRelay::run()
{
    for (;;) {
        // Slots 0 and 1 are the pipe and the listener; each link then takes two slots, client
        // first, which the loop below relies on.
        std::vector<pollfd> fds = {{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (const auto &[client, link] : m_links) {
            fds.push_back({client, POLLIN, 0});
            fds.push_back({link.server, POLLIN, 0});
        }
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0)
            continue;
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in to = addressOf(m_address.c_str(), m_serverPort);
            if (client >= 0 && server >= 0 && ::connect(server, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0) {
                m_links[client] = Link{server, true};
            } else {
                ::close(client);
                ::close(server);
            }
        }
        std::vector<int> closed;
        for (size_t i = 2; i + 1 < fds.size(); i += 2) {
            const int client = fds[i].fd;
            Link &link = m_links[client];
            qint64 moved = 0;
            bool open = true;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                open = pass(client, link.server, moved);
                // Only the first piece after a server's answer counts: a request arriving in three
                // pieces adds 1, then the cleared flag holds until server bytes pass. New links
                // start with the flag set, so their first bytes count.
                if (open && link.serverSpokeLast) {
                    ++m_requests;
                    link.serverSpokeLast = false;
                }
            }
            if (open && (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) {
                open = pass(link.server, client, moved);
                if (open) {
                    m_bytes += moved;
                    link.serverSpokeLast = true;
                }
            }
            if (!open)
                closed.push_back(client);
        }
        // When either side ends, both sockets go. The server's descriptor is read before the erase
        // removes it.
        for (int client : closed) {
            ::close(m_links[client].server);
            ::close(client);
            m_links.erase(client);
        }
    }
}

double connectRoundTripMs(const char *address, quint16 port)
{
    std::vector<double> ms;
    const sockaddr_in to = addressOf(address, port);
    for (int i = 0; i < 21; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        const auto start = std::chrono::steady_clock::now();
        const bool connected = ::connect(s, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
        const auto took = std::chrono::steady_clock::now() - start;
        ::close(s);
        if (connected)
            ms.push_back(std::chrono::duration<double, std::milli>(took).count());
    }
    if (ms.empty())
        return 0;
    std::sort(ms.begin(), ms.end());
    // With all 21 connects made this is index 10, the middle one; failed attempts are left out.
    return ms[ms.size() / 2];
}
