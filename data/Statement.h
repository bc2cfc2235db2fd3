#pragma once

#include "data/CharacterSets.h"
#include "data/Firebird.h"
#include "data/Value.h"

#include <QString>
#include <QStringList>

#include <vector>

// One prepared statement of an attachment, with its parameter and result descriptions read once.
// It runs as often as wanted, each time in a transaction the caller gives.
class Statement
{
public:
    // Prepares the text (question marks for parameters) in the given transaction.
    Statement(const fb::Client &client, Firebird::IAttachment *attachment, const CharacterSets &texts,
              Firebird::ITransaction *transaction, const QString &sql);
    Statement(Statement &&) noexcept = default;
    ~Statement();

    const QString &sql() const { return m_sql; }
    const std::vector<ColumnInfo> &columns() const { return m_columns; }
    // The engine's plan for the statement.
    QString plan() const;
    // The tables whose columns the result carries, each once.
    const QStringList &relations() const { return m_relations; }

    // Runs with the given parameters. A statement with result columns returns its rows when
    // fetchRows is set (a cursor; at most maxRows of them, the rest never read), else its one row
    // (RETURNING); affectedRows tells what a write changed. The blobs' contents are read as blobs
    // says, while each row is fetched, in the same transaction.
    ResultData run(Firebird::ITransaction *transaction, const std::vector<Value> &params, bool fetchRows,
                   size_t maxRows = AllRows, const BlobContent &blobs = BlobContent::every()) const;

    static constexpr size_t AllRows = size_t(-1);

private:
    const fb::Client *m_client;
    Firebird::IAttachment *m_attachment;
    const CharacterSets *m_texts;
    QString m_sql;
    fb::Ref<Firebird::IStatement> m_statement;
    fb::Ref<Firebird::IMessageMetadata> m_input;
    fb::Ref<Firebird::IMessageMetadata> m_output;
    std::vector<ColumnInfo> m_columns;
    QStringList m_relations;
};
