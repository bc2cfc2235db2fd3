#pragma once

#include "data/Firebird.h"

// One transaction of an attachment, read committed: read-only and not waiting for locks, or
// writing and waiting at most 5 s for a lock (well within the
// answer time-out of a call). Rolled back when left without commit().
class Transaction
{
public:
    enum class Access { Read, Write };

    Transaction(const fb::Client &client, Firebird::IAttachment *attachment, Access access);
    Transaction(Transaction &&) noexcept = default;
    Transaction &operator=(Transaction &&other) noexcept;
    ~Transaction();

    Firebird::ITransaction *get() const { return m_transaction.get(); }
    void commit();

private:
    const fb::Client *m_client;
    fb::Ref<Firebird::ITransaction> m_transaction;
};
