/*
 * Reads one table whole, with the engine's row identity as an extra first column, and writes one
 * pending row back at a time. edit() or insert() opens the pending row, setFieldValue() fills it
 * in place, and post() writes it or cancel() drops it, with m_state deciding what each may do. The
 * identities sit in m_rowKeys beside the rows of the data set, so both lists must change together
 * and keep the same order. Lambdas handed to the connection carry copies and don't touch the
 * object. When a save ends without an answer, settleUnknownSave() reads the table again and
 * compares.
 */
#include "data/Table.h"

#include "base/Error.h"
#include "data/UniConnection.h"

#include <optional>

#include <QStringList>

// m_modified gets one flag per field here and keeps that size for good: later resets reassign it
// at its own length.
Table::Table(const QString &name, const QString &tableName, UniConnection &connection, std::span<const FieldDef> fields,
             QObject *parent)
    : DataSet(name, connection, fields, parent), m_tableName(tableName), m_modified(fields.size(), false)
{
}

void Table::open()
{
    // Closing first means that a read that throws below leaves the table Inactive, without row
    // identities of the earlier read.
    close();
    m_state = State::Inactive;
    // The alias is needed because Firebird refuses a bare * next to another column in a select
    // list.
    const QString sql = QStringLiteral("SELECT T.RDB$DB_KEY, T.* FROM %1 T").arg(m_tableName);
    const ResultData result = connection().read(
        [sql, blobs = blobContent(1)](const Attachment &a) { return a.query(sql, {}, Statement::AllRows, blobs); });
    m_rowKeys.clear();
    // Taken in the order of the result, since m_rowKeys[currentIndex()] must name the row shown at
    // that index.
    for (const Row &row : result.rows)
        m_rowKeys.push_back(std::get<QByteArray>(row.front()));
    takeResult(result, 1);
    // Set last, so that a failure while the result is taken over does not leave the table in
    // Browse.
    m_state = State::Browse;
}

void Table::close()
{
    m_state = State::Inactive;
    m_rowKeys.clear();
    DataSet::close();
}

void Table::requireActive() const
{
    if (!isActive())
        throw Error(name() + QStringLiteral(": Cannot perform this operation on a closed dataset"));
}

void Table::edit()
{
    requireActive();
    if (m_state != State::Browse)
        return;
    // With no current row there is nothing to copy into m_before, so editing an empty table means
    // inserting its first row.
    if (isEmpty()) {
        insert();
        return;
    }
    // This copy serves twice: cancel() puts it back, and a save compares it with the stored row to
    // notice changes made elsewhere.
    m_before = rows()[size_t(currentIndex())];
    m_modified.assign(m_modified.size(), false);
    m_state = State::Edit;
}

void Table::insert()
{
    requireActive();
    if (m_state != State::Browse)
        return;
    // The new row goes in front and becomes row 0. It has no identity yet, so an empty key holds
    // its place in m_rowKeys until readBack() puts the real one there.
    rows().insert(rows().begin(), Row(size_t(fieldCount())));
    m_rowKeys.insert(m_rowKeys.begin(), QByteArray());
    setCurrentIndex(0);
    m_modified.assign(m_modified.size(), false);
    m_state = State::Insert;
    emit dataChanged();
}

void Table::setFieldValue(int index, const Value &value)
{
    if (m_state != State::Edit && m_state != State::Insert)
        throw Error(name() + QStringLiteral(": Dataset not in edit or insert mode"));
    // The row is changed in place, so while editing the old values survive in m_before alone. The
    // index is not checked here: it must lie between 0 and fieldCount() - 1.
    rows()[size_t(currentIndex())][size_t(index)] = value;
    // Set even when the new value equals the old one, so such a column is part of the write as
    // well.
    m_modified[size_t(index)] = true;
    emit dataChanged();
}

ResultData Table::readRow(const QByteArray &rowKey)
{
    const QString sql = QStringLiteral("SELECT T.RDB$DB_KEY, T.* FROM %1 T WHERE T.RDB$DB_KEY = ?").arg(m_tableName);
    return connection().read([sql, rowKey, blobs = blobContent(1)](const Attachment &a) {
        return a.query(sql, {rowKey}, Statement::AllRows, blobs);
    });
}

Row rowInFieldOrder(const QString &dataSetName, std::span<const FieldDef> fields, const ResultData &result,
                   int firstColumn)
{
    // Dropping the leading columns makes the binding count from the first remaining one. The
    // result must have at least firstColumn columns.
    const std::vector<ColumnInfo> columns(result.columns.begin() + firstColumn, result.columns.end());
    const Binding binding = bindFields(dataSetName, fields, columns);
    // The empty row has a length other than that of a table with fields, so holds() then answers
    // false instead of comparing values.
    if (!binding.ok() || result.rows.empty())
        return {};
    Row values(fields.size());
    // columnOf counts without the dropped columns, so they are added back: with firstColumn 1, a
    // field bound to column 2 is read from column 3 of the row.
    for (size_t f = 0; f < fields.size(); ++f)
        values[f] = result.rows.front()[size_t(binding.columnOf[f] + firstColumn)];
    return values;
}

// Does the same as rowInFieldOrder() but through the data set's own binding, so it is called from
// the object's methods and not inside the lambdas.
Row Table::boundRow(const ResultData &result) const
{
    // The first column is the row identity, the table's columns follow.
    const Binding &binding = bindingFor(result, 1);
    if (!binding.ok() || result.rows.empty())
        return {};
    return inFieldOrder(binding, result.rows.front(), 1);
}

namespace {

// Two values the same as the database stores them: a CHAR column's text comes back padded with
// blanks to its length; numbers compare as numbers, whatever their scale or type.
bool sameStoredValue(const Value &a, const Value &b)
{
    const auto *ta = std::get_if<QString>(&a);
    const auto *tb = std::get_if<QString>(&b);
    if (ta && tb) {
        // Blanks are cut at the end only: "AB" equals "AB   ", but not " AB". For the same reason
        // a save that differs from the stored text in trailing blanks alone counts as already
        // stored.
        qsizetype la = ta->size();
        qsizetype lb = tb->size();
        while (la > 0 && ta->at(la - 1) == u' ')
            --la;
        while (lb > 0 && tb->at(lb - 1) == u' ')
            --lb;
        return QStringView(*ta).left(la) == QStringView(*tb).left(lb);
    }
    // Whole numbers become decimals of scale 0, so an integer 5 can equal a decimal 5.00. Other
    // types give nothing and are left to the plain comparison at the end.
    auto exact = [](const Value &v) -> std::optional<Decimal> {
        if (const auto *d = std::get_if<Decimal>(&v))
            return *d;
        if (const auto *i = std::get_if<qint32>(&v))
            return Decimal{*i, 0};
        if (const auto *l = std::get_if<qint64>(&v))
            return Decimal{*l, 0};
        return std::nullopt;
    };
    if (const auto da = exact(a), db = exact(b); da && db)
        return da->sameNumber(*db);
    return a == b;
}

// Whether the stored row holds the wanted values, in the columns that count (all when empty).
bool holds(const Row &stored, const Row &wanted, const std::vector<bool> &only = {})
{
    if (stored.size() != wanted.size())
        return false;
    // A filled list of flags must be as long as the rows, as it is read at the same index.
    for (size_t i = 0; i < stored.size(); ++i)
        if ((only.empty() || only[i]) && !sameStoredValue(stored[i], wanted[i]))
            return false;
    return true;
}

} // namespace

std::vector<FieldDef> Table::fieldDefs() const
{
    std::vector<FieldDef> fields;
    for (int f = 0; f < fieldCount(); ++f)
        fields.push_back(fieldDef(f));
    return fields;
}

// Names and values are collected in one pass, so the nth question mark of a statement gets the nth
// value. Names go into the SQL text as they are, values travel as parameters.
std::pair<QStringList, std::vector<Value>> Table::modifiedColumns(const Row &pending) const
{
    std::pair<QStringList, std::vector<Value>> modified;
    for (int f = 0; f < fieldCount(); ++f) {
        if (!m_modified[size_t(f)])
            continue;
        modified.first << QString::fromLatin1(fieldDef(f).column);
        modified.second.push_back(pending[size_t(f)]);
    }
    return modified;
}

void Table::refuseWhatTheColumnsCannotHold(const Row &pending)
{
    const CharacterSets &texts = connection().texts();
    for (int f = 0; f < fieldCount(); ++f) {
        const auto *text = std::get_if<QString>(&pending[size_t(f)]);
        // Columns not set are not written, and values other than text, null included, have no
        // characters to lose.
        if (!m_modified[size_t(f)] || !text)
            continue;
        const QString lost = texts.unrepresentable(boundCharSet(f), *text);
        if (!lost.isEmpty())
            throw Error(QStringLiteral("%1: %2 cannot hold %3 (they would be stored as ?); nothing was saved")
                            .arg(name(), QLatin1String(fieldDef(f).column), lost));
    }
}

QByteArray Table::insertRow(const Row &pending)
{
    const auto [columns, values] = modifiedColumns(pending);
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    // Setting two columns A and B gives "(A,B) VALUES (?,?)". With none set, the lists would be
    // empty, which SQL does not accept, hence DEFAULT VALUES.
    const QString insert = columns.isEmpty()
        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING RDB$DB_KEY").arg(m_tableName)
        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING RDB$DB_KEY").arg(m_tableName, columns.join(u','), marks.join(u','));
    const QString allRows = QStringLiteral("SELECT T.RDB$DB_KEY, T.* FROM %1 T").arg(m_tableName);
    // Repeatable: a row with what is to be written is a try whose commit went through and whose
    // answer was lost; any other row was added by another program since the table was read.
    return connection().repeatable([name = name(), fields = fieldDefs(), modified = m_modified, insert, allRows, values,
                                    pending, blobs = blobContent(1)](const Attachment &a) {
        Attachment::WriteTransaction transaction = a.beginWrite();
        const ResultData present = transaction.query(allRows, {}, blobs);
        for (const Row &row : present.rows) {
            // rowInFieldOrder() looks at the first row of a result, so each row is wrapped in a
            // result of its own.
            ResultData one{present.columns, {row}, 0};
            if (holds(rowInFieldOrder(name, fields, one, 1), pending, modified))
                return std::get<QByteArray>(row.front());
        }
        // The INSERT below is reached only when the table held no row at all in this transaction.
        if (!present.rows.empty())
            throw Error(name + QStringLiteral(": a record was added by another program since the table was read;"
                                              " nothing was saved"));
        const ResultData written = transaction.execute(insert, values);
        transaction.commit();
        return std::get<QByteArray>(written.rows.front().front());
    });
}

void Table::updateIfUnchanged(const Row &pending, const QByteArray &rowKey)
{
    auto [columns, values] = modifiedColumns(pending);
    // Without a set column there is no UPDATE to build; post() still goes on to read the row back
    // and end the editing.
    if (columns.isEmpty())
        return;
    QStringList sets;
    for (const QString &c : std::as_const(columns))
        sets << c + QStringLiteral(" = ?");
    // The identity comes last because its question mark follows those of SET: two changed columns
    // make three parameters.
    values.push_back(rowKey);
    const QString update = QStringLiteral("UPDATE %1 SET %2 WHERE RDB$DB_KEY = ?").arg(m_tableName, sets.join(u','));
    const QString lockRow = QStringLiteral("SELECT T.RDB$DB_KEY, T.* FROM %1 T WHERE T.RDB$DB_KEY = ? WITH LOCK").arg(m_tableName);
    // Repeatable: a transaction cut short writes nothing, and a repeat after a commit whose
    // answer was lost finds the row as it was to be written.
    connection().repeatable([name = name(), fields = fieldDefs(), modified = m_modified, lockRow, update, values, rowKey,
                             pending, before = m_before, blobs = blobContent(1)](const Attachment &a) {
        // The row is locked and compared with what was read, then written, in one transaction:
        // outside it a row identity may already name another row. Blobs compare as they were
        // read: by content where it was read, else by identity (a blob changed has a new one).
        Attachment::WriteTransaction transaction = a.beginWrite();
        const ResultData current = transaction.query(lockRow, {rowKey}, blobs);
        if (current.rows.empty())
            throw Error(name + QStringLiteral(": the record was deleted by another program since it was read;"
                                              " nothing was saved"));
        const Row stored = rowInFieldOrder(name, fields, current, 1);
        // Must come before the comparison with the old row: once written, the row no longer
        // matches before, and a repeat would be refused as a change by another program.
        if (holds(stored, pending, modified))
            return 0; // already so: a repeat after a commit whose answer was lost
        // Here all columns count, so a change made elsewhere to a column the user did not touch
        // also stops the save.
        if (!holds(stored, before))
            throw Error(name + QStringLiteral(": the record was changed by another program since it was read;"
                                              " nothing was saved"));
        // Thrown ahead of the commit, so the transaction ends without one.
        if (transaction.execute(update, values).affectedRows != 1)
            throw Error(name + QStringLiteral(": the record could not be written; nothing was saved"));
        transaction.commit();
        // The value carries nothing; it only gives the lambda's return statements one common type.
        return 0;
    });
}

void Table::readBack(const QByteArray &rowKey)
{
    // Reading again picks up what the database made of the values, such as blanks added to a CHAR.
    // If this throws, the pending row, its flags and the state are still untouched.
    const ResultData stored = readRow(rowKey);
    if (!stored.rows.empty()) {
        // If the row has gone or no longer binds, the values as typed stay on display, and the
        // editing ends all the same.
        if (Row row = boundRow(stored); !row.empty())
            rows()[size_t(currentIndex())] = std::move(row);
    }
    m_rowKeys[size_t(currentIndex())] = rowKey;
    m_modified.assign(m_modified.size(), false);
    m_outcomeUnknown = false;
    m_state = State::Browse;
    emit dataChanged();
}

void Table::post()
{
    requireActive();
    if (m_state == State::Browse)
        return;
    const Row pending = rows()[size_t(currentIndex())];
    // Required fields are checked whether set or not, so an insert that leaves one out fails here
    // before the database is asked.
    for (int f = 0; f < fieldCount(); ++f) {
        if (fieldDef(f).required && isNull(pending[size_t(f)]))
            throw Error(QStringLiteral("Field '%1' must have a value").arg(QLatin1String(fieldDef(f).column)));
    }
    refuseWhatTheColumnsCannotHold(pending);

    QByteArray rowKey = m_rowKeys[size_t(currentIndex())];
    // Both handlers leave the state, the pending row and its flags alone, so the user can post
    // again or cancel.
    try {
        if (m_state == State::Insert)
            rowKey = insertRow(pending);
        else
            updateIfUnchanged(pending, rowKey);
    } catch (const NoAnswer &e) {
        m_outcomeUnknown = true;
        throw SaveOutcomeUnknown(e.message() + QStringLiteral("\nWhether the record was saved is not known: it is read"
                                                              " again once the database answers."));
    } catch (const fb::DbError &e) {
        // The conflict can come from WITH LOCK in updateIfUnchanged(), when another transaction
        // holds the row. Other database errors pass on unchanged.
        if (e.isLockConflict())
            throw Error(name() + QStringLiteral(": another program is changing the record at this moment;"
                                                " nothing was saved. Try again in a moment"));
        throw;
    }
    // Outside the try on purpose: the write is settled by now, so a failing read must not be
    // reported as a save of unknown outcome.
    readBack(rowKey);
}

Table::Settled Table::settleUnknownSave()
{
    requireActive();
    if (!m_outcomeUnknown || m_state == State::Browse)
        return Settled::NotSaved;
    const Row pending = rows()[size_t(currentIndex())];
    const QString allRows = QStringLiteral("SELECT T.RDB$DB_KEY, T.* FROM %1 T").arg(m_tableName);
    const QByteArray rowKey = m_rowKeys[size_t(currentIndex())];
    // A new row has no identity to look for, so all rows are searched for its values; an edited
    // one is read by its key.
    const ResultData present = m_state == State::Insert
        ? connection().read([allRows, blobs = blobContent(1)](const Attachment &a) {
              return a.query(allRows, {}, Statement::AllRows, blobs);
          })
        : readRow(rowKey);
    // Cleared after the read, so that a read that throws leaves the question open for another
    // call.
    m_outcomeUnknown = false;
    for (const Row &row : present.rows) {
        ResultData one{present.columns, {row}, 0};
        const Row stored = boundRow(one);
        // Compares the set columns only, as the rest may hold defaults the database filled in. On
        // a match the key comes from the row found, which gives an inserted row its identity.
        if (holds(stored, pending, m_modified)) {
            readBack(std::get<QByteArray>(row.front()));
            return Settled::Saved;
        }
        if (m_state == State::Edit && holds(stored, m_before))
            return Settled::NotSaved;
    }
    // An insert into a table still empty was not saved. Rows that match nothing, or an edited row
    // that has disappeared, point to another program.
    return m_state == State::Insert && present.rows.empty() ? Settled::NotSaved : Settled::ChangedElsewhere;
}

void Table::cancel()
{
    if (m_state == State::Insert) {
        rows().erase(rows().begin() + currentIndex());
        m_rowKeys.erase(m_rowKeys.begin() + currentIndex());
        // The current row moves to the first one, or to -1 when the cancelled row was the only
        // one.
        setCurrentIndex(isEmpty() ? -1 : 0);
    } else if (m_state == State::Edit) {
        rows()[size_t(currentIndex())] = m_before;
    }
    // A closed table stays closed; cancelling must not make it look open.
    if (m_state != State::Inactive)
        m_state = State::Browse;
    m_modified.assign(m_modified.size(), false);
    emit dataChanged();
}
