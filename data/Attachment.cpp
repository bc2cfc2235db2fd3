#include "data/Attachment.h"

#include "data/Statement.h"

using namespace Firebird;

Attachment Attachment::open(const fb::Client &client, const QString &database, const Login &login,
                            const CharacterSets &texts, bool create)
{
    const QByteArray dpb = dpb::build(client, login);
    const QByteArray name = dpb::encodedName(database);
    const auto *dpbBytes = reinterpret_cast<const unsigned char *>(dpb.constData());
    fb::Status st(client);
    IAttachment *a = create ? client.dispatcher()->createDatabase(&st, name.constData(), unsigned(dpb.size()), dpbBytes)
                            : client.dispatcher()->attachDatabase(&st, name.constData(), unsigned(dpb.size()), dpbBytes);
    return Attachment(client, a, texts);
}

Attachment Attachment::attach(const fb::Client &client, const QString &database, const Login &login,
                              const CharacterSets &texts)
{
    return open(client, database, login, texts, false);
}

Attachment Attachment::create(const fb::Client &client, const QString &database, const Login &login,
                              const CharacterSets &texts)
{
    return open(client, database, login, texts, true);
}

Attachment::~Attachment()
{
    fb::endQuietly(*m_client, m_attachment, [](IAttachment *a, auto *st) { a->detach(st); });
}

void Attachment::detach()
{
    if (!m_attachment)
        return;
    fb::QuietStatus st(*m_client);
    m_attachment->detach(&st);
    if (st.failed()) {
        m_attachment.reset();
        m_client->raise(&st);
    }
    m_attachment.forget();
}

void Attachment::dropDatabase()
{
    fb::Status st(*m_client);
    m_attachment->dropDatabase(&st);
    m_attachment.forget();
}

void Attachment::abandon()
{
    m_attachment.reset();
}

ResultData Attachment::query(const QString &sql, const std::vector<Value> &params) const
{
    return run(sql, params, Transaction::Access::Read, true);
}

ResultData Attachment::execute(const QString &sql, const std::vector<Value> &params) const
{
    return run(sql, params, Transaction::Access::Write, false);
}

std::vector<ColumnInfo> Attachment::describe(const QString &sql) const
{
    Transaction transaction(*m_client, m_attachment.get(), Transaction::Access::Read);
    std::vector<ColumnInfo> columns = Statement(*m_client, m_attachment.get(), *m_texts, transaction.get(), sql).columns();
    transaction.commit();
    return columns;
}

ResultData Attachment::run(const QString &sql, const std::vector<Value> &params, Transaction::Access access,
                           bool fetchRows) const
{
    Transaction transaction(*m_client, m_attachment.get(), access);
    ResultData result = runIn(transaction.get(), sql, params, fetchRows);
    transaction.commit();
    return result;
}

ResultData Attachment::runIn(ITransaction *transaction, const QString &sql, const std::vector<Value> &params,
                             bool fetchRows) const
{
    const Statement statement(*m_client, m_attachment.get(), *m_texts, transaction, sql);
    return statement.run(transaction, params, fetchRows);
}

Attachment::WriteTransaction Attachment::beginWrite() const
{
    return WriteTransaction(*this);
}

Attachment::WriteTransaction::WriteTransaction(const Attachment &attachment)
    : m_attachment(&attachment),
      m_transaction(*attachment.m_client, attachment.m_attachment.get(), Transaction::Access::Write)
{
}

ResultData Attachment::WriteTransaction::query(const QString &sql, const std::vector<Value> &params)
{
    return m_attachment->runIn(m_transaction.get(), sql, params, true);
}

ResultData Attachment::WriteTransaction::execute(const QString &sql, const std::vector<Value> &params)
{
    return m_attachment->runIn(m_transaction.get(), sql, params, false);
}

void Attachment::WriteTransaction::commit()
{
    m_transaction.commit();
}
