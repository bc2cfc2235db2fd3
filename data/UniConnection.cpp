#include "data/UniConnection.h"

#include "data/ConnectionParameters.h"

UniConnection::UniConnection(QString name) : m_name(std::move(name)) {}

UniConnection::~UniConnection()
{
    m_attachment.reset(); // detaches; a failure to do so is swallowed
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
    if (!connected) {
        Attachment a = std::move(*m_attachment);
        m_attachment.reset();
        a.detach();
        return;
    }
    // The provider option names the client library the way the shop's Windows machines know it;
    // which file is loaded is the client-library setting of this machine.
    const ConnectionParameters &parameters = connectionparameters::current();
    const fb::Client &client = fb::Client::load(parameters.clientLibrary);
    if (!m_texts)
        m_texts = std::make_unique<CharacterSets>(parameters.codePage);
    m_attachment.emplace(Attachment::attach(client, m_database,
                                            {parameters.user, parameters.password, parameters.connectTimeoutSeconds},
                                            *m_texts));
}

void UniConnection::dropLostAttachment()
{
    if (m_attachment) {
        m_attachment->abandon();
        m_attachment.reset();
    }
}
