#pragma once

#include "data/CharacterSets.h"
#include "data/DatabaseParameters.h"
#include "data/Firebird.h"
#include "data/Statement.h"
#include "data/Transaction.h"
#include "data/Value.h"

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>



// One attachment to a database. Reading statements are prepared once and kept, and run in one
// read-only, read-committed transaction that stays open: Firebird starts such a transaction as
// committed, so it sees every commit and holds back no garbage collection however long the kiosk
// runs. Every write runs in a transaction of its own, committed before the call returns.
class Attachment
{
public:
    class WriteTransaction;

    using Login = ::Login;

    // The attachment keeps the character sets, and takes the installed connection parameters'
    // table check time as they are now.
    static Attachment attach(const fb::Client &client, const QString &database, const Login &login,
                             std::shared_ptr<const CharacterSets> texts);
    static Attachment create(const fb::Client &client, const QString &database, const Login &login,
                             std::shared_ptr<const CharacterSets> texts);

    Attachment(Attachment &&) noexcept;
    Attachment &operator=(Attachment &&) noexcept;
    ~Attachment();

    // Runs a row-returning statement and fetches every row, with the blobs' contents that blobs
    // asks for (all by default) read in the same call and transaction. The statement is
    // prepared at its first run and kept. It is prepared again when one of its tables changed
    // since (a column added, dropped, renamed or retyped by the shop's application; the tables'
    // versions are read again at most once in the connection parameters' check time), and once
    // more when the engine refuses to run it.
    ResultData query(const QString &sql, const std::vector<Value> &params = {},
                     size_t maxRows = Statement::AllRows, const BlobContent &blobs = BlobContent::every()) const;

    // How many statements are kept prepared.
    size_t preparedCount() const { return m_prepared.size(); }

    // The engine's plan for a statement, without running it.
    QString plan(const QString &sql) const;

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

    // Closes the client's side of a server connection at once, from any thread: a call waiting
    // for the server returns with a network error. Nothing for an embedded attachment, nor while
    // the attachment is being detached or dropped.
    void cutOff() const;

    // Asks the server for a sign of life; throws when there is none.
    void ping() const;

private:
    Attachment(const fb::Client &client, Firebird::IAttachment *attachment, std::shared_ptr<const CharacterSets> texts);

    static Attachment open(const fb::Client &client, const QString &database, const Login &login,
                           std::shared_ptr<const CharacterSets> texts, bool create);

    ResultData runIn(Firebird::ITransaction *transaction, const QString &sql, const std::vector<Value> &params,
                     bool fetchRows, const BlobContent &blobs = BlobContent::every()) const;

    const Statement &prepared(const QString &sql) const;
    Firebird::ITransaction *readTransaction() const;
    // Ends the read transaction and frees the kept statements; quietly when the server is gone.
    void dropKept() const;

    const fb::Client *m_client;
    fb::Ref<Firebird::IAttachment> m_attachment;
    std::shared_ptr<const CharacterSets> m_texts;
    // How long a kept statement is trusted to fit its tables.
    std::chrono::milliseconds m_tableCheck;
    mutable std::optional<Transaction> m_reading;
    // A kept statement with the versions of the tables it was prepared on.
    struct Kept
    {
        std::unique_ptr<Statement> statement;
        std::vector<Value> tableVersions;
        std::chrono::steady_clock::time_point checkedAt;
    };
    std::vector<Value> tableVersions(const QStringList &relations) const;

    mutable std::map<QString, Kept> m_prepared;
    // Between a cut from another thread and the interface going away under it.
    std::unique_ptr<std::mutex> m_interfaceLock;
};

// Statements run in one write transaction: commit() makes them durable; a transaction left
// without commit is rolled back.
class Attachment::WriteTransaction
{
public:
    WriteTransaction(WriteTransaction &&) noexcept = default;

    ResultData query(const QString &sql, const std::vector<Value> &params = {},
                     const BlobContent &blobs = BlobContent::every());
    // Runs a statement; ResultData::affectedRows tells how many rows it changed.
    ResultData execute(const QString &sql, const std::vector<Value> &params = {});
    void commit();

private:
    friend class Attachment;
    explicit WriteTransaction(const Attachment &attachment);

    const Attachment *m_attachment;
    Transaction m_transaction;
};
