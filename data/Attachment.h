#pragma once

#include "data/CharacterSets.h"
#include "data/DatabaseParameters.h"
#include "data/Firebird.h"
#include "data/Transaction.h"
#include "data/Value.h"

#include <QString>

#include <vector>

// One attachment to a database. Every call runs in a transaction of its own that is committed
// before the call returns: the kiosk runs for weeks and must never hold a transaction open, which
// would stop the shop database's garbage collection.
class Attachment
{
public:
    class WriteTransaction;

    using Login = ::Login;

    static Attachment attach(const fb::Client &client, const QString &database, const Login &login,
                             const CharacterSets &texts);
    static Attachment create(const fb::Client &client, const QString &database, const Login &login,
                             const CharacterSets &texts);

    Attachment(Attachment &&) = default;
    Attachment &operator=(Attachment &&) = default;
    ~Attachment();

    // Runs a row-returning statement in a read-only, read-committed transaction, fetches every row
    // (blobs included) and commits.
    ResultData query(const QString &sql, const std::vector<Value> &params = {}) const;

    // Prepares a statement and returns its result columns without running it.
    std::vector<ColumnInfo> describe(const QString &sql) const;

    // Runs a statement that changes data or metadata and commits it at once. Returns the row of a
    // RETURNING clause, if any.
    ResultData execute(const QString &sql, const std::vector<Value> &params = {}) const;

    // Starts a read-committed write transaction for statements that must see and change the same
    // rows: a row identity (RDB$DB_KEY) is only safe inside one transaction.
    WriteTransaction beginWrite() const;

    // Detaches; after a failure the attachment is dropped all the same.
    void detach();

    // Drops the database itself (test and demo databases only).
    void dropDatabase();

    // Drops the attachment without talking to the server, for a connection that is gone.
    void abandon();

private:
    Attachment(const fb::Client &client, Firebird::IAttachment *attachment, const CharacterSets &texts)
        : m_client(&client), m_attachment(attachment), m_texts(&texts)
    {
    }

    static Attachment open(const fb::Client &client, const QString &database, const Login &login,
                           const CharacterSets &texts, bool create);

    ResultData run(const QString &sql, const std::vector<Value> &params, Transaction::Access access,
                   bool fetchRows) const;
    ResultData runIn(Firebird::ITransaction *transaction, const QString &sql, const std::vector<Value> &params,
                     bool fetchRows) const;

    const fb::Client *m_client;
    fb::Ref<Firebird::IAttachment> m_attachment;
    const CharacterSets *m_texts;
};

// Statements run in one write transaction: commit() makes them durable; a transaction left
// without commit is rolled back.
class Attachment::WriteTransaction
{
public:
    WriteTransaction(WriteTransaction &&) noexcept = default;

    ResultData query(const QString &sql, const std::vector<Value> &params = {});
    // Runs a statement; ResultData::affectedRows tells how many rows it changed.
    ResultData execute(const QString &sql, const std::vector<Value> &params = {});
    void commit();

private:
    friend class Attachment;
    explicit WriteTransaction(const Attachment &attachment);

    const Attachment *m_attachment;
    Transaction m_transaction;
};
