#include "data/Table.h"

#include "base/Error.h"
#include "data/UniConnection.h"

#include <QStringList>

Table::Table(const QString &name, const QString &tableName, UniConnection &connection, std::span<const FieldDef> fields,
             QObject *parent)
    : DataSet(name, connection, fields, parent), m_tableName(tableName), m_modified(fields.size(), false)
{
}

void Table::open()
{
    close();
    m_state = State::Inactive;
    const QString sql = QStringLiteral("SELECT T.RDB$DB_KEY, T.* FROM %1 T").arg(m_tableName);
    const ResultData result = connection().read([sql](const Attachment &a) { return a.query(sql); });
    m_rowKeys.clear();
    for (const Row &row : result.rows)
        m_rowKeys.push_back(std::get<QByteArray>(row.front()));
    takeResult(result, 1);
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
    if (isEmpty()) {
        insert();
        return;
    }
    m_before = rows()[size_t(currentIndex())];
    m_modified.assign(m_modified.size(), false);
    m_state = State::Edit;
}

void Table::insert()
{
    requireActive();
    if (m_state != State::Browse)
        return;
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
    rows()[size_t(currentIndex())][size_t(index)] = value;
    m_modified[size_t(index)] = true;
    emit dataChanged();
}

ResultData Table::readRow(const QByteArray &rowKey)
{
    const QString sql = QStringLiteral("SELECT T.RDB$DB_KEY, T.* FROM %1 T WHERE T.RDB$DB_KEY = ?").arg(m_tableName);
    return connection().read([sql, rowKey](const Attachment &a) { return a.query(sql, {rowKey}); });
}

Row rowInFieldOrder(const QString &dataSetName, std::span<const FieldDef> fields, const ResultData &result,
                   int firstColumn)
{
    const std::vector<ColumnInfo> columns(result.columns.begin() + firstColumn, result.columns.end());
    const Binding binding = bindFields(dataSetName, fields, columns);
    if (!binding.ok() || result.rows.empty())
        return {};
    Row values(fields.size());
    for (size_t f = 0; f < fields.size(); ++f)
        values[f] = result.rows.front()[size_t(binding.columnOf[f] + firstColumn)];
    return values;
}

Row Table::boundRow(const ResultData &result) const
{
    // The first column is the row identity, the table's columns follow.
    const Binding &binding = bindingFor(result, 1);
    if (!binding.ok() || result.rows.empty())
        return {};
    return inFieldOrder(binding, result.rows.front(), 1);
}

void Table::post()
{
    requireActive();
    if (m_state == State::Browse)
        return;
    const Row &pending = rows()[size_t(currentIndex())];
    for (int f = 0; f < fieldCount(); ++f) {
        if (fieldDef(f).required && isNull(pending[size_t(f)]))
            throw Error(QStringLiteral("Field '%1' must have a value").arg(QLatin1String(fieldDef(f).column)));
    }

    QStringList columns;
    std::vector<Value> values;
    for (int f = 0; f < fieldCount(); ++f) {
        if (!m_modified[size_t(f)])
            continue;
        columns << QString::fromLatin1(fieldDef(f).column);
        values.push_back(pending[size_t(f)]);
    }

    QByteArray rowKey = m_rowKeys[size_t(currentIndex())];
    if (m_state == State::Insert) {
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        const QString sql = columns.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING RDB$DB_KEY").arg(m_tableName)
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING RDB$DB_KEY")
                  .arg(m_tableName, columns.join(u','), marks.join(u','));
        const ResultData written = connection().run([sql, values](const Attachment &a) { return a.execute(sql, values); });
        rowKey = std::get<QByteArray>(written.rows.front().front());
    } else if (!columns.isEmpty()) {
        QStringList sets;
        for (const QString &c : std::as_const(columns))
            sets << c + QStringLiteral(" = ?");
        values.push_back(rowKey);
        const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE RDB$DB_KEY = ?").arg(m_tableName, sets.join(u','));
        // Repeatable: a transaction cut short writes nothing, and a repeat after a commit whose
        // answer was lost finds the row as it was to be written.
        const QString lockRow =
            QStringLiteral("SELECT T.RDB$DB_KEY, T.* FROM %1 T WHERE T.RDB$DB_KEY = ? WITH LOCK").arg(m_tableName);
        std::vector<FieldDef> fields;
        for (int f = 0; f < fieldCount(); ++f)
            fields.push_back(fieldDef(f));
        try {
            connection().repeatable([name = name(), fields, lockRow, sql, values, rowKey, pending, before = m_before](
                                        const Attachment &a) {
                // The row is locked and compared with what was read, then written, in one
                // transaction: outside it a row identity may already name another row.
                Attachment::WriteTransaction transaction = a.beginWrite();
                const ResultData current = transaction.query(lockRow, {rowKey});
                if (current.rows.empty())
                    throw Error(name + QStringLiteral(": the record was deleted by another program since it was read;"
                                                      " nothing was saved"));
                const Row stored = rowInFieldOrder(name, fields, current, 1);
                if (stored == pending)
                    return 0; // already so: a repeat after a commit whose answer was lost
                if (stored != before)
                    throw Error(name + QStringLiteral(": the record was changed by another program since it was read;"
                                                      " nothing was saved"));
                if (transaction.execute(sql, values).affectedRows != 1)
                    throw Error(name + QStringLiteral(": the record could not be written; nothing was saved"));
                transaction.commit();
                return 0;
            });
        } catch (const fb::DbError &e) {
            if (e.isLockConflict())
                throw Error(name() + QStringLiteral(": another program is changing the record at this moment;"
                                                    " nothing was saved. Try again in a moment"));
            throw;
        }
    }

    // Read the row back as stored.
    const ResultData stored = readRow(rowKey);
    if (!stored.rows.empty()) {
        if (Row row = boundRow(stored); !row.empty())
            rows()[size_t(currentIndex())] = std::move(row);
    }
    m_rowKeys[size_t(currentIndex())] = rowKey;
    m_modified.assign(m_modified.size(), false);
    m_state = State::Browse;
    emit dataChanged();
}

void Table::cancel()
{
    if (m_state == State::Insert) {
        rows().erase(rows().begin() + currentIndex());
        m_rowKeys.erase(m_rowKeys.begin() + currentIndex());
        setCurrentIndex(isEmpty() ? -1 : 0);
    } else if (m_state == State::Edit) {
        rows()[size_t(currentIndex())] = m_before;
    }
    if (m_state != State::Inactive)
        m_state = State::Browse;
    m_modified.assign(m_modified.size(), false);
    emit dataChanged();
}
