/*
 * Runs SQL on one Firebird attachment, with separate paths for reading and writing. A read takes
 * its statement from a map of prepared ones, checks from time to time that its tables still have
 * the same columns, and runs it in a long-lived read transaction. A write prepares its statement
 * afresh in a transaction of its own. The map and the read transaction change even in const
 * methods and have no lock, so calls must come from one thread at a time, except cutOff(). The
 * mutex only keeps cutOff() apart from the calls that end the attachment, and these drop the
 * statements and the read transaction first.
 */
#include "data/Attachment.h"

#include "data/ConnectionParameters.h"
#include "data/FaultPoints.h"
#include "data/Statement.h"

using namespace Firebird;

// The mutex is on the heap because a std::mutex cannot be moved, while an attachment can.
Attachment::Attachment(const fb::Client &client, IAttachment *attachment, std::shared_ptr<const CharacterSets> texts)
    : m_client(&client), m_attachment(attachment), m_texts(std::move(texts)),
      m_tableCheck(connectionparameters::current().tableCheckMilliseconds),
      m_interfaceLock(std::make_unique<std::mutex>())
{
}

// attach() and create() differ only in the last argument, which chooses between opening an
// existing database and making a new one.
Attachment Attachment::open(const fb::Client &client, const QString &database, const Login &login,
                            std::shared_ptr<const CharacterSets> texts, bool create)
{
    faultpoint::reach(faultpoint::Step::Attach, database);
    const QByteArray dpb = dpb::build(client, login);
    const QByteArray name = dpb::encodedName(database);
    // Points into dpb, which must therefore live until the engine call has returned.
    const auto *dpbBytes = reinterpret_cast<const unsigned char *>(dpb.constData());
    fb::Status st(client);
    IAttachment *a = create ? client.dispatcher()->createDatabase(&st, name.constData(), unsigned(dpb.size()), dpbBytes)
                            : client.dispatcher()->attachDatabase(&st, name.constData(), unsigned(dpb.size()), dpbBytes);
    return Attachment(client, a, std::move(texts));
}

Attachment Attachment::attach(const fb::Client &client, const QString &database, const Login &login,
                              std::shared_ptr<const CharacterSets> texts)
{
    return open(client, database, login, std::move(texts), false);
}

Attachment Attachment::create(const fb::Client &client, const QString &database, const Login &login,
                              std::shared_ptr<const CharacterSets> texts)
{
    return open(client, database, login, std::move(texts), true);
}

// A move leaves the source's m_interfaceLock null, and the destructor takes that as the sign that
// there is nothing to end.
Attachment::Attachment(Attachment &&) noexcept = default;
Attachment &Attachment::operator=(Attachment &&) noexcept = default;

namespace {

// At most this many statements are kept prepared; the kiosk's own are four.
constexpr size_t MaxPrepared = 32;

// The version of a table's columns: the format of its records, which every change of a column's
// type, every column added and dropped moves on, and the names of its columns and their places.
// Numbers only: a text built with LIST() would be a blob, and every blob the long-lived read
// transaction makes is kept until that transaction ends, a little more at every check.
const QString TableVersionStatement = QStringLiteral(
    "select R.RDB$RELATION_ID, R.RDB$FORMAT, (select count(*) from RDB$RELATION_FIELDS F"
    " where F.RDB$RELATION_NAME = R.RDB$RELATION_NAME), (select sum(mod(hash(trim(F.RDB$FIELD_NAME) || '/' ||"
    " F.RDB$FIELD_POSITION), 2147483647)) from RDB$RELATION_FIELDS F where F.RDB$RELATION_NAME = R.RDB$RELATION_NAME)"
    " from RDB$RELATIONS R where R.RDB$RELATION_NAME = ?");

} // namespace

// Statements go before the transaction, and both before the attachment they were made on, so this
// is called ahead of whatever ends it.
void Attachment::dropKept() const
{
    m_prepared.clear();
    m_reading.reset(); // rolled back quietly: it only read
}

Attachment::~Attachment()
{
    if (!m_interfaceLock) // moved from
        return;
    // Done before the lock is taken, so that cutOff() can still get in if the server keeps this
    // waiting.
    dropKept();
    const std::lock_guard<std::mutex> lock(*m_interfaceLock);
    fb::endQuietly(*m_client, m_attachment, [](IAttachment *a, auto *st) { a->detach(st); });
}

// Does nothing when the attachment has already ended, so a second call is harmless.
void Attachment::detach()
{
    if (!m_attachment)
        return;
    dropKept();
    const std::lock_guard<std::mutex> lock(*m_interfaceLock);
    // A quiet status holds the error back until the reference has been released; only then does
    // raise() throw it.
    fb::QuietStatus st(*m_client);
    m_attachment->detach(&st);
    if (st.failed()) {
        m_attachment.reset();
        m_client->raise(&st);
    }
    // A successful detach has already released the interface, so the pointer is only forgotten;
    // releasing it again would be one release too many.
    m_attachment.forget();
}

void Attachment::dropDatabase()
{
    dropKept();
    const std::lock_guard<std::mutex> lock(*m_interfaceLock);
    fb::Status st(*m_client);
    m_attachment->dropDatabase(&st);
    // Not reached when the drop throws; the attachment is then still held, and the destructor ends
    // it.
    m_attachment.forget();
}

void Attachment::abandon()
{
    dropKept();
    const std::lock_guard<std::mutex> lock(*m_interfaceLock);
    m_attachment.reset();
}

void Attachment::cutOff() const
{
    // Never waits: a detach in progress has the interface, and is left to finish.
    const std::unique_lock<std::mutex> lock(*m_interfaceLock, std::try_to_lock);
    // The pointer is tested under the lock, so it cannot be released between this test and the
    // cancel below.
    if (!lock.owns_lock() || !m_attachment)
        return;
    fb::QuietStatus st(*m_client);
    m_attachment->cancelOperation(&st, fb_cancel_abort);
}

void Attachment::ping() const
{
    fb::Status st(*m_client);
    m_attachment->ping(&st);
}

// Starts the transaction at first use, and again after query() or dropKept() has ended it. Ask for
// the pointer at each use, since one kept from earlier may belong to an ended transaction.
Firebird::ITransaction *Attachment::readTransaction() const
{
    if (!m_reading)
        m_reading.emplace(*m_client, m_attachment.get(), Transaction::Access::Read);
    return m_reading->get();
}

// Returns four values for each table found, in the order of the names, so two tables give eight. A
// dropped table adds none, and the shorter list then differs from the kept one.
std::vector<Value> Attachment::tableVersions(const QStringList &relations) const
{
    std::vector<Value> versions;
    if (relations.isEmpty())
        return versions;
    // Looked up here and not through prepared(), which would call back into this method to check
    // the version statement itself.
    auto it = m_prepared.find(TableVersionStatement);
    if (it == m_prepared.end()) {
        auto statement = std::make_unique<Statement>(*m_client, m_attachment.get(), *m_texts, readTransaction(),
                                                     TableVersionStatement);
        it = m_prepared.emplace(TableVersionStatement, Kept{std::move(statement), {}, {}}).first;
    }
    for (const QString &relation : relations) {
        faultpoint::reach(faultpoint::Step::TableCheck, relation);
        const ResultData rows = it->second.statement->run(readTransaction(), {relation}, true);
        for (const Row &row : rows.rows)
            versions.insert(versions.end(), row.begin(), row.end());
    }
    return versions;
}

// The reference points into the map and holds only until the statement is dropped, which a later
// call may do.
const Statement &Attachment::prepared(const QString &sql) const
{
    const auto now = std::chrono::steady_clock::now();
    if (auto it = m_prepared.find(sql); it != m_prepared.end()) {
        Kept &kept = it->second;
        // With a check time of 1000 ms, a statement checked at 0 is returned as it is at 400 ms,
        // and has its tables read again at 1200 ms. A check time of 0 reads them at each call.
        if (now - kept.checkedAt < m_tableCheck)
            return *kept.statement;
        // This call may add the version statement to the map; kept stays valid because std::map
        // does not move its elements on insertion.
        if (tableVersions(kept.statement->relations()) == kept.tableVersions) {
            kept.checkedAt = now;
            return *kept.statement;
        }
        m_prepared.erase(it);
    }
    // Clears everything, the version statement included, which tableVersions() prepares again when
    // it next needs it.
    if (m_prepared.size() >= MaxPrepared)
        m_prepared.clear();
    auto statement = std::make_unique<Statement>(*m_client, m_attachment.get(), *m_texts, readTransaction(), sql);
    // Read only after preparing, because the prepared statement is what names the tables.
    std::vector<Value> versions = tableVersions(statement->relations());
    return *m_prepared.emplace(sql, Kept{std::move(statement), std::move(versions), now}).first->second.statement;
}

ResultData Attachment::query(const QString &sql, const std::vector<Value> &params, size_t maxRows,
                             const BlobContent &blobs) const
{
    try {
        return prepared(sql).run(readTransaction(), params, true, maxRows, blobs);
    } catch (const fb::DbError &e) {
        // A second try would need the same lost connection, so the error goes straight to the
        // caller.
        if (e.isConnectionLost())
            throw;
        // Once more on a fresh transaction and a freshly prepared statement: what the engine
        // refused may be the kept statement itself.
        m_prepared.erase(sql);
        m_reading.reset();
    }
    // Outside the try block, so a second failure reaches the caller.
    return prepared(sql).run(readTransaction(), params, true, maxRows, blobs);
}

// If the statement throws, commit() is not reached and the transaction is rolled back as it goes
// out of scope.
ResultData Attachment::execute(const QString &sql, const std::vector<Value> &params) const
{
    Transaction transaction(*m_client, m_attachment.get(), Transaction::Access::Write);
    ResultData result = runIn(transaction.get(), sql, params, false);
    transaction.commit();
    return result;
}

std::vector<ColumnInfo> Attachment::describe(const QString &sql) const
{
    return Statement(*m_client, m_attachment.get(), *m_texts, readTransaction(), sql).columns();
}

QString Attachment::plan(const QString &sql) const
{
    return Statement(*m_client, m_attachment.get(), *m_texts, readTransaction(), sql).plan();
}

// The statement is prepared for this one run and freed on return, so it needs no version check.
ResultData Attachment::runIn(ITransaction *transaction, const QString &sql, const std::vector<Value> &params,
                             bool fetchRows, const BlobContent &blobs) const
{
    const Statement statement(*m_client, m_attachment.get(), *m_texts, transaction, sql);
    return statement.run(transaction, params, fetchRows, Statement::AllRows, blobs);
}

Attachment::WriteTransaction Attachment::beginWrite() const
{
    return WriteTransaction(*this);
}

// Keeps a plain pointer, so the attachment must stay in place, neither moved nor destroyed, as
// long as this transaction is used.
Attachment::WriteTransaction::WriteTransaction(const Attachment &attachment)
    : m_attachment(&attachment),
      m_transaction(*attachment.m_client, attachment.m_attachment.get(), Transaction::Access::Write)
{
}

// Runs in the write transaction and not the shared read one, so it sees the changes made here
// before they are committed.
ResultData Attachment::WriteTransaction::query(const QString &sql, const std::vector<Value> &params,
                                               const BlobContent &blobs)
{
    return m_attachment->runIn(m_transaction.get(), sql, params, true, blobs);
}

ResultData Attachment::WriteTransaction::execute(const QString &sql, const std::vector<Value> &params)
{
    return m_attachment->runIn(m_transaction.get(), sql, params, false);
}

void Attachment::WriteTransaction::commit()
{
    m_transaction.commit();
}
