#include "app/MetricsServer.h"

#include "base/Error.h"
#include "base/Log.h"
#include "base/Metrics.h"
#include "base/UnknownCodes.h"
#include "base/platform/System.h"
#include "data/DatabaseThread.h"

#include <httplib.h>

#include <QRegularExpression>

#include <cstdlib>

namespace metricsserver {

Address parseListen(const QString &setting)
{
    static const QRegularExpression form(QStringLiteral("^(?:(\\[[0-9A-Fa-f:.]+\\]|[^:\\[\\]]+):)?([0-9]{1,5})$"));
    const QRegularExpressionMatch m = form.match(setting.trimmed());
    bool ok = false;
    const int port = m.hasMatch() ? m.captured(2).toInt(&ok) : -1;
    if (!m.hasMatch() || !ok || port > 65535)
        throw Error(QStringLiteral("QUELVANE_METRICS_LISTEN: \"%1\" is no address and port (such as 127.0.0.1:9464)").arg(setting));
    QString host = m.captured(1);
    if (host.startsWith(u'['))
        host = host.mid(1, host.size() - 2);
    return {host.isEmpty() ? QStringLiteral("0.0.0.0") : host, port};
}

bool authorised(const QByteArray &header, const QString &token)
{
    const QByteArray expected = "Bearer " + token.toUtf8();
    // Every byte compared, whatever the first difference: the time says nothing of the token.
    unsigned char difference = header.size() == expected.size() ? 0 : 1;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(expected[i] ^ (i < header.size() ? header[i] : 0));
    return difference == 0;
}

} // namespace metricsserver

namespace {

constexpr size_t Threads = 2;
constexpr time_t TimeoutSeconds = 5;
constexpr size_t MaxBody = 1024;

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

MetricsServer::MetricsServer(Options options) : m_options(std::move(options)), m_server(std::make_unique<httplib::Server>())
{
    const metricsserver::Address address = metricsserver::parseListen(m_options.listen);
    httplib::Server &server = *m_server;
    server.new_task_queue = [] { return new httplib::ThreadPool(Threads); };
    server.set_read_timeout(TimeoutSeconds, 0);
    server.set_write_timeout(TimeoutSeconds, 0);
    server.set_keep_alive_timeout(TimeoutSeconds);
    server.set_keep_alive_max_count(20);
    server.set_payload_max_length(MaxBody);
    const Options &o = m_options;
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
    if (address.port == 0) {
        m_port = server.bind_to_any_port(host);
    } else if (server.bind_to_port(host, address.port)) {
        m_port = address.port;
    }
    if (m_port <= 0)
        throw Error(QStringLiteral("The monitoring endpoint cannot listen on %1: the address is not this machine's, or the port is taken")
                        .arg(m_options.listen));
    m_thread = std::thread([&server] { server.listen_after_bind(); });
    // A stop asked before the loop runs would not be seen by it.
    for (int i = 0; i < 1000 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    qCInfo(lcKiosk).noquote() << "monitoring endpoint listening on" << m_options.listen
                              << (m_options.token.isEmpty() ? "without a token" : "with a token");
}

MetricsServer::~MetricsServer()
{
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}
