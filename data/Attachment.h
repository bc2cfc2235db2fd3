#pragma once

#include "data/CharacterSets.h"
#include "data/Firebird.h"
#include "data/Value.h"

#include <QString>

#include <vector>

// One attachment to a database. Every call runs in a transaction of its own that is committed
// before the call returns: the kiosk runs for weeks and must never hold a transaction open, which
// would stop the shop database's garbage collection.
class Attachment
{
public:
    struct Login
    {
        QString user;
        QString password;
    };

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

    enum class Access { Read, Write };
    ResultData run(const QString &sql, const std::vector<Value> &params, Access access, bool fetchRows) const;

    const fb::Client *m_client;
    fb::Ref<Firebird::IAttachment> m_attachment;
    const CharacterSets *m_texts;
};
