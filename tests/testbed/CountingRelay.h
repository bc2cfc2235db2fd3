#pragma once

#include <QtGlobal>

#include <atomic>
#include <map>
#include <string>
#include <thread>

// Relays every connection made to its port on 127.0.0.1 to a server's port and address, and
// counts the requests: each time a client speaks after the server did (or first), whatever the
// packets, so a request sent in pieces counts once and a round trip is one request; and the bytes
// the server sends back. Linux only: a test's and a benchmark's tool.
class CountingRelay
{
public:
    explicit CountingRelay(quint16 serverPort, const char *serverAddress = "127.0.0.1");
    // Listens on 127.0.0.1.
    ~CountingRelay();
    CountingRelay(const CountingRelay &) = delete;
    CountingRelay &operator=(const CountingRelay &) = delete;

    quint16 port() const { return m_port; }

    struct Count
    {
        int requests = 0;
        qint64 bytes = 0; // from the server
    };
    Count count() const { return {m_requests.load(), m_bytes.load()}; }

private:
    struct Link
    {
        int server = -1;
        bool serverSpokeLast = true;
    };
    void run();

    std::string m_address;
    quint16 m_serverPort;
    quint16 m_port = 0;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    std::map<int, Link> m_links;
    std::atomic<int> m_requests{0};
    std::atomic<qint64> m_bytes{0};
    std::thread m_thread;
};

// The round trip to a server's port as a TCP connect takes it (SYN to SYN-ACK): the median of a
// few, in milliseconds.
double connectRoundTripMs(const char *address, quint16 port);
