#pragma once

#include "data/FieldBinding.h"
#include "data/Value.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <span>
#include <vector>

class UniConnection;
class DataSet;

// A field object: one column of a data set's current row, with the reading rules the kiosk
// relies on (no value reads as 0 or as the empty text).
class Field
{
public:
    Field(const DataSet &dataSet, int index) : m_dataSet(&dataSet), m_index(index) {}

    QString fieldName() const;   // the column name
    QString objectName() const;  // data set name + column name
    FieldKind kind() const;
    int size() const;            // text fields: the bound length

    const Value &value() const;
    bool isNull() const;
    double asFloat() const;
    // A number exactly as stored: a NUMERIC or DECIMAL with its places, a whole number, a FLOAT
    // or DOUBLE PRECISION as its shortest decimal text. Zero for NULL and for what is no number.
    Decimal asDecimal() const;
    qint32 asInteger() const;
    QString asString() const;
    // True exactly when the text is not empty and starts with T, t, Y or y.
    bool asBoolean() const;
    // A blob's content (a text blob's as UTF-8). asString() and asBytes() of a blob whose content
    // the data set did not read (DataSet::wantContent) throw: its value is not there to be had.
    QByteArray asBytes() const;

private:
    const DataSet *m_dataSet;
    int m_index;
};

// True exactly when the text is not empty and starts with T, t, Y or y.
bool readsAsTrue(const QString &text);

// A data set with a fixed list of fields that bind by column name each time it opens. It holds
// the rows of its last opening; no transaction stays open behind it.
class DataSet : public QObject
{
    Q_OBJECT

public:
    DataSet(const QString &name, UniConnection &connection, std::span<const FieldDef> fields,
            QObject *parent = nullptr);

    QString name() const { return objectName(); }
    UniConnection &connection() const { return *m_connection; }

    bool isActive() const { return m_active; }
    bool isEmpty() const { return m_rows.empty(); }
    int recordCount() const { return int(m_rows.size()); }
    int currentIndex() const { return m_current; }
    bool hasCurrentRow() const { return m_active && m_current >= 0 && m_current < recordCount(); }

    int fieldCount() const { return int(m_fields.size()); }
    const FieldDef &fieldDef(int index) const { return m_fields[size_t(index)]; }
    int boundSize(int index) const { return m_sizes[size_t(index)]; }
    // Text fields: the character set of the column bound (its texts are stored in it).
    unsigned boundCharSet(int index) const { return m_charSets[size_t(index)]; }
    int indexOf(const QString &column) const;
    Field field(int index) const { return Field(*this, index); }
    // Throws when the column is not in the field list.
    Field fieldByName(const QString &column) const;

    // The current row's value of a field; no current row reads as NULL.
    const Value &currentValue(int index) const;

    // The blob fields whose content each opening reads, in the same call as the rows: those that
    // something shows or uses (a picture box, the editor's save). The others hold the blob's
    // identity only (an UnreadBlob): they tell NULL from a value, and cost the server nothing.
    // Said before the data set opens; an open data set reads it at its next opening.
    void wantContent(const QString &column);
    bool contentWanted(int index) const;

    // Runs the data set's statement and opens on its rows, positioned on the first.
    virtual void open() = 0;
    virtual void close();

signals:
    // Opened, closed or the current row's values changed: data-bound controls follow it.
    void dataChanged();

protected:
    // Binds the result to the field list and keeps its rows. A binding failure leaves the data
    // set closed and throws the message of the first failure in field order.
    void takeResult(const ResultData &result, int firstColumn = 0);
    // The binding of the field list to the result's columns from firstColumn on; the bindings of
    // the column lists seen last are kept, as a lookup binds the same two lists again and again.
    const Binding &bindingFor(const ResultData &result, int firstColumn) const;
    // Which blob columns of a result from firstColumn on the openings read: the fields' wanted.
    BlobContent blobContent(int firstColumn = 0) const;
    // One result row in field order.
    Row inFieldOrder(const Binding &binding, const Row &row, int firstColumn) const;
    std::vector<Row> &rows() { return m_rows; }
    void setActive(bool active) { m_active = active; }
    void setCurrentIndex(int index) { m_current = index; }

private:
    UniConnection *m_connection;
    std::vector<FieldDef> m_fields;
    std::vector<int> m_sizes;
    std::vector<unsigned> m_charSets;
    std::vector<Row> m_rows; // values in field order
    QStringList m_contentWanted; // columns of blob fields whose content is read
    mutable std::vector<std::pair<std::vector<ColumnInfo>, Binding>> m_bindings;
    bool m_active = false;
    int m_current = -1;
};

// A statement with named parameters (:NAME) turned into the positional form the server takes.
struct ParsedStatement
{
    QString sql;              // every :NAME replaced by ?
    QStringList names;        // distinct names in order of first appearance
    std::vector<int> markers; // for each ?, the index of its name
};
ParsedStatement parseNamedParameters(const QString &sql);

// A query with one statement and named parameters.
class Query : public DataSet
{
    Q_OBJECT

public:
    using DataSet::DataSet;

    const QString &sql() const { return m_sql; }
    void setSQL(const QString &sql);
    // Sets the index-th distinct parameter, wherever the statement names it.
    void setParam(int index, const Value &value);

    // At most this many rows are read at each opening; the rest of the result is never fetched.
    void setRowLimit(size_t rows) { m_rowLimit = rows; }

    void open() override;
    void execute() { open(); }
    // Runs the statements in turn, with this query's parameters by name, in one call to the
    // database, and opens on the rows of the first that has any (the empty result of the last
    // when none has). The statement that gave the rows becomes the query's. Returns its index.
    size_t openFirstWithRows(const QStringList &statements);
    // The same, statement i with firstParameters[i] as its first parameter (the others as set).
    size_t openFirstWithRows(const QStringList &statements, const std::vector<Value> &firstParameters);

private:
    // The query's parameters in the order the statement's markers name them.
    std::vector<Value> positionalParams(const ParsedStatement &parsed) const;
    // A statement in its positional form, parsed once: a lookup runs the same two again and again.
    const ParsedStatement &parsedOf(const QString &sql);

    QString m_sql;
    ParsedStatement m_parsed;
    std::vector<std::pair<QString, ParsedStatement>> m_parsedKept;
    std::vector<Value> m_params;
    size_t m_rowLimit = size_t(-1);
};
