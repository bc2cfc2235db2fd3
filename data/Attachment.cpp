#include "data/Attachment.h"

#include <cmath>
#include <cstring>

using namespace Firebird;

namespace {

constexpr unsigned Dialect = 3;
constexpr unsigned BlobSegment = 32 * 1024;

// A transaction that is rolled back when it is left without commit.
class Transaction
{
public:
    Transaction(const fb::Client &client, IAttachment *attachment, bool write) : m_client(client)
    {
        static const unsigned char readTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                                isc_tpb_rec_version, isc_tpb_nowait};
        static const unsigned char writeTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                                 isc_tpb_rec_version, isc_tpb_wait,
                                                 isc_tpb_lock_timeout, 1, 10};
        fb::Status st(client);
        ITransaction *t = write ? attachment->startTransaction(&st, sizeof writeTpb, writeTpb)
                                : attachment->startTransaction(&st, sizeof readTpb, readTpb);
        st.check();
        m_transaction = fb::Ref<ITransaction>(t);
    }
    ~Transaction()
    {
        if (!m_transaction)
            return;
        fb::Status st(m_client);
        m_transaction->rollback(&st);
        if (!(st.get()->getState() & IStatus::STATE_ERRORS))
            m_transaction.forget();
    }
    ITransaction *get() const { return m_transaction.get(); }
    // Hands the transaction over to an owner that ends it.
    fb::Ref<ITransaction> release() { return std::move(m_transaction); }
    void commit()
    {
        fb::Status st(m_client);
        m_transaction->commit(&st);
        st.check();
        m_transaction.forget();
    }

private:
    const fb::Client &m_client;
    fb::Ref<ITransaction> m_transaction;
};

unsigned bytesPerCharacter(unsigned charSet)
{
    switch (charSet & 0xFF) {
    case 3: return 3;
    case 4: return 4;
    default: return 1;
    }
}

double scaled(qint64 v, int scale)
{
    return scale == 0 ? double(v) : double(v) * std::pow(10.0, scale);
}

template <class T>
T readAs(const unsigned char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void writeAs(unsigned char *p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

class MessageCodec
{
public:
    MessageCodec(const fb::Client &client, IAttachment *attachment, ITransaction *transaction,
                 const CharacterSets &texts)
        : m_client(client), m_attachment(attachment), m_transaction(transaction), m_texts(texts)
    {
    }

    static std::vector<ColumnInfo> columns(const fb::Client &client, IMessageMetadata *meta)
    {
        fb::Status st(client);
        const unsigned count = meta->getCount(&st);
        std::vector<ColumnInfo> out(count);
        for (unsigned i = 0; i < count; ++i) {
            ColumnInfo &c = out[i];
            c.name = QString::fromUtf8(meta->getAlias(&st, i));
            c.sqlType = meta->getType(&st, i) & ~1u;
            c.subType = meta->getSubType(&st, i);
            c.scale = meta->getScale(&st, i);
            c.length = meta->getLength(&st, i);
            c.charSet = meta->getCharSet(&st, i);
        }
        st.check();
        return out;
    }

    Row readRow(IMessageMetadata *meta, const std::vector<ColumnInfo> &cols, const unsigned char *buffer) const
    {
        fb::Status st(m_client);
        Row row(cols.size());
        for (unsigned i = 0; i < cols.size(); ++i) {
            const unsigned offset = meta->getOffset(&st, i);
            const unsigned nullOffset = meta->getNullOffset(&st, i);
            st.check();
            if (readAs<short>(buffer + nullOffset) != 0)
                continue;
            row[i] = readValue(cols[i], buffer + offset);
        }
        return row;
    }

    Value readValue(const ColumnInfo &c, const unsigned char *p) const
    {
        switch (c.sqlType) {
        case SQL_TEXT:
            return readText(c, reinterpret_cast<const char *>(p), c.length);
        case SQL_VARYING:
            return readText(c, reinterpret_cast<const char *>(p + 2), readAs<unsigned short>(p));
        case SQL_SHORT:
            return c.scale ? Value(scaled(readAs<qint16>(p), c.scale)) : Value(qint32(readAs<qint16>(p)));
        case SQL_LONG:
            return c.scale ? Value(scaled(readAs<qint32>(p), c.scale)) : Value(readAs<qint32>(p));
        case SQL_INT64:
            return c.scale ? Value(scaled(readAs<qint64>(p), c.scale)) : Value(readAs<qint64>(p));
        case SQL_FLOAT:
            return double(readAs<float>(p));
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return readAs<double>(p);
        case SQL_TYPE_DATE:
            return decodeDate(readAs<ISC_DATE>(p));
        case SQL_TYPE_TIME:
            return decodeTime(readAs<ISC_TIME>(p));
        case SQL_TIMESTAMP: {
            const auto ts = readAs<ISC_TIMESTAMP>(p);
            return QDateTime(decodeDate(ts.timestamp_date), decodeTime(ts.timestamp_time));
        }
        case SQL_BOOLEAN:
            return qint32(*p ? 1 : 0);
        case SQL_BLOB:
            return readBlob(c, readAs<ISC_QUAD>(p));
        default:
            return {};
        }
    }

    // Builds the input message for the given values on the statement's own parameter description.
    std::vector<unsigned char> writeParams(IMessageMetadata *described, const std::vector<Value> &params,
                                           fb::Ref<IMessageMetadata> &built) const
    {
        fb::Status st(m_client);
        const std::vector<ColumnInfo> cols = columns(m_client, described);
        if (cols.size() != params.size())
            throw Error(QStringLiteral("Statement takes %1 parameters, %2 given").arg(cols.size()).arg(params.size()));
        fb::Ref<IMetadataBuilder> builder(described->getBuilder(&st));
        st.check();
        std::vector<QByteArray> texts(params.size());
        for (unsigned i = 0; i < params.size(); ++i) {
            const Value &v = params[i];
            const ColumnInfo &c = cols[i];
            if (const auto *s = std::get_if<QString>(&v)) {
                const bool textParam = c.sqlType == SQL_TEXT || c.sqlType == SQL_VARYING || c.sqlType == SQL_BLOB;
                const unsigned cs = textParam ? c.charSet : CharacterSets::None;
                texts[i] = m_texts.encode(cs, *s);
                if (c.sqlType != SQL_BLOB) {
                    builder->setType(&st, i, SQL_VARYING);
                    builder->setLength(&st, i, std::max<unsigned>(1, unsigned(texts[i].size())));
                    builder->setCharSet(&st, i, cs);
                }
            } else if (std::holds_alternative<qint32>(v)) {
                builder->setType(&st, i, SQL_LONG);
                builder->setScale(&st, i, 0);
            } else if (std::holds_alternative<qint64>(v)) {
                builder->setType(&st, i, SQL_INT64);
                builder->setScale(&st, i, 0);
            } else if (std::holds_alternative<double>(v)) {
                builder->setType(&st, i, SQL_DOUBLE);
            } else if (std::holds_alternative<QDate>(v)) {
                builder->setType(&st, i, SQL_TYPE_DATE);
            } else if (std::holds_alternative<QTime>(v)) {
                builder->setType(&st, i, SQL_TYPE_TIME);
            } else if (std::holds_alternative<QDateTime>(v)) {
                builder->setType(&st, i, SQL_TIMESTAMP);
            } else if (const auto *b = std::get_if<QByteArray>(&v); b && c.sqlType != SQL_BLOB) {
                builder->setType(&st, i, SQL_TEXT);
                builder->setLength(&st, i, std::max<unsigned>(1, unsigned(b->size())));
                builder->setCharSet(&st, i, CharacterSets::Octets);
            }
            st.check();
        }
        built = fb::Ref<IMessageMetadata>(builder->getMetadata(&st));
        st.check();

        std::vector<unsigned char> buffer(built->getMessageLength(&st));
        st.check();
        for (unsigned i = 0; i < params.size(); ++i) {
            unsigned char *p = buffer.data() + built->getOffset(&st, i);
            unsigned char *nullFlag = buffer.data() + built->getNullOffset(&st, i);
            const unsigned type = built->getType(&st, i) & ~1u;
            st.check();
            const Value &v = params[i];
            writeAs<short>(nullFlag, isNull(v) ? -1 : 0);
            if (isNull(v))
                continue;
            if (type == SQL_BLOB) {
                const QByteArray bytes = std::holds_alternative<QString>(v) ? texts[i] : std::get<QByteArray>(v);
                writeAs<ISC_QUAD>(p, writeBlob(bytes));
            } else if (type == SQL_VARYING) {
                writeAs<unsigned short>(p, (unsigned short)texts[i].size());
                std::memcpy(p + 2, texts[i].constData(), texts[i].size());
            } else if (type == SQL_TEXT) {
                const QByteArray &b = std::get<QByteArray>(v);
                std::memcpy(p, b.constData(), b.size());
            } else if (const auto *n = std::get_if<qint32>(&v)) {
                writeAs<qint32>(p, *n);
            } else if (const auto *n = std::get_if<qint64>(&v)) {
                writeAs<qint64>(p, *n);
            } else if (const auto *d = std::get_if<double>(&v)) {
                writeAs<double>(p, *d);
            } else if (const auto *d = std::get_if<QDate>(&v)) {
                writeAs<ISC_DATE>(p, encodeDate(*d));
            } else if (const auto *t = std::get_if<QTime>(&v)) {
                writeAs<ISC_TIME>(p, encodeTime(*t));
            } else if (const auto *dt = std::get_if<QDateTime>(&v)) {
                writeAs<ISC_TIMESTAMP>(p, ISC_TIMESTAMP{encodeDate(dt->date()), encodeTime(dt->time())});
            }
        }
        return buffer;
    }

private:
    Value readText(const ColumnInfo &c, const char *data, qsizetype size) const
    {
        if ((c.charSet & 0xFF) == CharacterSets::Octets)
            return QByteArray(data, size);
        QString s = m_texts.decode(c.charSet, data, size);
        // Fixed-length text in a multi-byte set is padded to its byte length: keep its characters.
        const unsigned perChar = bytesPerCharacter(c.charSet);
        if (c.sqlType == SQL_TEXT && perChar > 1 && s.size() > qsizetype(c.length / perChar))
            s.truncate(c.length / perChar);
        return s;
    }

    Value readBlob(const ColumnInfo &c, ISC_QUAD id) const
    {
        fb::Status st(m_client);
        fb::Ref<IBlob> blob(m_attachment->openBlob(&st, m_transaction, &id, 0, nullptr));
        st.check();
        QByteArray bytes;
        char segment[BlobSegment];
        for (;;) {
            unsigned got = 0;
            const int r = blob->getSegment(&st, sizeof segment, segment, &got);
            if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
                bytes.append(segment, got);
            else
                break;
        }
        st.check();
        blob->close(&st);
        st.check();
        blob.forget();
        if (c.subType == 1)
            return m_texts.decode(c.charSet, bytes.constData(), bytes.size());
        return bytes;
    }

    ISC_QUAD writeBlob(const QByteArray &bytes) const
    {
        fb::Status st(m_client);
        ISC_QUAD id{};
        fb::Ref<IBlob> blob(m_attachment->createBlob(&st, m_transaction, &id, 0, nullptr));
        st.check();
        for (qsizetype at = 0; at < bytes.size(); at += BlobSegment) {
            const unsigned n = unsigned(std::min<qsizetype>(BlobSegment, bytes.size() - at));
            blob->putSegment(&st, n, bytes.constData() + at);
            st.check();
        }
        blob->close(&st);
        st.check();
        blob.forget();
        return id;
    }

    QDate decodeDate(ISC_DATE d) const
    {
        unsigned y, m, day;
        m_client.util()->decodeDate(d, &y, &m, &day);
        return QDate(int(y), int(m), int(day));
    }
    QTime decodeTime(ISC_TIME t) const
    {
        unsigned h, m, s, f;
        m_client.util()->decodeTime(t, &h, &m, &s, &f);
        return QTime(int(h), int(m), int(s), int(f / 10));
    }
    ISC_DATE encodeDate(const QDate &d) const
    {
        return m_client.util()->encodeDate(unsigned(d.year()), unsigned(d.month()), unsigned(d.day()));
    }
    ISC_TIME encodeTime(const QTime &t) const
    {
        return m_client.util()->encodeTime(unsigned(t.hour()), unsigned(t.minute()), unsigned(t.second()),
                                           unsigned(t.msec() * 10));
    }

    const fb::Client &m_client;
    IAttachment *m_attachment;
    ITransaction *m_transaction;
    const CharacterSets &m_texts;
};

QByteArray dpbFor(const fb::Client &client, const Attachment::Login &login, const CharacterSets &texts)
{
    fb::Status st(client);
    fb::Disposable<IXpbBuilder> dpb(client.util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0));
    st.check();
    dpb->insertString(&st, isc_dpb_user_name, texts.noneCodePage().fromUnicode(login.user).constData());
    dpb->insertString(&st, isc_dpb_password, texts.noneCodePage().fromUnicode(login.password).constData());
    dpb->insertInt(&st, isc_dpb_sql_dialect, int(Dialect));
    st.check();
    const unsigned char *buffer = dpb->getBuffer(&st);
    const unsigned length = dpb->getBufferLength(&st);
    st.check();
    return QByteArray(reinterpret_cast<const char *>(buffer), length);
}

} // namespace

Attachment Attachment::open(const fb::Client &client, const QString &database, const Login &login,
                            const CharacterSets &texts, bool create)
{
    const QByteArray dpb = dpbFor(client, login, texts);
    const QByteArray name = texts.noneCodePage().fromUnicode(database);
    const auto *dpbBytes = reinterpret_cast<const unsigned char *>(dpb.constData());
    fb::Status st(client);
    IAttachment *a = create ? client.dispatcher()->createDatabase(&st, name.constData(), unsigned(dpb.size()), dpbBytes)
                            : client.dispatcher()->attachDatabase(&st, name.constData(), unsigned(dpb.size()), dpbBytes);
    st.check();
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
    if (m_attachment) {
        try {
            detach();
        } catch (...) {
            // a failed clean-up is not reported twice
        }
    }
}

void Attachment::detach()
{
    if (!m_attachment)
        return;
    fb::Status st(*m_client);
    m_attachment->detach(&st);
    if (st.get()->getState() & IStatus::STATE_ERRORS) {
        m_attachment.reset();
        st.check();
    }
    m_attachment.forget();
}

void Attachment::dropDatabase()
{
    fb::Status st(*m_client);
    m_attachment->dropDatabase(&st);
    st.check();
    m_attachment.forget();
}

void Attachment::abandon()
{
    m_attachment.reset();
}

ResultData Attachment::query(const QString &sql, const std::vector<Value> &params) const
{
    return run(sql, params, Access::Read, true);
}

ResultData Attachment::execute(const QString &sql, const std::vector<Value> &params) const
{
    return run(sql, params, Access::Write, false);
}

std::vector<ColumnInfo> Attachment::describe(const QString &sql) const
{
    Transaction transaction(*m_client, m_attachment.get(), false);
    const QByteArray text = m_texts->noneCodePage().fromUnicode(sql);
    fb::Status st(*m_client);
    fb::Ref<IStatement> statement(m_attachment->prepare(&st, transaction.get(), unsigned(text.size()), text.constData(),
                                                        Dialect, IStatement::PREPARE_PREFETCH_METADATA));
    st.check();
    fb::Ref<IMessageMetadata> out(statement->getOutputMetadata(&st));
    st.check();
    std::vector<ColumnInfo> cols = MessageCodec::columns(*m_client, out.get());
    statement->free(&st);
    st.check();
    statement.forget();
    transaction.commit();
    return cols;
}

ResultData Attachment::run(const QString &sql, const std::vector<Value> &params, Access access, bool fetchRows) const
{
    Transaction transaction(*m_client, m_attachment.get(), access == Access::Write);
    ResultData result = runIn(transaction.get(), sql, params, fetchRows);
    transaction.commit();
    return result;
}

ResultData Attachment::runIn(ITransaction *transaction, const QString &sql, const std::vector<Value> &params,
                             bool fetchRows) const
{
    const MessageCodec codec(*m_client, m_attachment.get(), transaction, *m_texts);
    const QByteArray text = m_texts->noneCodePage().fromUnicode(sql);
    fb::Status st(*m_client);
    fb::Ref<IStatement> statement(m_attachment->prepare(&st, transaction, unsigned(text.size()), text.constData(),
                                                        Dialect, IStatement::PREPARE_PREFETCH_METADATA));
    st.check();

    fb::Ref<IMessageMetadata> inDescribed(statement->getInputMetadata(&st));
    fb::Ref<IMessageMetadata> out(statement->getOutputMetadata(&st));
    st.check();
    fb::Ref<IMessageMetadata> in;
    std::vector<unsigned char> inBuffer = codec.writeParams(inDescribed.get(), params, in);

    ResultData result;
    result.columns = MessageCodec::columns(*m_client, out.get());
    std::vector<unsigned char> outBuffer(out->getMessageLength(&st));
    st.check();

    const bool hasOutput = !result.columns.empty();
    if (fetchRows && hasOutput) {
        fb::Ref<IResultSet> cursor(statement->openCursor(&st, transaction, in.get(), inBuffer.data(), out.get(), 0));
        st.check();
        while (cursor->fetchNext(&st, outBuffer.data()) == IStatus::RESULT_OK)
            result.rows.push_back(codec.readRow(out.get(), result.columns, outBuffer.data()));
        st.check();
        cursor->close(&st);
        st.check();
        cursor.forget();
    } else {
        statement->execute(&st, transaction, in.get(), inBuffer.data(), hasOutput ? out.get() : nullptr,
                           hasOutput ? outBuffer.data() : nullptr);
        st.check();
        if (hasOutput)
            result.rows.push_back(codec.readRow(out.get(), result.columns, outBuffer.data()));
    }
    result.affectedRows = statement->getAffectedRecords(&st);
    st.check();
    statement->free(&st);
    st.check();
    statement.forget();
    return result;
}

Attachment::WriteTransaction Attachment::beginWrite() const
{
    return WriteTransaction(*this);
}

Attachment::WriteTransaction::WriteTransaction(const Attachment &attachment) : m_attachment(&attachment)
{
    Transaction transaction(*attachment.m_client, attachment.m_attachment.get(), true);
    m_transaction = transaction.release();
}

Attachment::WriteTransaction::WriteTransaction(WriteTransaction &&other) noexcept = default;

Attachment::WriteTransaction::~WriteTransaction()
{
    if (!m_transaction)
        return;
    fb::Status st(*m_attachment->m_client);
    m_transaction->rollback(&st);
    if (!(st.get()->getState() & IStatus::STATE_ERRORS))
        m_transaction.forget();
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
    fb::Status st(*m_attachment->m_client);
    m_transaction->commit(&st);
    st.check();
    m_transaction.forget();
}
