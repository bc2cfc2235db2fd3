#include "data/UniConnection.h"

#include "data/ConnectionParameters.h"
#include "base/Log.h"

#include <QScopeGuard>

using namespace std::chrono;

UniConnection::UniConnection(QString name) : m_name(std::move(name)) {}

UniConnection::~UniConnection()
{
    try {
        setConnected(false);
    } catch (const std::exception &) {
        // Detaching from a server that is gone: the attachment is dropped all the same.
    }
    m_thread.reset();
}

void UniConnection::setDatabase(const QString &database)
{
    qsizetype begin = 0;
    qsizetype end = database.size();
    while (begin < end && database.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && database.at(end - 1).unicode() <= 32)
        --end;
    m_database = database.mid(begin, end - begin);
}

void UniConnection::setConnected(bool connected)
{
    if (connected == this->connected())
        return;
    call([&] { setConnectedHere(connected); });
}

void UniConnection::call(const std::function<void()> &task)
{
    if (!m_thread)
        m_thread = std::make_unique<DatabaseThread>();
    {
        const std::lock_guard<std::mutex> lock(m_attachmentLock);
        m_givenUp = false;
    }
    std::exception_ptr failure;
    const milliseconds bound(connectionparameters::current().answerTimeoutMilliseconds);
    const auto start = steady_clock::now();
    const bool answered = m_thread->call(
        [&] {
            try {
                task();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        bound, [this] { cutOff(); });
    if (!answered) {
        dropLostAttachment();
        // The bound, or less when the program is ending (to a tenth of a second).
        const auto waited = duration_cast<milliseconds>(steady_clock::now() - start);
        const NoAnswer given(std::min(bound, milliseconds((waited.count() + 50) / 100 * 100)));
        qCWarning(lcDatabase).noquote() << m_name << "gave a call up on" << m_database << "-" << given.message();
        throw given;
    }
    if (failure)
        std::rethrow_exception(failure);
}

void UniConnection::setConnectedHere(bool connected)
{
    if (connected == this->connected())
        return;
    if (!connected) {
        // Left in place while it detaches, so that a detach the server leaves unanswered is cut.
        const auto dropped = qScopeGuard([this] {
            const std::lock_guard<std::mutex> lock(m_attachmentLock);
            m_attachment.reset();
        });
        m_attachment->detach();
        return;
    }
    if (databasecall::interrupted())
        throw Error(QStringLiteral("The program is ending."));
    // The provider option names the client library the way the shop's Windows machines know it;
    // which file is loaded is the client-library setting of this machine.
    const ConnectionParameters &parameters = connectionparameters::current();
    const fb::Client &client = fb::Client::load(parameters.clientLibrary);
    if (!m_texts)
        m_texts = std::make_unique<CharacterSets>(parameters.codePage);
    Attachment attached = Attachment::attach(client, m_database,
                                             {parameters.user, parameters.password, parameters.connectTimeoutSeconds},
                                             *m_texts);
    const std::lock_guard<std::mutex> lock(m_attachmentLock);
    m_attachment.emplace(std::move(attached));
    if (m_lost) {
        m_lost = false;
        qCInfo(lcDatabase).noquote() << m_name << "connected again to" << m_database;
    }
    if (m_givenUp) // the caller stopped waiting while this attached
        m_attachment->cutOff();
}

void UniConnection::cutOff()
{
    const std::lock_guard<std::mutex> lock(m_attachmentLock);
    m_givenUp = true;
    if (m_attachment)
        m_attachment->cutOff();
}

void UniConnection::dropLostAttachment()
{
    const std::lock_guard<std::mutex> lock(m_attachmentLock);
    if (m_attachment) {
        m_lost = true;
        qCWarning(lcDatabase).noquote() << m_name << "lost its connection to" << m_database;
        m_attachment->abandon();
        m_attachment.reset();
    }
}
