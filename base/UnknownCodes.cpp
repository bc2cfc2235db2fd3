#include "base/UnknownCodes.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

namespace {

constexpr const char *Header = "code,times_scanned,first_seen,last_seen";

QByteArray field(const QString &text)
{
    QString value = text;
    if (!value.isEmpty() && std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        // A code of digits stays text in a spreadsheet, its leading zeros and every digit past the
        // 15th kept: a tab before it makes it no number (and no formula, whatever the separator).
        value.prepend(u'\t');
    } else if (!value.isEmpty() && QStringLiteral("=+-@\t\r").contains(value.front())) {
        // A spreadsheet opening the file must not run a scanned "=..." as a formula.
        value.prepend(u'\'');
    }
    // Quoted where a spreadsheet would split it, by either separator it opens the file with.
    if (value.contains(u',') || value.contains(u';') || value.contains(u'"') || value.contains(u'\n') || value.contains(u'\r'))
        return '"' + value.replace(QStringLiteral("\""), QStringLiteral("\"\"")).toUtf8() + '"';
    return value.toUtf8();
}

// The code a field holds, as field() wrote it.
QString codeOf(const QString &stored)
{
    QString code = stored;
    if (code.size() > 1 && code.front() == u'\t' && std::all_of(code.cbegin() + 1, code.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return code.mid(1);
    if (code.startsWith(u'\'') && code.size() > 1 && QStringLiteral("=+-@\t\r").contains(code.at(1)))
        code.remove(0, 1);
    return code;
}

// The file starts with a byte order mark: a spreadsheet then reads it as UTF-8 (Arabic included).
constexpr const char *ByteOrderMark = "\xEF\xBB\xBF";

// One CSV record's fields (quotes as RFC 4180 has them); the line holds no line break.
QStringList fields(const QString &line)
{
    QStringList out;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < line.size() && line.at(i + 1) == u'"') {
                current += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            out << current;
            current.clear();
        } else {
            current += c;
        }
    }
    out << current;
    return out;
}

QString stamp(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODate);
}

} // namespace

UnknownCodes::UnknownCodes(QString filePath, int kept) : m_path(std::move(filePath)), m_kept(std::max(1, kept))
{
    if (m_path.isEmpty())
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray text = file.readAll();
    if (text.startsWith(ByteOrderMark))
        text.remove(0, 3);
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line == QLatin1String(Header))
            continue;
        const QStringList f = fields(line);
        if (f.size() != 4)
            continue;
        const QString code = codeOf(f.at(0));
        bool ok = false;
        const qint64 times = f.at(1).toLongLong(&ok);
        const QDateTime first = QDateTime::fromString(f.at(2), Qt::ISODate);
        const QDateTime last = QDateTime::fromString(f.at(3), Qt::ISODate);
        if (code.isEmpty() || !ok || times < 1 || !first.isValid() || !last.isValid())
            continue;
        m_codes.insert(code, {times, first, last});
    }
    dropOldest();
    m_changed = false;
}

void UnknownCodes::notRegistered(const QString &code, const QDateTime &when)
{
    if (code.isEmpty())
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    Entry &e = m_codes[code];
    if (e.times++ == 0)
        e.first = when;
    e.last = when;
    m_changed = true;
    dropOldest();
}

void UnknownCodes::found(const QString &code)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_codes.remove(code) > 0)
        m_changed = true;
}

void UnknownCodes::dropOldest()
{
    if (m_codes.size() <= m_kept)
        return;
    // The codes scanned fewest times go first, of those the ones seen longest ago: a burst of
    // junk scanned once each cannot push out the codes customers keep scanning.
    std::vector<std::tuple<qint64, QDateTime, QString>> ranked;
    ranked.reserve(size_t(m_codes.size()));
    for (auto it = m_codes.cbegin(); it != m_codes.cend(); ++it)
        ranked.emplace_back(it.value().times, it.value().last, it.key());
    const auto excess = ranked.size() - size_t(m_kept);
    std::nth_element(ranked.begin(), ranked.begin() + qsizetype(excess), ranked.end());
    for (size_t i = 0; i < excess; ++i)
        m_codes.remove(std::get<2>(ranked[i]));
}

QByteArray UnknownCodes::csvOf(const QHash<QString, Entry> &codes)
{
    std::vector<std::pair<QString, Entry>> rows;
    rows.reserve(size_t(codes.size()));
    for (auto it = codes.cbegin(); it != codes.cend(); ++it)
        rows.emplace_back(it.key(), it.value());
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
        if (a.second.times != b.second.times)
            return a.second.times > b.second.times;
        if (a.second.last != b.second.last)
            return a.second.last > b.second.last;
        return a.first < b.first;
    });
    QByteArray out = QByteArray(ByteOrderMark) + Header + "\r\n";
    for (const auto &[code, e] : rows)
        out += field(code) + ',' + QByteArray::number(e.times) + ',' + stamp(e.first).toUtf8() + ','
            + stamp(e.last).toUtf8() + "\r\n";
    return out;
}

QByteArray UnknownCodes::csv() const
{
    QHash<QString, Entry> codes;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        codes = m_codes; // shared, not copied: the next change under the lock detaches it
    }
    return csvOf(codes);
}

int UnknownCodes::size() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_codes.size());
}

bool UnknownCodes::save()
{
    QHash<QString, Entry> codes;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_changed || m_path.isEmpty())
            return true;
        codes = m_codes;
        m_changed = false;
    }
    const QByteArray text = csvOf(codes);
    // Written beside the file, flushed to the disk, then put in its place.
    QSaveFile file(m_path);
    // For the user alone, as the log beside it.
    const bool opened = file.open(QIODevice::WriteOnly);
    if (opened)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const bool written = opened && file.write(text) == text.size() && file.commit();
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!written)
        m_changed = true;
    return written;
}

bool UnknownCodes::saveIfDue(std::chrono::steady_clock::time_point now, std::chrono::seconds interval)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_changed || (m_savedAt && now - *m_savedAt < interval))
            return true;
        m_savedAt = now;
    }
    return save();
}

namespace unknowncodes {

namespace {

std::unique_ptr<UnknownCodes> &instance()
{
    static std::unique_ptr<UnknownCodes> codes = std::make_unique<UnknownCodes>();
    return codes;
}

} // namespace

UnknownCodes &store()
{
    return *instance();
}

void keepSaving()
{
    static bool started = false;
    if (std::exchange(started, true))
        return;
    // Off the window's thread, whatever the scanning: written within a minute of a change.
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(5));
            store().saveIfDue(std::chrono::steady_clock::now());
        }
    }).detach();
}

void open(const QString &directory)
{
    instance() = std::make_unique<UnknownCodes>(directory.isEmpty() ? QString() : QDir(directory).filePath(QLatin1String(FileName)));
}

} // namespace unknowncodes
