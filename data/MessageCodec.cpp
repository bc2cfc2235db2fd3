/*
 * Converts between the flat message buffers of the Firebird client and the program's values.
 * columns() copies a message's description into plain records, whose offsets readRow() uses to
 * pick each value out of a row. The other way, writeParams() first tries the statement's own
 * description through writeIntoDescribed() and otherwise builds one that follows the types of the
 * values given. Blobs travel apart from the message, which holds only their ids, so reading or
 * writing one goes back to the attachment within the codec's transaction.
 */
#include "data/MessageCodec.h"

#include <cmath>
#include <cstring>

using namespace Firebird;

namespace {

// Blobs are moved in pieces of this many bytes; Firebird's limit for one segment is just under 64
// KB.
constexpr unsigned BlobSegment = 32 * 1024;

// The most bytes one character can take, by the character set id in the low byte; the bits above
// it hold the collation. Any set not listed counts as one byte, so readText() does not shorten its
// text.
unsigned bytesPerCharacter(unsigned charSet)
{
    switch (charSet & 0xFF) {
    case 3: return 3;
    case 4: return 4;
    default: return 1;
    }
}

// A scaled integer as the exact decimal it stands for; a positive scale (rare: hundreds) as the
// whole number, or as the nearest double when that overflows.
Value scaled(qint64 v, int scale)
{
    // Firebird counts decimals downwards, Decimal upwards: 12345 with scale -2 becomes 12345 units
    // with 2 decimals, 123.45.
    if (scale < 0)
        return Decimal{v, -scale};
    qint64 whole = v;
    // One factor of ten per step: 7 with scale 2 becomes 700. An overflowing step leaves a wrapped
    // product in whole, so the double is worked out from the untouched v.
    for (int i = 0; i < scale; ++i)
        if (__builtin_mul_overflow(whole, qint64(10), &whole))
            return double(v) * std::pow(10.0, scale);
    return Decimal{whole, 0};
}

// Copies the bytes instead of casting the pointer, as a buffer of unsigned char holds no T object
// to point at. T must be trivially copyable, here and in writeAs().
template <class T>
T readAs(const unsigned char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void writeAs(unsigned char *p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

} // namespace


// The result runs parallel to cols. Each name marks at most one column, the first of that name
// from firstColumn on: with columns A, B, A and firstColumn 1, the name A marks the third. A name
// that is not found marks nothing.
std::vector<bool> BlobContent::readOf(const std::vector<ColumnInfo> &cols) const
{
    std::vector<bool> read(cols.size(), false);
    for (size_t i = 0; i < cols.size(); ++i)
        read[i] = all && cols[i].sqlType == SQL_BLOB;
    if (all)
        return read;
    for (const QString &name : columns) {
        for (size_t i = size_t(std::max(0, firstColumn)); i < cols.size(); ++i) {
            if (cols[i].name == name) {
                // The search ends at the first match even when it is no blob; the flag then stays
                // false.
                read[i] = cols[i].sqlType == SQL_BLOB;
                break;
            }
        }
    }
    return read;
}

std::vector<ColumnInfo> MessageCodec::columns(const fb::Client &client, IMessageMetadata *meta)
{
    fb::Status st(client);
    const unsigned count = meta->getCount(&st);
    std::vector<ColumnInfo> out(count);
    for (unsigned i = 0; i < count; ++i) {
        ColumnInfo &c = out[i];
        c.name = QString::fromUtf8(meta->getAlias(&st, i));
        // The lowest bit of a Firebird type only says that the column may be null (449 is a
        // nullable VARCHAR, 448). It is cleared so that the type compares equal to the SQL_
        // constants.
        c.sqlType = meta->getType(&st, i) & ~1u;
        c.subType = meta->getSubType(&st, i);
        c.scale = meta->getScale(&st, i);
        c.length = meta->getLength(&st, i);
        c.charSet = meta->getCharSet(&st, i);
        c.offset = meta->getOffset(&st, i);
        c.nullOffset = meta->getNullOffset(&st, i);
    }
    return out;
}

Row MessageCodec::readRow(const std::vector<ColumnInfo> &cols, const unsigned char *buffer,
                          const std::vector<bool> &contentRead) const
{
    Row row(cols.size());
    for (unsigned i = 0; i < cols.size(); ++i) {
        // A nonzero flag means null: the value's bytes are then meaningless, and the entry keeps
        // its default Value.
        if (readAs<short>(buffer + cols[i].nullOffset) != 0)
            continue;
        // contentRead may be shorter than the columns; a blob beyond its end comes unread.
        row[i] = readValue(cols[i], buffer + cols[i].offset, i < contentRead.size() && contentRead[i]);
    }
    return row;
}

Value MessageCodec::readValue(const ColumnInfo &c, const unsigned char *p, bool contentRead) const
{
    switch (c.sqlType) {
    case SQL_TEXT:
        return readText(c, reinterpret_cast<const char *>(p), c.length);
    // A VARCHAR starts with its length in bytes, two bytes long, and the text follows it.
    case SQL_VARYING:
        return readText(c, reinterpret_cast<const char *>(p + 2), readAs<unsigned short>(p));
    // Integers without a scale stay integers, SMALLINT widened to 32 bits; those with one go
    // through scaled().
    case SQL_SHORT:
        return c.scale ? Value(scaled(readAs<qint16>(p), c.scale)) : Value(qint32(readAs<qint16>(p)));
    case SQL_LONG:
        return c.scale ? Value(scaled(readAs<qint32>(p), c.scale)) : Value(readAs<qint32>(p));
    case SQL_INT64:
        return c.scale ? Value(scaled(readAs<qint64>(p), c.scale)) : Value(readAs<qint64>(p));
    case SQL_FLOAT: {
        // The decimal the column was given: its shortest text as a float (1.005, not the
        // 1.00499999523 its widening to double would read).
        const float f = readAs<float>(p);
        if (const std::optional<Decimal> exact = Decimal::fromShortest(f))
            return *exact;
        return double(f);
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return readAs<double>(p);
    case SQL_TYPE_DATE:
        return decodeDate(readAs<ISC_DATE>(p));
    case SQL_TYPE_TIME:
        return decodeTime(readAs<ISC_TIME>(p));
    case SQL_TIMESTAMP: {
        const auto ts = readAs<ISC_TIMESTAMP>(p);
        return QDateTime(decodeDate(ts.timestamp_date), decodeTime(ts.timestamp_time));
    }
    case SQL_BOOLEAN:
        return qint32(*p ? 1 : 0);
    case SQL_BLOB: {
        const auto id = readAs<ISC_QUAD>(p);
        // The id alone is handed on, in its two halves, which spares opening the blob.
        if (!contentRead)
            return UnreadBlob{quint32(id.gds_quad_high), quint32(id.gds_quad_low)};
        return readBlob(c, id);
    }
    default:
        return {};
    }
}

// An empty result means that the general way in writeParams() must be taken: a value is null or no
// text, a parameter is no VARCHAR, or a text is too long. The caller must have checked that cols
// and params are equally many, as both are indexed together.
std::vector<unsigned char> MessageCodec::writeIntoDescribed(IMessageMetadata *described, const std::vector<ColumnInfo> &cols,
                                                            const std::vector<Value> &params) const
{
    // Only text that fits the VARCHAR the statement declares for it: then the statement's own
    // description serves and none is built for each run (a lookup's one barcode, say).
    std::vector<QByteArray> texts(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        const auto *s = std::get_if<QString>(&params[i]);
        if (!s || cols[i].sqlType != SQL_VARYING)
            return {};
        texts[i] = m_texts.encode(cols[i].charSet, *s);
        // Both sides count bytes after encoding, not characters: an é in UTF-8 uses up two.
        if (unsigned(texts[i].size()) > cols[i].length)
            return {};
    }
    fb::Status st(m_client);
    std::vector<unsigned char> buffer(described->getMessageLength(&st));
    for (size_t i = 0; i < params.size(); ++i) {
        writeAs<short>(buffer.data() + cols[i].nullOffset, 0);
        writeAs<unsigned short>(buffer.data() + cols[i].offset, (unsigned short)texts[i].size());
        std::memcpy(buffer.data() + cols[i].offset + 2, texts[i].constData(), size_t(texts[i].size()));
    }
    return buffer;
}

// Blob parameters are stored while the message is built, so the statement must run in this codec's
// transaction for their ids to hold.
std::vector<unsigned char> MessageCodec::writeParams(IMessageMetadata *described, const std::vector<Value> &params,
                                                     fb::Ref<IMessageMetadata> &built) const
{
    fb::Status st(m_client);
    const std::vector<ColumnInfo> cols = columns(m_client, described);
    if (cols.size() != params.size())
        throw Error(QStringLiteral("Statement takes %1 parameters, %2 given").arg(cols.size()).arg(params.size()));
    if (std::vector<unsigned char> message = writeIntoDescribed(described, cols, params); !message.empty()) {
        // The description belongs to the caller; the added reference is the one that built gives
        // back later.
        described->addRef();
        built = fb::Ref<IMessageMetadata>(described);
        return message;
    }
    // The builder starts from the statement's description, so a null, which matches no branch
    // below, keeps the declared type.
    fb::Ref<IMetadataBuilder> builder(described->getBuilder(&st));
    std::vector<QByteArray> texts(params.size());
    for (unsigned i = 0; i < params.size(); ++i) {
        const Value &v = params[i];
        const ColumnInfo &c = cols[i];
        if (const auto *s = std::get_if<QString>(&v)) {
            // Text for a number or a date goes as a VARCHAR without a character set, and the
            // server converts it.
            const bool textParam = c.sqlType == SQL_TEXT || c.sqlType == SQL_VARYING || c.sqlType == SQL_BLOB;
            const unsigned cs = textParam ? c.charSet : CharacterSets::None;
            texts[i] = m_texts.encode(cs, *s);
            if (c.sqlType != SQL_BLOB) {
                builder->setType(&st, i, SQL_VARYING);
                // An empty text is still declared one byte long; its length prefix in the message
                // says 0.
                builder->setLength(&st, i, std::max<unsigned>(1, unsigned(texts[i].size())));
                builder->setCharSet(&st, i, cs);
            }
        } else if (std::holds_alternative<qint32>(v)) {
            builder->setType(&st, i, SQL_LONG);
            // The column's own scale must go: a 5 sent to a NUMERIC(9,2) with scale -2 left in
            // place would mean 0.05.
            builder->setScale(&st, i, 0);
        } else if (std::holds_alternative<qint64>(v)) {
            builder->setType(&st, i, SQL_INT64);
            builder->setScale(&st, i, 0);
        } else if (std::holds_alternative<double>(v)) {
            builder->setType(&st, i, SQL_DOUBLE);
        } else if (const auto *d = std::get_if<Decimal>(&v)) {
            builder->setType(&st, i, SQL_INT64);
            // The reverse of scaled(): 12345 units with 2 decimals go out with scale -2.
            builder->setScale(&st, i, -d->scale);
        } else if (std::holds_alternative<QDate>(v)) {
            builder->setType(&st, i, SQL_TYPE_DATE);
        } else if (std::holds_alternative<QTime>(v)) {
            builder->setType(&st, i, SQL_TYPE_TIME);
        } else if (std::holds_alternative<QDateTime>(v)) {
            builder->setType(&st, i, SQL_TIMESTAMP);
        } else if (const auto *b = std::get_if<QByteArray>(&v); b && c.sqlType != SQL_BLOB) {
            // Bytes go as fixed-length OCTETS, which the server stores without converting
            // characters.
            builder->setType(&st, i, SQL_TEXT);
            builder->setLength(&st, i, std::max<unsigned>(1, unsigned(b->size())));
            builder->setCharSet(&st, i, CharacterSets::Octets);
        }
    }
    built = fb::Ref<IMessageMetadata>(builder->getMetadata(&st));

    // Changed types and lengths move the fields, so from here offsets come from built, not from
    // cols.
    std::vector<unsigned char> buffer(built->getMessageLength(&st));
    for (unsigned i = 0; i < params.size(); ++i) {
        unsigned char *p = buffer.data() + built->getOffset(&st, i);
        unsigned char *nullFlag = buffer.data() + built->getNullOffset(&st, i);
        const unsigned type = built->getType(&st, i) & ~1u;
        const Value &v = params[i];
        // Firebird takes -1 for null and 0 for a value that is present.
        writeAs<short>(nullFlag, isNull(v) ? -1 : 0);
        if (isNull(v))
            continue;
        // Only text or bytes can arrive here, since a number or date has replaced the blob type
        // above.
        if (type == SQL_BLOB) {
            const QByteArray bytes = std::holds_alternative<QString>(v) ? texts[i] : std::get<QByteArray>(v);
            writeAs<ISC_QUAD>(p, writeBlob(bytes));
        } else if (type == SQL_VARYING) {
            writeAs<unsigned short>(p, (unsigned short)texts[i].size());
            std::memcpy(p + 2, texts[i].constData(), texts[i].size());
        } else if (type == SQL_TEXT) {
            const QByteArray &b = std::get<QByteArray>(v);
            std::memcpy(p, b.constData(), b.size());
        } else if (const auto *n32 = std::get_if<qint32>(&v)) {
            writeAs<qint32>(p, *n32);
        } else if (const auto *n64 = std::get_if<qint64>(&v)) {
            writeAs<qint64>(p, *n64);
        } else if (const auto *real = std::get_if<double>(&v)) {
            writeAs<double>(p, *real);
        } else if (const auto *d = std::get_if<Decimal>(&v)) {
            writeAs<qint64>(p, d->units);
        } else if (const auto *date = std::get_if<QDate>(&v)) {
            writeAs<ISC_DATE>(p, encodeDate(*date));
        } else if (const auto *t = std::get_if<QTime>(&v)) {
            writeAs<ISC_TIME>(p, encodeTime(*t));
        } else if (const auto *dt = std::get_if<QDateTime>(&v)) {
            writeAs<ISC_TIMESTAMP>(p, ISC_TIMESTAMP{encodeDate(dt->date()), encodeTime(dt->time())});
        }
    }
    return buffer;
}

Value MessageCodec::readText(const ColumnInfo &c, const char *data, qsizetype size) const
{
    if ((c.charSet & 0xFF) == CharacterSets::Octets)
        return QByteArray(data, size);
    QString s = m_texts.decode(c.charSet, data, size);
    // Fixed-length text in a multi-byte set is padded to its byte length: keep its characters.
    const unsigned perChar = bytesPerCharacter(c.charSet);
    // A CHAR(5) in UTF-8 is 20 bytes long, so "AB" arrives with 18 spaces. 20 / 4 cuts it to 5
    // characters, the column's own padding included.
    if (c.sqlType == SQL_TEXT && perChar > 1 && s.size() > qsizetype(c.length / perChar))
        s.truncate(c.length / perChar);
    return s;
}

Value MessageCodec::readBlob(const ColumnInfo &c, ISC_QUAD id) const
{
    fb::Status st(m_client);
    fb::Ref<IBlob> blob(m_attachment->openBlob(&st, m_transaction, &id, 0, nullptr));
    QByteArray bytes;
    char segment[BlobSegment];
    for (;;) {
        unsigned got = 0;
        const int r = blob->getSegment(&st, sizeof segment, segment, &got);
        // RESULT_SEGMENT means that the buffer was full before the stored segment ended: the bytes
        // count, and the next call brings the rest.
        if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
            bytes.append(segment, got);
        else
            break;
    }
    blob->close(&st);
    // A successful close() has already released the interface, so the reference must not release
    // it again.
    blob.forget();
    // Subtype 1 is text; other blobs stay bytes.
    if (c.subType == 1)
        return m_texts.decode(c.charSet, bytes.constData(), bytes.size());
    return bytes;
}

ISC_QUAD MessageCodec::writeBlob(const QByteArray &bytes) const
{
    fb::Status st(m_client);
    ISC_QUAD id{};
    fb::Ref<IBlob> blob(m_attachment->createBlob(&st, m_transaction, &id, 0, nullptr));
    // 70000 bytes go as 32768, 32768 and 4464. Empty content writes no segment but still gets a
    // blob, which keeps it distinct from null.
    for (qsizetype at = 0; at < bytes.size(); at += BlobSegment) {
        const unsigned n = unsigned(std::min<qsizetype>(BlobSegment, bytes.size() - at));
        blob->putSegment(&st, n, bytes.constData() + at);
    }
    blob->close(&st);
    blob.forget();
    return id;
}

QDate MessageCodec::decodeDate(ISC_DATE d) const
{
    unsigned y, m, day;
    m_client.util()->decodeDate(d, &y, &m, &day);
    return QDate(int(y), int(m), int(day));
}
QTime MessageCodec::decodeTime(ISC_TIME t) const
{
    unsigned h, m, s, f;
    m_client.util()->decodeTime(t, &h, &m, &s, &f);
    // Firebird counts ten-thousandths of a second: 1234 becomes 123 ms, and the last digit is
    // dropped.
    return QTime(int(h), int(m), int(s), int(f / 10));
}
ISC_DATE MessageCodec::encodeDate(const QDate &d) const
{
    return m_client.util()->encodeDate(unsigned(d.year()), unsigned(d.month()), unsigned(d.day()));
}
ISC_TIME MessageCodec::encodeTime(const QTime &t) const
{
    // Milliseconds back to ten-thousandths: 123 becomes 1230.
    return m_client.util()->encodeTime(unsigned(t.hour()), unsigned(t.minute()), unsigned(t.second()),
                                       unsigned(t.msec() * 10));
}
