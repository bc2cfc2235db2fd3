/*
 * Runs statements with named parameters, binds the result columns to a fixed field list and serves
 * the current row's values converted to the type asked for. Query turns :NAME into ?, sends the
 * positional values through the connection's read and gives the rows to takeResult, which puts
 * them in field order and emits dataChanged. A Field holds no value, just a data set and an index,
 * so it reads through currentValue whatever row is current then. Statement, parameters and
 * wantContent must be set before open().
 */
#include "data/DataSet.h"

#include "base/Error.h"
#include "data/UniConnection.h"

namespace {

const Value &nullValue()
{
    static const Value none;
    return none;
}

[[noreturn]] void throwNotRead(const Field &field, const QString &dataSetName)
{
    throw Error(dataSetName + QStringLiteral(": the content of field '%1' was not read").arg(field.fieldName()));
}

} // namespace

bool readsAsTrue(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    return c == u'T' || c == u't' || c == u'Y' || c == u'y';
}

QString Field::fieldName() const
{
    return QString::fromLatin1(m_dataSet->fieldDef(m_index).column);
}

QString Field::objectName() const
{
    return m_dataSet->name() + fieldName();
}

FieldKind Field::kind() const
{
    return m_dataSet->fieldDef(m_index).kind;
}

int Field::size() const
{
    return m_dataSet->boundSize(m_index);
}

// The reference points into the data set's rows; close() and takeResult replace them, so copy the
// value to keep it past either.
const Value &Field::value() const
{
    return m_dataSet->currentValue(m_index);
}

bool Field::isNull() const
{
    return ::isNull(value());
}

double Field::asFloat() const
{
    const Value &v = value();
    if (const auto *d = std::get_if<double>(&v))
        return *d;
    if (const auto *exact = std::get_if<Decimal>(&v))
        return exact->toDouble();
    if (const auto *i = std::get_if<qint32>(&v))
        return *i;
    if (const auto *l = std::get_if<qint64>(&v))
        return double(*l);
    if (const auto *s = std::get_if<QString>(&v))
        return s->toDouble();
    return 0.0;
}

Decimal Field::asDecimal() const
{
    const Value &v = value();
    if (const auto *exact = std::get_if<Decimal>(&v))
        return *exact;
    if (const auto *i = std::get_if<qint32>(&v))
        return {*i, 0};
    if (const auto *l = std::get_if<qint64>(&v))
        return {*l, 0};
    if (const auto *d = std::get_if<double>(&v))
        return Decimal::fromShortest(*d).value_or(Decimal{});
    if (const auto *s = std::get_if<QString>(&v))
        return Decimal::parse(QStringView(*s).trimmed()).value_or(Decimal{});
    return {};
}

// Fractions are cut toward zero: 2.75 gives 2 and -2.75 gives -2. Text has no branch here, unlike
// in asFloat, so "12" gives 0.
qint32 Field::asInteger() const
{
    const Value &v = value();
    if (const auto *exact = std::get_if<Decimal>(&v))
        return qint32(exact->toDouble());
    if (const auto *i = std::get_if<qint32>(&v))
        return *i;
    if (const auto *l = std::get_if<qint64>(&v))
        return qint32(*l);
    if (const auto *d = std::get_if<double>(&v))
        return qint32(*d);
    return 0;
}

QString Field::asString() const
{
    const Value &v = value();
    if (const auto *s = std::get_if<QString>(&v))
        return *s;
    if (const auto *i = std::get_if<qint32>(&v))
        return QString::number(*i);
    if (const auto *l = std::get_if<qint64>(&v))
        return QString::number(*l);
    if (const auto *d = std::get_if<double>(&v))
        return QString::number(*d);
    if (const auto *exact = std::get_if<Decimal>(&v))
        return exact->toString();
    if (const auto *b = std::get_if<QByteArray>(&v))
        return QString::fromLatin1(*b);
    if (const auto *date = std::get_if<QDate>(&v))
        return date->toString(Qt::ISODate);
    // Returning the empty text here would make an unread blob look like a NULL one.
    if (std::holds_alternative<UnreadBlob>(v))
        throwNotRead(*this, m_dataSet->name());
    return {};
}

bool Field::asBoolean() const
{
    return readsAsTrue(asString());
}

QByteArray Field::asBytes() const
{
    const Value &v = value();
    if (const auto *b = std::get_if<QByteArray>(&v))
        return *b;
    if (const auto *s = std::get_if<QString>(&v))
        return s->toUtf8();
    if (std::holds_alternative<UnreadBlob>(v))
        throwNotRead(*this, m_dataSet->name());
    return {};
}

// m_sizes starts with the declared sizes, while m_charSets stays empty until a first takeResult
// succeeds: boundCharSet must not be asked before that.
DataSet::DataSet(const QString &name, UniConnection &connection, std::span<const FieldDef> fields, QObject *parent)
    : QObject(parent), m_connection(&connection), m_fields(fields.begin(), fields.end()), m_sizes(fields.size(), 0)
{
    setObjectName(name);
    for (size_t i = 0; i < m_fields.size(); ++i)
        m_sizes[i] = m_fields[i].size;
}

int DataSet::indexOf(const QString &column) const
{
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (column == QLatin1String(m_fields[i].column))
            return int(i);
    return -1;
}

// The Field points back at this data set, so it must not outlive it; it follows the current row
// and stays usable after a reopening.
Field DataSet::fieldByName(const QString &column) const
{
    const int index = indexOf(column);
    if (index < 0)
        throw Error(name() + QStringLiteral(": Field '%1' not found").arg(column));
    return field(index);
}

void DataSet::wantContent(const QString &column)
{
    if (!m_contentWanted.contains(column))
        m_contentWanted << column;
}

bool DataSet::contentWanted(int index) const
{
    return m_contentWanted.contains(QLatin1String(fieldDef(index).column));
}

BlobContent DataSet::blobContent(int firstColumn) const
{
    return BlobContent::of(m_contentWanted, firstColumn);
}

const Value &DataSet::currentValue(int index) const
{
    if (!hasCurrentRow())
        return nullValue();
    return m_rows[size_t(m_current)][size_t(index)];
}

// The members are reset before the signal, so a slot it calls already sees a closed data set.
// Closing a closed one emits nothing.
void DataSet::close()
{
    const bool wasActive = m_active;
    m_active = false;
    m_rows.clear();
    m_current = -1;
    if (wasActive)
        emit dataChanged();
}

// Keeps at most four bindings, dropping the one made first, however recently it was used. Bindings
// with problems are kept too, so the caller checks ok(). The returned reference lasts until the
// next miss, which may shift or reallocate m_bindings.
const Binding &DataSet::bindingFor(const ResultData &result, int firstColumn) const
{
    const auto first = result.columns.begin() + firstColumn;
    auto known = std::find_if(m_bindings.begin(), m_bindings.end(), [&](const auto &b) {
        return std::equal(b.first.begin(), b.first.end(), first, result.columns.end());
    });
    if (known == m_bindings.end()) {
        if (m_bindings.size() >= 4)
            m_bindings.erase(m_bindings.begin());
        std::vector<ColumnInfo> columns(first, result.columns.end());
        Binding made = bindFields(name(), m_fields, columns);
        m_bindings.emplace_back(std::move(columns), std::move(made));
        known = m_bindings.end() - 1;
    }
    return known->second;
}

Row DataSet::inFieldOrder(const Binding &binding, const Row &row, int firstColumn) const
{
    // columnOf counts from firstColumn: with columnOf[f] = 2 and firstColumn = 3 the value is
    // taken from row[5].
    Row values(m_fields.size());
    for (size_t f = 0; f < m_fields.size(); ++f)
        values[f] = row[size_t(binding.columnOf[f] + firstColumn)];
    return values;
}

void DataSet::takeResult(const ResultData &result, int firstColumn)
{
    const Binding &binding = bindingFor(result, firstColumn);
    // The check comes before any row or size is replaced; the open methods have called close() by
    // then, so a failure leaves the data set closed.
    if (!binding.ok())
        throw Error(binding.problems.front());
    m_sizes = binding.sizes;
    m_charSets.assign(m_fields.size(), 0);
    for (size_t f = 0; f < m_fields.size(); ++f)
        m_charSets[f] = result.columns[size_t(binding.columnOf[f] + firstColumn)].charSet;
    m_rows.clear();
    m_rows.reserve(result.rows.size());
    for (const Row &row : result.rows)
        m_rows.push_back(inFieldOrder(binding, row, firstColumn));
    m_active = true;
    m_current = m_rows.empty() ? -1 : 0;
    emit dataChanged();
}

// Names are compared in upper case: "A = :id AND B = :x AND C = :ID" becomes "A = ? AND B = ? AND
// C = ?" with names ID and X and markers 0, 1, 0.
ParsedStatement parseNamedParameters(const QString &sql)
{
    ParsedStatement parsed;
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        // Inside quotes a colon is plain text. A doubled quote closes and at once reopens the
        // literal, so 'it''s :x' is copied whole.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u':' && i + 1 < sql.size() && (sql.at(i + 1).isLetter() || sql.at(i + 1) == u'_')) {
            qsizetype end = i + 1;
            while (end < sql.size() && (sql.at(end).isLetterOrNumber() || sql.at(end) == u'_' || sql.at(end) == u'$'))
                ++end;
            const QString name = sql.mid(i + 1, end - i - 1).toUpper();
            qsizetype index = parsed.names.indexOf(name);
            if (index < 0) {
                index = parsed.names.size();
                parsed.names << name;
            }
            parsed.markers.push_back(int(index));
            parsed.sql += u'?';
            // end is the first character after the name; one less, because the loop's ++i then
            // lands on it.
            i = end - 1;
            continue;
        }
        parsed.sql += c;
    }
    return parsed;
}

const ParsedStatement &Query::parsedOf(const QString &sql)
{
    for (const auto &[text, parsed] : m_parsedKept)
        if (text == sql)
            return parsed;
    if (m_parsedKept.size() >= 4)
        m_parsedKept.erase(m_parsedKept.begin());
    return m_parsedKept.emplace_back(sql, parseNamedParameters(sql)).second;
}

// Parameter values stay: they are held by index, so old ones apply to the new statement until set
// again.
void Query::setSQL(const QString &sql)
{
    close();
    m_sql = sql;
    m_parsed = parseNamedParameters(sql);
}

void Query::setParam(int index, const Value &value)
{
    if (m_params.size() <= size_t(index))
        m_params.resize(size_t(index) + 1);
    m_params[size_t(index)] = value;
}

std::vector<Value> Query::positionalParams(const ParsedStatement &parsed) const
{
    std::vector<Value> positional;
    for (int name : parsed.markers)
        positional.push_back(size_t(name) < m_params.size() ? m_params[size_t(name)] : Value());
    return positional;
}

size_t Query::openFirstWithRows(const QStringList &statements)
{
    const Value first = m_params.empty() ? Value() : m_params.front();
    return openFirstWithRows(statements, std::vector<Value>(size_t(statements.size()), first));
}

// There must be at least one statement, as the loop in the read uses runs[0] before testing for
// the end, and firstParameters must be at least as long as statements, or at() throws.
size_t Query::openFirstWithRows(const QStringList &statements, const std::vector<Value> &firstParameters)
{
    close();
    std::vector<std::pair<QString, std::vector<Value>>> runs;
    std::vector<ParsedStatement> parsed;
    const std::vector<Value> kept = m_params;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        setParam(0, firstParameters.at(size_t(i)));
        parsed.push_back(parsedOf(statements.at(i)));
        runs.emplace_back(parsed.back().sql, positionalParams(parsed.back()));
    }
    // setParam(0) above was a loan to build the runs; the query's own values are back before the
    // read, which may throw.
    m_params = kept;
    // The lambda owns copies of what it needs, so it reads no member of the query while it runs.
    const auto [which, result] = connection().read([runs, limit = m_rowLimit, blobs = blobContent()](const Attachment &a) {
        for (size_t i = 0;; ++i) {
            ResultData rows = a.query(runs[i].first, runs[i].second, limit, blobs);
            if (!rows.rows.empty() || i + 1 == runs.size())
                return std::make_pair(i, std::move(rows));
        }
    });
    // From here the query holds the chosen statement and its first parameter, so a later open()
    // repeats that one alone. A read that throws leaves the old ones.
    m_sql = statements.at(qsizetype(which));
    m_parsed = parsed[which];
    setParam(0, firstParameters.at(which));
    takeResult(result);
    return which;
}

void Query::open()
{
    // Closing first means a failed read leaves no old rows behind; reopening an active query
    // therefore emits dataChanged twice.
    close();
    const ResultData result = connection().read(
        [sql = m_parsed.sql, positional = positionalParams(m_parsed), limit = m_rowLimit,
         blobs = blobContent()](const Attachment &a) { return a.query(sql, positional, limit, blobs); });
    takeResult(result);
}
