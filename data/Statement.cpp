/*
 * Prepares one SQL statement on construction and runs it as often as needed with different values.
 * The constructor keeps the input and output descriptions, which each run() hands to a
 * MessageCodec made for that run's transaction. The codec writes the parameters and reads the
 * rows. The client and the character sets are kept by address, so they must outlive the statement.
 */
#include "data/Statement.h"

#include "data/FaultPoints.h"
#include "data/MessageCodec.h"

using namespace Firebird;

namespace {

// In dialect 3 double quotes enclose identifiers, and DATE has no time of day.
constexpr unsigned Dialect = 3;

} // namespace

Statement::Statement(const fb::Client &client, IAttachment *attachment, const CharacterSets &texts,
                     ITransaction *transaction, const QString &sql)
    : m_client(&client), m_attachment(attachment), m_texts(&texts), m_sql(sql)
{
    faultpoint::reach(faultpoint::Step::Prepare, sql);
    const QByteArray text = texts.noneCodePage().fromUnicode(sql);
    fb::Status st(client);
    // The descriptions come along with the prepare, so the metadata calls below need no further
    // trips to the server.
    m_statement = fb::Ref<IStatement>(attachment->prepare(&st, transaction, unsigned(text.size()), text.constData(),
                                                          Dialect, IStatement::PREPARE_PREFETCH_METADATA));
    m_input = fb::Ref<IMessageMetadata>(m_statement->getInputMetadata(&st));
    m_output = fb::Ref<IMessageMetadata>(m_statement->getOutputMetadata(&st));
    m_columns = MessageCodec::columns(client, m_output.get());
    for (unsigned i = 0; i < m_columns.size(); ++i) {
        const QString relation = QString::fromUtf8(m_output->getRelation(&st, i)).trimmed();
        // A computed column belongs to no table and is passed over; a table is listed once, in
        // order of first appearance.
        if (!relation.isEmpty() && !m_relations.contains(relation))
            m_relations << relation;
    }
}

Statement::~Statement()
{
    fb::endQuietly(*m_client, m_statement, [](IStatement *s, auto *st) { s->free(st); });
}

QString Statement::plan() const
{
    // False asks for the short plan, not the detailed one.
    fb::Status st(*m_client);
    return QString::fromUtf8(m_statement->getPlan(&st, false)).trimmed();
}

// Rows are fetched through a cursor when fetchRows is set and the statement has output columns.
// Otherwise it is executed in one call, which gives at most one row, as INSERT ... RETURNING does;
// maxRows then plays no part.
ResultData Statement::run(ITransaction *transaction, const std::vector<Value> &params, bool fetchRows,
                          size_t maxRows, const BlobContent &blobs) const
{
    const MessageCodec codec(*m_client, m_attachment, transaction, *m_texts);
    fb::Ref<IMessageMetadata> in;
    std::vector<unsigned char> inBuffer = codec.writeParams(m_input.get(), params, in);

    fb::Status st(*m_client);
    ResultData result;
    result.columns = m_columns;
    // One buffer serves all rows: each is turned into values before the next fetch overwrites it.
    std::vector<unsigned char> outBuffer(m_output->getMessageLength(&st));
    const bool hasOutput = !m_columns.empty();
    const std::vector<bool> contentRead = blobs.readOf(m_columns);
    faultpoint::reach(faultpoint::Step::Execute, m_sql);
    if (fetchRows && hasOutput) {
        fb::Ref<IResultSet> cursor(m_statement->openCursor(&st, transaction, in.get(), inBuffer.data(), m_output.get(), 0));
        if (!cursor)
            throw Error(QStringLiteral("The database opened no result for the statement."));
        // Only the end of the rows ends the loop: a fetch that failed is never taken for it.
        while (result.rows.size() < maxRows) {
            faultpoint::reach(faultpoint::Step::Fetch, m_sql);
            const int fetched = cursor->fetchNext(&st, outBuffer.data());
            if (fetched == IStatus::RESULT_NO_DATA)
                break;
            if (fetched != IStatus::RESULT_OK)
                throw Error(QStringLiteral("The database failed to send the rows of the statement."));
            result.rows.push_back(codec.readRow(m_columns, outBuffer.data(), contentRead));
        }
        // Closing releases the cursor's interface too, hence the forget(); if an error is thrown
        // earlier, the reference still holds it.
        cursor->close(&st);
        cursor.forget();
    } else {
        m_statement->execute(&st, transaction, in.get(), inBuffer.data(), hasOutput ? m_output.get() : nullptr,
                             hasOutput ? outBuffer.data() : nullptr);
        if (hasOutput)
            result.rows.push_back(codec.readRow(m_columns, outBuffer.data(), contentRead));
        // Asked of writes only: it costs a round trip to the server.
        result.affectedRows = m_statement->getAffectedRecords(&st);
    }
    return result;
}
