#pragma once

#include "base/Decimal.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <variant>
#include <vector>

// One database value as the data layer hands it over. SQL NULL is the empty alternative. A
// NUMERIC or DECIMAL column with places, and a FLOAT column, come as an exact Decimal; DOUBLE
// PRECISION as a double.
using Value = std::variant<std::monostate, qint32, qint64, double, QString, QDate, QTime, QDateTime, QByteArray, Decimal>;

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

struct ResultData
{
    std::vector<ColumnInfo> columns;
    std::vector<Row> rows;
    quint64 affectedRows = 0; // rows a statement changed
};
