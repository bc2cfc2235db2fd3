#pragma once

#include "base/Error.h"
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

    // Writes the pending row (update or insert), commits and reads the written row back. Writes
    // nothing and throws when a text holds characters its column cannot store, when the row was
    // deleted or changed since it was read, or (inserting) when another program added a row
    // meanwhile. Tried again on a fresh attachment when the connection was lost or refused: a try
    // whose commit went through and whose answer was lost is found written, never written twice.
    // A try given up past its bound throws SaveOutcomeUnknown.
    void post();
    // Drops the pending row.
    void cancel();

    // A save given up while its server did not answer: it may have been written or not.
    class SaveOutcomeUnknown : public Error
    {
    public:
        explicit SaveOutcomeUnknown(const QString &message) : Error(message) {}
    };
    bool saveOutcomeUnknown() const { return m_outcomeUnknown; }
    enum class Settled { Saved, NotSaved, ChangedElsewhere };
    // Reads the row again after a save whose outcome was not known. Saved: the row holds what was
    // to be written, and the editing ends; NotSaved: it holds what was read before, and the
    // pending values stay for another save; ChangedElsewhere: neither (the next save says so).
    // Throws while the database still fails.
    Settled settleUnknownSave();

private:
    void requireActive() const;
    ResultData readRow(const QByteArray &rowKey);
    // The columns set since editing began, and their values.
    std::pair<QStringList, std::vector<Value>> modifiedColumns(const Row &pending) const;
    void refuseWhatTheColumnsCannotHold(const Row &pending);
    QByteArray insertRow(const Row &pending);
    void updateIfUnchanged(const Row &pending, const QByteArray &rowKey);
    // Takes the row as stored back into the data set, and ends the editing.
    void readBack(const QByteArray &rowKey);
    std::vector<FieldDef> fieldDefs() const;
    // The first row of a result that starts with the row identity, in field order; empty when the
    // result has no row or no longer binds.
    Row boundRow(const ResultData &result) const;

    QString m_tableName;
    std::vector<QByteArray> m_rowKeys;
    Row m_before;
    std::vector<bool> m_modified;
    State m_state = State::Inactive;
    bool m_outcomeUnknown = false;
};
