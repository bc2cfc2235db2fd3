#pragma once

#include "base/Decimal.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <variant>
#include <vector>

// A blob whose content was not read, only its identity (the engine's blob id): not NULL, and the
// same blob as another exactly when the ids are equal.
struct UnreadBlob
{
    quint32 high = 0;
    quint32 low = 0;

    bool operator==(const UnreadBlob &) const = default;
};

// One database value as the data layer hands it over. SQL NULL is the empty alternative. A
// NUMERIC or DECIMAL column with places, and a FLOAT column, come as an exact Decimal; DOUBLE
// PRECISION as a double; a blob as its bytes (a text blob as its text), or as an UnreadBlob when
// its content was not asked for.
using Value = std::variant<std::monostate, qint32, qint64, double, QString, QDate, QTime, QDateTime, QByteArray, Decimal,
                           UnreadBlob>;

inline bool isNull(const Value &v)
{
    return std::holds_alternative<std::monostate>(v);
}

using Row = std::vector<Value>;

// What a result column is, as the client library describes it.
struct ColumnInfo
{
    QString name;        // the column's name in the result (its alias)
    unsigned sqlType = 0; // SQL_* code without the nullable bit
    int subType = 0;
    int scale = 0;
    unsigned length = 0; // bytes
    unsigned charSet = 0;
    unsigned offset = 0;     // where the value and its NULL flag lie in the client's message
    unsigned nullOffset = 0;

    bool operator==(const ColumnInfo &) const = default;
};

// Which blob columns of a result have their content read while its rows are fetched; the others
// come as UnreadBlob. Reading a blob costs round trips to a server (and every byte of it): a
// lookup reads none of the lot's pictures, as nothing shows them.
struct BlobContent
{
    bool all = true;
    // Unless all: the first column of each of these names from firstColumn on, as a data set's
    // fields bind to them.
    QStringList columns;
    int firstColumn = 0;

    static BlobContent every() { return {}; }
    static BlobContent of(QStringList columns, int firstColumn = 0) { return {false, std::move(columns), firstColumn}; }

    // For each of the columns, whether its blob content is read (false for what is no blob).
    std::vector<bool> readOf(const std::vector<ColumnInfo> &columns) const;
};

struct ResultData
{
    std::vector<ColumnInfo> columns;
    std::vector<Row> rows;
    quint64 affectedRows = 0; // rows a statement changed
};
