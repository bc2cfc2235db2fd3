/*
 * Compares a fixed list of wanted indexes with those active in the database and returns the ones
 * not found, which can then write their own CREATE INDEX statements. Expressions are matched as
 * text, so missing() brings both sides to one form with normalised() first. It reads the system
 * tables and changes nothing.
 */
#include "app/IndexAdvice.h"

#include "data/Attachment.h"

namespace indexadvice {

namespace {

// An expression as the engine keeps its source, reduced to what decides its meaning.
QString normalised(QString expression)
{
    // Case, blanks and outer brackets go, so " (Upper( code_barre ))" and "(UPPER(CODE_BARRE))"
    // both become "UPPER(CODE_BARRE)".
    expression = expression.toUpper();
    expression.remove(u' ');
    expression.remove(u'\t');
    expression.remove(u'\r');
    expression.remove(u'\n');
    while (expression.startsWith(u'(') && expression.endsWith(u')'))
        expression = expression.mid(1, expression.size() - 2);
    return expression;
}

// A value that is neither text nor bytes gives an empty string, which missing() takes as no
// expression.
QString textOf(const Value &value)
{
    if (const auto *s = std::get_if<QString>(&value))
        return s->trimmed();
    if (const auto *b = std::get_if<QByteArray>(&value))
        return QString::fromUtf8(*b).trimmed();
    return {};
}

} // namespace

QString Index::statement() const
{
    return QStringLiteral("CREATE INDEX %1 ON %2 %3;").arg(name, table, definition);
}

const std::vector<Index> &useful()
{
    static const std::vector<Index> indexes = {
        {QStringLiteral("QV_LOTS_UPPER_CODE_BARRE"), QStringLiteral("ARTICL_LOTS"),
         QStringLiteral("COMPUTED BY (UPPER(CODE_BARRE))")},
        {QStringLiteral("QV_LOTS_UPPER_CODE_FARDO"), QStringLiteral("ARTICL_LOTS"),
         QStringLiteral("COMPUTED BY (UPPER(CODE_BARE_FARDO))")},
        {QStringLiteral("QV_MULITE_UPPER_CODE_BARRE"), QStringLiteral("MULITE_CODE_BARRE"),
         QStringLiteral("COMPUTED BY (UPPER(CODE_BARRE))")},
        {QStringLiteral("QV_LOTS_CLE_LOTS_AUTO"), QStringLiteral("ARTICL_LOTS"), QStringLiteral("(CLE_LOTS_AUTO)")},
    };
    return indexes;
}

std::vector<Index> missing(const Attachment &attachment)
{
    // Active indexes of the two tables: their expression, or their first column.
    const ResultData present = attachment.query(QStringLiteral(
        "select trim(I.RDB$RELATION_NAME), I.RDB$EXPRESSION_SOURCE,"
        " (select first 1 trim(S.RDB$FIELD_NAME) from RDB$INDEX_SEGMENTS S where S.RDB$INDEX_NAME = I.RDB$INDEX_NAME"
        "  order by S.RDB$FIELD_POSITION)"
        " from RDB$INDICES I where I.RDB$RELATION_NAME in ('ARTICL_LOTS', 'MULITE_CODE_BARRE')"
        " and coalesce(I.RDB$INDEX_INACTIVE, 0) = 0"));
    std::vector<Index> lacking;
    for (const Index &wanted : useful()) {
        const bool computed = wanted.definition.startsWith(QLatin1String("COMPUTED BY"));
        // For a plain index only the brackets go: "(CLE_LOTS_AUTO)" becomes "CLE_LOTS_AUTO", the
        // form in which the query returns a column's name.
        const QString key = normalised(computed ? wanted.definition.mid(int(qstrlen("COMPUTED BY"))) : wanted.definition);
        bool found = false;
        for (const Row &row : present.rows) {
            if (textOf(row[0]) != wanted.table)
                continue;
            const QString expression = textOf(row[1]);
            // A plain index must have no expression, and only its first column is compared, so a
            // wider index that starts with CLE_LOTS_AUTO also counts.
            if (computed ? normalised(expression) == key : (expression.isEmpty() && textOf(row[2]) == key))
                found = true;
        }
        if (!found)
            lacking.push_back(wanted);
    }
    return lacking;
}

} // namespace indexadvice
