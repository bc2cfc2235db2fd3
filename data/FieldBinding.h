#pragma once

#include "data/Value.h"

#include <QString>
#include <QStringList>

#include <span>
#include <vector>

// The value-type families of field objects.
enum class FieldKind { Integer, String, Float, Date, Memo, Blob };

struct FieldDef
{
    const char *column;
    FieldKind kind;
    int size = 0; // design width of text fields
    bool required = false;
};

// Type names as the binding messages give them.
QString fieldTypeName(FieldKind kind);
QString columnTypeName(const ColumnInfo &column);
bool acceptsColumn(FieldKind kind, const ColumnInfo &column);

struct Binding
{
    std::vector<int> columnOf;   // result column index of each field, -1 when missing
    std::vector<int> sizes;      // text fields: the bound length
    QStringList problems;        // every binding failure, in field order, with the data set prefix
    bool ok() const { return problems.isEmpty(); }
};

// Binds a fixed field list to result columns by name; the first column of a name wins.
Binding bindFields(const QString &dataSetName, std::span<const FieldDef> fields, const std::vector<ColumnInfo> &columns);
