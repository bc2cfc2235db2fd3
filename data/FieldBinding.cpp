/*
 * Matches a fixed list of fields to the columns a query returned and words what does not fit.
 * bindFields() looks up each field by name and asks acceptsColumn() whether the column's SQL type
 * suits the field's kind; on a mismatch, fieldTypeName() and columnTypeName() supply the two names
 * for the message. Failures are gathered, not thrown, so one pass reports all the fields that do
 * not bind.
 */
#include "data/FieldBinding.h"

#include <firebird/Interface.h>

QString fieldTypeName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Integer: return QStringLiteral("Integer");
    case FieldKind::String: return QStringLiteral("String");
    case FieldKind::Float: return QStringLiteral("Float");
    case FieldKind::Date: return QStringLiteral("Date");
    case FieldKind::Memo: return QStringLiteral("Memo");
    case FieldKind::Blob: return QStringLiteral("Blob");
    }
    return {};
}

namespace {

bool isExactNumeric(const ColumnInfo &c)
{
    return c.sqlType == SQL_SHORT || c.sqlType == SQL_LONG || c.sqlType == SQL_INT64;
}

} // namespace

QString columnTypeName(const ColumnInfo &c)
{
    // A scaled integer holds a decimal: a NUMERIC(9,2) that arrives as SQL_LONG with scale -2 is
    // named Float here, in step with acceptsColumn().
    if (isExactNumeric(c) && c.scale != 0)
        return QStringLiteral("Float");
    switch (c.sqlType) {
    case SQL_SHORT: return QStringLiteral("SmallInt");
    case SQL_LONG: return QStringLiteral("Integer");
    case SQL_INT64: return QStringLiteral("LargeInt");
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return QStringLiteral("Float");
    case SQL_TEXT:
    case SQL_VARYING: return QStringLiteral("String");
    case SQL_TYPE_DATE: return QStringLiteral("Date");
    case SQL_TYPE_TIME: return QStringLiteral("Time");
    case SQL_TIMESTAMP: return QStringLiteral("DateTime");
    case SQL_BLOB: return c.subType == 1 ? QStringLiteral("Memo") : QStringLiteral("Blob");
    case SQL_BOOLEAN: return QStringLiteral("Boolean");
    // Types of later servers that this client reads as nothing: refused by name, never taken for
    // an empty value.
    case 32752: return QStringLiteral("INT128 (not readable here)");
    case 32760:
    case 32762: return QStringLiteral("DECFLOAT (not readable here)");
    case 32756:
    case 32750: return QStringLiteral("TIME WITH TIME ZONE (not readable here)");
    case 32754:
    case 32748: return QStringLiteral("TIMESTAMP WITH TIME ZONE (not readable here)");
    default: return QStringLiteral("Unknown SQL type %1 (not readable here)").arg(c.sqlType);
    }
}

bool acceptsColumn(FieldKind kind, const ColumnInfo &c)
{
    switch (kind) {
    case FieldKind::Integer:
        // SQL_INT64 is left out: with scale 0 it suits no kind at all, and with a scale it counts
        // as Float.
        return (c.sqlType == SQL_SHORT || c.sqlType == SQL_LONG) && c.scale == 0;
    case FieldKind::String:
        return c.sqlType == SQL_TEXT || c.sqlType == SQL_VARYING;
    case FieldKind::Float:
        return c.sqlType == SQL_FLOAT || c.sqlType == SQL_DOUBLE || c.sqlType == SQL_D_FLOAT
            || (isExactNumeric(c) && c.scale != 0);
    case FieldKind::Date:
        return c.sqlType == SQL_TYPE_DATE || c.sqlType == SQL_TYPE_TIME || c.sqlType == SQL_TIMESTAMP;
    case FieldKind::Memo:
    case FieldKind::Blob:
        // The subtype is not looked at, so a Memo field also binds to a binary blob and a Blob
        // field to a text one.
        return c.sqlType == SQL_BLOB;
    }
    return false;
}

Binding bindFields(const QString &dataSetName, std::span<const FieldDef> fields, const std::vector<ColumnInfo> &columns)
{
    Binding b;
    // Both lists get an entry for each field up front, so a field that fails below keeps -1 and
    // size 0 and the indexes stay in step with the field list.
    b.columnOf.assign(fields.size(), -1);
    b.sizes.assign(fields.size(), 0);
    const QString prefix = dataSetName + QStringLiteral(": ");
    for (size_t f = 0; f < fields.size(); ++f) {
        const QString name = QString::fromLatin1(fields[f].column);
        int found = -1;
        for (size_t c = 0; c < columns.size(); ++c) {
            // The comparison is exact, letter case included.
            if (columns[c].name == name) {
                found = int(c);
                break;
            }
        }
        if (found < 0) {
            b.problems << prefix + QStringLiteral("Field '%1' not found").arg(name);
            continue;
        }
        const ColumnInfo &column = columns[size_t(found)];
        if (!acceptsColumn(fields[f].kind, column)) {
            b.problems << prefix + QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                                       .arg(name, fieldTypeName(fields[f].kind), columnTypeName(column));
            continue;
        }
        b.columnOf[f] = found;
        // The declared length of a VARCHAR overrides the design width: size 20 over a column of
        // length 40 binds as 40. Fixed-length text and the other kinds keep the size from the
        // field list.
        b.sizes[f] = fields[f].kind == FieldKind::String && column.sqlType == SQL_VARYING ? int(column.length)
                                                                                         : fields[f].size;
    }
    return b;
}
