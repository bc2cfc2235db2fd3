#pragma once

#include "data/DataSet.h"

// A table data set: all rows and columns of one table, and the edited current row written back.
// Rows are identified by the engine's own row identity (RDB$DB_KEY), so a table whose key
// column repeats, or changes in the write itself, still has exactly the edited row changed.
// The first row of a result from firstColumn on, in the order of the fields; empty when a field's
// column is missing or the result has no row. Plain: safe on a connection's thread.
Row rowInFieldOrder(const QString &dataSetName, std::span<const FieldDef> fields, const ResultData &result,
                    int firstColumn);

class Table : public DataSet
{
    Q_OBJECT

public:
    enum class State { Inactive, Browse, Edit, Insert };

    Table(const QString &name, const QString &tableName, UniConnection &connection, std::span<const FieldDef> fields,
          QObject *parent = nullptr);

    const QString &tableName() const { return m_tableName; }
    State state() const { return m_state; }

    // Closes if open, then reads every row; the current row is the first.
    void open() override;
    void close() override;

    // Browse: the current row goes into editing; with no row, a new row is inserted instead.
    // Nothing happens while editing or inserting. Throws when the table is closed.
    void edit();
    void insert();

    // Changes the pending row; only the columns set here are written by post().
    void setFieldValue(int index, const Value &value);
    bool isModified(int index) const { return m_modified[size_t(index)]; }

    // Writes the pending row (update or insert), commits and reads the written row back. An update
    // writes nothing and throws when the row was deleted or changed since it was read.
    void post();
    // Drops the pending row.
    void cancel();

private:
    void requireActive() const;
    ResultData readRow(const QByteArray &rowKey);
    // The first row of a result that starts with the row identity, in field order; empty when the
    // result has no row or no longer binds.
    Row boundRow(const ResultData &result) const;

    QString m_tableName;
    std::vector<QByteArray> m_rowKeys;
    Row m_before;
    std::vector<bool> m_modified;
    State m_state = State::Inactive;
};
