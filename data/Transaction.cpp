/*
 * Starts a Firebird transaction on construction and ends it by commit() or, without one, by a
 * rollback on destruction or when another transaction is moved in.
 */
#include "data/Transaction.h"

#include "data/FaultPoints.h"

using namespace Firebird;

Transaction::Transaction(const fb::Client &client, IAttachment *attachment, Access access) : m_client(&client)
{
    static const unsigned char readTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                            isc_tpb_rec_version, isc_tpb_nowait};
    // The lock time-out carries its own length: 1 byte follows, holding 5 (seconds).
    static const unsigned char writeTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                             isc_tpb_rec_version, isc_tpb_wait, isc_tpb_lock_timeout, 1, 5};
    fb::Status st(client);
    m_transaction = fb::Ref<ITransaction>(access == Access::Write
                                              ? attachment->startTransaction(&st, sizeof writeTpb, writeTpb)
                                              : attachment->startTransaction(&st, sizeof readTpb, readTpb));
}

Transaction::~Transaction()
{
    fb::endQuietly(*m_client, m_transaction, [](ITransaction *t, auto *st) { t->rollback(st); });
}

Transaction &Transaction::operator=(Transaction &&other) noexcept
{
    if (this != &other) {
        // Must come before m_client changes: the old transaction is ended through the client it
        // was started with.
        fb::endQuietly(*m_client, m_transaction, [](ITransaction *t, auto *st) { t->rollback(st); });
        m_client = other.m_client;
        m_transaction = std::move(other.m_transaction);
    }
    return *this;
}

void Transaction::commit()
{
    fb::Status st(*m_client);
    m_transaction->commit(&st);
    // A successful commit releases the interface itself, so it must not be released again; if
    // commit throws, this is skipped and the destructor rolls back.
    m_transaction.forget();
    faultpoint::reach(faultpoint::Step::Committed, QString());
}
