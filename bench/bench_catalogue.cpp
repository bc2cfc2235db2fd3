// Lookups on a supermarket-size catalogue: a 110-column lot table filled as a shop's is (EAN-13
// codes, a tenth of the lots with a bundle code, a fifth with extra barcodes, Arabic names in the
// code page, 1 % blocked, a primary key on CLE_LOTS_AUTO), with and without the indexes that
// `quelvane --advise-indexes` names, on the embedded engine and over a loopback server, through
// the kiosk's own data layer, Qt's QIBASE driver (statements prepared once, every column fetched)
// and the bare client API, side by side in one run.
//
//   bench_catalogue [--sizes 10000,100000] [--million] [--server host/port] [--runs N] [--indexed-only]
//                   [--interleaved] [--photos]
//   bench_catalogue --create PATH [--sizes N | --million] [--photos] [--indexes]   only makes the catalogue,
//                   without the lookups' indexes unless asked
//   bench_catalogue --catalogue PATH --sizes N --server host/port [--runs N] [--label TEXT]
//                   the lookups of a catalogue made so, through the server alone, with the requests
//                   and bytes of each (counted through a relay), labelled with the link they cross
//
// --photos: a fifth of the lots carry a photo of 20 to 60 KB (PHOTO) and a note (FULL_DESIGNATION),
// the others neither; their codes are looked up as a kind of their own.
//
// The login comes from ISC_USER / ISC_PASSWORD; bench/run-catalogue.sh starts a private server.
#include "app/IndexAdvice.h"
#include "app/Startup.h"
#include "data/Attachment.h"
#include "data/ConnectionParameters.h"
#include "data/DataSet.h"
#include "data/FieldLists.h"
#include "data/PosSchema.h"
#include "data/UniConnection.h"
#include "kiosk/BarcodeLookup.h"

#include "bench/ResidentMemory.h"
#ifdef QUELVANE_COUNTING_RELAY
#include "tests/testbed/CountingRelay.h"
#endif

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace Firebird;

namespace {

// ---------------------------------------------------------------- the catalogue

bool s_photos = false;

// The lots with a photo (and a note): a fifth of them, none with a bundle or an extra code.
const QString PhotoLot = QStringLiteral("mod(:i, 5) = 3");

QString valueFor(const FieldDef &field)
{
    const QString name = QString::fromLatin1(field.column);
    // 20 to 60 KB, of bytes that differ from lot to lot.
    if (s_photos && name == QLatin1String("PHOTO"))
        return QStringLiteral("iif(%1, cast(lpad('', 20000 + mod(:i * 7919, 20001), 'P' || :i) as blob sub_type 0)"
                              " || lpad('', mod(:i * 104729, 20001), 'Q' || :i), null)").arg(PhotoLot);
    if (s_photos && name == QLatin1String("FULL_DESIGNATION"))
        return QStringLiteral("iif(%1, 'Note ' || :i, null)").arg(PhotoLot);
    static const std::map<QString, QString> special = {
        {QStringLiteral("CLE_PRODUIT"), QStringLiteral(":i")},
        {QStringLiteral("CLE_LOTS_AUTO"), QStringLiteral(":i")},
        {QStringLiteral("CODE_BARRE"), QStringLiteral("'613' || lpad(:i, 10, '0')")},
        {QStringLiteral("CODE_BARE_FARDO"), QStringLiteral("iif(mod(:i, 10) = 0, '699' || lpad(:i, 10, '0'), null)")},
        {QStringLiteral("DESIGNATION"), QStringLiteral(u"'حليب كامل الدسم ' || :i || ' لتر'")},
        {QStringLiteral("DESIGNATION_AR"), QStringLiteral(u"'مادة رقم ' || :i")},
        {QStringLiteral("PRIX_DETAIL"), QStringLiteral("10 + mod(:i, 900) + 0.5")},
        {QStringLiteral("PRIX_FARDO"), QStringLiteral("60 * (10 + mod(:i, 900))")},
        {QStringLiteral("PRIX_PROMOTION"), QStringLiteral("5 + mod(:i, 900)")},
        {QStringLiteral("PROMOTION"), QStringLiteral("iif(mod(:i, 33) = 0, 'True', 'False')")},
        {QStringLiteral("ETAT_LOTS"), QStringLiteral("iif(mod(:i, 100) = 7, 'Bloque', 'Actif')")},
    };
    if (auto it = special.find(name); it != special.end())
        return it->second;
    switch (field.kind) {
    case FieldKind::Integer: return QStringLiteral("mod(:i, 97)");
    case FieldKind::String: return QStringLiteral("left('V' || :i, %1)").arg(field.size);
    case FieldKind::Float: return QStringLiteral("mod(:i, 1000) * 1.5");
    case FieldKind::Date: return QStringLiteral("current_date - mod(:i, 365)");
    case FieldKind::Memo: return QStringLiteral("'Note ' || :i");
    case FieldKind::Blob: return QStringLiteral("cast('PNG' || :i as blob sub_type 0)");
    }
    return QStringLiteral("null");
}

// Makes the tables, adds the primary key, then has the engine generate the rows itself, so that no
// row travels from the client. Expects a new, empty database.
void fillCatalogue(const Attachment &db, int lots)
{
    // A primary key needs a column declared NOT NULL, so the lot table's statement is changed
    // before it runs.
    for (const QString &ddl : posschema::createAll())
        db.execute(ddl.contains(QLatin1String("TABLE ARTICL_LOTS"))
                       ? QString(ddl).replace(QLatin1String("CLE_LOTS_AUTO INTEGER"), QLatin1String("CLE_LOTS_AUTO INTEGER NOT NULL"))
                       : ddl);
    db.execute(QStringLiteral("alter table ARTICL_LOTS add constraint PK_ARTICL_LOTS primary key (CLE_LOTS_AUTO)"));
    QStringList columns;
    QStringList values;
    // Both lists are filled in one pass, which keeps each column and its value at the same
    // position in the insert.
    for (const FieldDef &f : fieldlists::articleSelComptoir) {
        columns << QString::fromLatin1(f.column);
        values << valueFor(f);
    }
    // A block inserts at most this many lots, the upper bound excluded: 120000 lots take three
    // blocks, from 0, 50000 and 100000, the last ending at 120000.
    constexpr int Chunk = 50000;
    for (int from = 0; from < lots; from += Chunk) {
        // Lots 1, 6, 11 and so on also get a row in MULITE_CODE_BARRE, with a code that starts
        // with 300. The two lists go into the text in a single arg call, so nothing inside the
        // expressions is taken for a placeholder.
        db.execute(QStringLiteral("execute block as declare i integer = %1; begin while (i < %2) do begin "
                                  "insert into ARTICL_LOTS (%3) values (%4); "
                                  "if (mod(i, 5) = 1) then insert into MULITE_CODE_BARRE (CLE_MULITE, CODE_BARRE, "
                                  "CLE_LOTS_AUTO, REMARQUE_CODE) values (:i, '300' || lpad(:i, 10, '0'), :i, 'carton'); "
                                  "i = i + 1; end end")
                       .arg(from)
                       .arg(std::min(lots, from + Chunk))
                       .arg(columns.join(u','), values.join(u',')));
    }
}

// The indexes that `quelvane --advise-indexes` names (the lot key has its primary key).
void addIndexes(const Attachment &db)
{
    for (const indexadvice::Index &index : indexadvice::useful())
        if (index.table != QLatin1String("ARTICL_LOTS") || !index.definition.contains(QLatin1String("CLE_LOTS_AUTO")))
            db.execute(index.statement().chopped(1));
}

// ---------------------------------------------------------------- the codes

enum class Kind { Own, OwnPhoto, Bundle, Extra, Miss };
// The concurrent and memory runs pick from this list with i % 4, so its length has to stay in step
// with them.
const Kind Kinds[] = {Kind::Own, Kind::Bundle, Kind::Extra, Kind::Miss};

std::vector<Kind> kindsMeasured()
{
    if (s_photos)
        return {Kind::Own, Kind::OwnPhoto, Kind::Bundle, Kind::Extra, Kind::Miss};
    return {std::begin(Kinds), std::end(Kinds)};
}

const char *kindName(Kind k)
{
    switch (k) {
    case Kind::Own: return s_photos ? "own, no photo" : "own code";
    case Kind::OwnPhoto: return "own, photo";
    case Kind::Bundle: return "bundle code";
    case Kind::Extra: return "extra barcode";
    case Kind::Miss: return "unknown code";
    }
    return "";
}

QString codeOf(Kind kind, int lots, QRandomGenerator &random)
{
    // Photo lots (i % 5 == 3) only for their own kind, when the catalogue has photos.
    auto fits = [kind](int i) {
        if (i % 100 == 7)
            return false;
        if (!s_photos)
            return true;
        return (kind == Kind::OwnPhoto) == (i % 5 == 3);
    };
    int i = int(random.bounded(lots));
    while (!fits(i))
        i = int(random.bounded(lots));
    auto code = [](const char *prefix, int n) { return QString::fromLatin1(prefix) + QStringLiteral("%1").arg(n, 10, 10, QChar(u'0')); };
    switch (kind) {
    case Kind::Own:
    case Kind::OwnPhoto: return code("613", i);
    case Kind::Bundle: return code("699", i / 10 * 10);
    case Kind::Extra: return code("300", i / 5 * 5 + 1 < lots ? i / 5 * 5 + 1 : 1);
    case Kind::Miss: return code("000", i);
    }
    return {};
}

// ---------------------------------------------------------------- three ways to look a code up

// The kiosk's own path: the lookup query with its field list, statements A then B.
struct OurLayer
{
    explicit OurLayer(const QString &database) : connection(QStringLiteral("UniConnection1"))
    {
        connection.setDatabase(database);
        query = std::make_unique<Query>(QStringLiteral("ARTICLE_SEL_COMPTOIR"), connection, fieldlists::articleSelComptoir);
    }
    bool lookUp(const QString &code) { return lookup::lookUp(*query, code).found; }

    // Declared before the query, so it is destroyed after the query that was made on it.
    UniConnection connection;
    std::unique_ptr<Query> query;
};

// Qt's own driver, both statements prepared once, every column of the first row fetched.
struct QtDriver
{
    QtDriver(const QString &host, int port, const QString &path)
    {
        // Qt keeps connections by name, and a second one under the same name would replace the
        // first. The counter is not atomic: objects are made on one thread, the main one.
        static int serial = 0;
        name = QStringLiteral("bench%1").arg(++serial);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
            // An empty host and port 0 stand for the embedded engine; the port is then left to the
            // driver.
            db.setHostName(host);
            if (port)
                db.setPort(port);
            db.setDatabaseName(path);
            db.setUserName(connectionparameters::current().user);
            db.setPassword(connectionparameters::current().password);
            if (!db.open())
                qFatal("QIBASE: %s", qPrintable(db.lastError().text()));
            a = std::make_unique<QSqlQuery>(db);
            b = std::make_unique<QSqlQuery>(db);
        }
        // Forward-only queries keep no rows for going back, which a lookup does not need. It is
        // set before the statements are prepared and run.
        a->setForwardOnly(true);
        b->setForwardOnly(true);
        // The kiosk's own two statements, with their named parameters turned into positional ones,
        // so both layers ask the engine the same question.
        if (!a->prepare(parseNamedParameters(lookup::StatementA).sql) || !b->prepare(parseNamedParameters(lookup::StatementB).sql))
            qFatal("QIBASE prepare: %s", qPrintable(a->lastError().text()));
    }
    ~QtDriver()
    {
        // The order matters: Qt wants no query or handle left on a connection when it is removed.
        // The handle in the close call is a temporary that is gone before removeDatabase runs.
        a.reset();
        b.reset();
        QSqlDatabase::database(name).close();
        QSqlDatabase::removeDatabase(name);
    }
    static bool firstRow(QSqlQuery &q)
    {
        if (!q.exec())
            qFatal("QIBASE exec: %s", qPrintable(q.lastError().text()));
        const bool found = q.next();
        if (found) {
            // Reading each value makes the driver fetch and convert the whole row, blobs included,
            // as a program that uses the row would.
            const int n = q.record().count();
            for (int i = 0; i < n; ++i)
                (void)q.value(i);
        }
        // Ends the cursor but keeps the statement prepared, ready for the next code.
        q.finish();
        return found;
    }
    bool lookUp(const QString &code)
    {
        // Statement A takes the code in two places, B in one. B runs when A finds nothing, so an
        // extra barcode costs two statements and an unknown code does too.
        a->bindValue(0, QVariant(code));
        a->bindValue(1, QVariant(code));
        if (firstRow(*a))
            return true;
        b->bindValue(0, QVariant(code));
        return firstRow(*b);
    }

    QString name;
    std::unique_ptr<QSqlQuery> a;
    std::unique_ptr<QSqlQuery> b;
};

// The client's object API with nothing around it: both statements prepared once in one kept
// read-only transaction, the first row fetched as the client hands it over, nothing decoded.
struct BareApi
{
    explicit BareApi(const QString &database) : client(fb::Client::load(connectionparameters::current().clientLibrary))
    {
        fb::Status st(client);
        const QByteArray dpb = dpb::build(client, {connectionparameters::current().user, connectionparameters::current().password});
        attachment = client.dispatcher()->attachDatabase(&st, dpb::encodedName(database).constData(), unsigned(dpb.size()),
                                                         reinterpret_cast<const unsigned char *>(dpb.constData()));
        // Read committed with record versions: a transaction kept open this long still sees rows
        // committed after it began, and it does not wait on other transactions' locks.
        const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
        transaction = attachment->startTransaction(&st, sizeof tpb, tpb);
        for (int s = 0; s < 2; ++s) {
            const QByteArray text = parseNamedParameters(s == 0 ? lookup::StatementA : lookup::StatementB).sql.toLatin1();
            // The length is passed, so no terminator is needed; 3 is the SQL dialect. Prefetching
            // brings the metadata along with the prepare, which spares a server further round
            // trips.
            statements[s] = attachment->prepare(&st, transaction, unsigned(text.size()), text.constData(), 3,
                                                IStatement::PREPARE_PREFETCH_METADATA);
            inputs[s] = statements[s]->getInputMetadata(&st);
            outputs[s] = statements[s]->getOutputMetadata(&st);
            // One message buffer for each statement and direction, sized once and used again at
            // every lookup, so the timed path allocates no buffers of its own.
            inBuffers[s].resize(inputs[s]->getMessageLength(&st));
            outBuffers[s].resize(outputs[s]->getMessageLength(&st));
        }
    }
    ~BareApi()
    {
        // Takes things down from the inside out: metadata and statements first, then the
        // transaction they were prepared in, last the attachment.
        fb::QuietStatus st(client);
        for (int s = 0; s < 2; ++s) {
            inputs[s]->release();
            outputs[s]->release();
            statements[s]->free(&st);
        }
        transaction->commit(&st);
        attachment->detach(&st);
    }
    bool run(int s, const QByteArray &code)
    {
        fb::Status st(client);
        for (unsigned p = 0; p < inputs[s]->getCount(&st); ++p) {
            unsigned char *at = inBuffers[s].data() + inputs[s]->getOffset(&st, p);
            // A varying string in the message is a two-byte length followed by its bytes. A code
            // longer than the parameter is cut to fit, as copying more would write over what
            // follows in the buffer.
            const unsigned short n = (unsigned short)std::min<qsizetype>(code.size(), inputs[s]->getLength(&st, p));
            std::memcpy(at, &n, 2);
            std::memcpy(at + 2, code.constData(), n);
            // The null indicator has its own two bytes in the message; 0 says that a value is
            // there.
            short notNull = 0;
            std::memcpy(inBuffers[s].data() + inputs[s]->getNullOffset(&st, p), &notNull, 2);
        }
        IResultSet *cursor = statements[s]->openCursor(&st, transaction, inputs[s], inBuffers[s].data(), outputs[s], 0);
        // No further row is fetched; the cursor is then closed so that the statement can be opened
        // again.
        const bool found = cursor->fetchNext(&st, outBuffers[s].data()) == IStatus::RESULT_OK;
        cursor->close(&st);
        return found;
    }
    bool lookUp(const QString &code)
    {
        const QByteArray bytes = code.toLatin1();
        // The same rule as the other stacks: the second statement runs when the first finds
        // nothing.
        return run(0, bytes) || run(1, bytes);
    }

    const fb::Client &client;
    IAttachment *attachment = nullptr;
    ITransaction *transaction = nullptr;
    IStatement *statements[2] = {};
    IMessageMetadata *inputs[2] = {};
    IMessageMetadata *outputs[2] = {};
    std::vector<unsigned char> inBuffers[2];
    std::vector<unsigned char> outBuffers[2];
};

// ---------------------------------------------------------------- measuring

struct Percentiles
{
    double p50 = 0;
    double p99 = 0;
};

// Takes a copy, so sorting leaves the caller's samples in their order.
Percentiles percentiles(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return {};
    // Picks samples by position, without interpolation: of 200 it takes numbers 100 and 198,
    // counted from 0. Of 10 it takes 5 and 9, so p99 of a short run is simply its slowest lookup.
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

// How the three stacks take turns on the same codes.
enum class Turns {
    // Each stack in a block of its own, after a warm-up of its own: it keeps the engine's working
    // set in the caches of the core it runs on, as a kiosk's one client does. Ours calls on a
    // thread of its own; taking turns lookup by lookup, that thread found the engine's state in
    // the other core's caches at every lookup (the other two run on the main thread): a cost of
    // the benchmark's, not of a kiosk's.
    Blocks,
    // Lookup by lookup, each going first in turn (--interleaved).
    Interleaved,
};

// Times the three stacks on the same codes; whoever reads a row first pays for bringing its pages
// into the caches, so every stack is warmed up first, on the codes it is then timed on.
std::array<Percentiles, 3> measureSideBySide(std::array<std::function<bool(const QString &)>, 3> stacks, Kind kind,
                                             int lots, int runs, Turns turns)
{
    // Times one lookup and checks its answer outside the timed part. A wrong answer ends the
    // program, as the times of a lookup that finds the wrong thing mean nothing.
    auto lookUp = [&](size_t s, const QString &code, std::vector<double> &ms) {
        QElapsedTimer t;
        t.start();
        const bool found = stacks[s](code);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (found != (kind != Kind::Miss))
            qFatal("wrong lookup result for %s", qPrintable(code));
    };
    std::array<std::vector<double>, 3> ms;
    // Warm-up times are collected because lookUp needs somewhere to put them; they do not enter
    // the percentiles.
    std::vector<double> warmUp;
    if (turns == Turns::Blocks) {
        // The pages of every code measured read once first (by the last stack), so that no block
        // pays for bringing them in for the others.
        QRandomGenerator first(42);
        for (int i = 0; i < runs; ++i)
            lookUp(2, codeOf(kind, lots, first), warmUp);
        for (size_t s = 0; s < 3; ++s) {
            // The seed is the same for the first pass, each warm-up and each timed block, so the
            // stacks meet the same codes in the same order.
            QRandomGenerator random(42);
            for (int i = 0; i < std::min(runs, 200); ++i)
                lookUp(s, codeOf(kind, lots, random), warmUp);
            // Back to the start of the sequence after the warm-up, so the timed lookups begin with
            // the codes just warmed.
            random.seed(42);
            for (int i = 0; i < runs; ++i)
                lookUp(s, codeOf(kind, lots, random), ms[s]);
        }
    } else {
        QRandomGenerator random(42);
        for (size_t s = 0; s < 3; ++s)
            for (int i = 0; i < 3; ++i)
                lookUp(s, codeOf(kind, lots, random), warmUp);
        for (int i = 0; i < runs; ++i) {
            const QString code = codeOf(kind, lots, random);
            // Turns the order round by one at each code: stacks 0 1 2, then 1 2 0, then 2 0 1.
            // Each one goes first in a third of the rounds, so none regularly finds the pages
            // already read by another.
            for (int k = 0; k < 3; ++k)
                lookUp(size_t((i + k) % 3), code, ms[size_t((i + k) % 3)]);
        }
    }
    return {percentiles(ms[0]), percentiles(ms[1]), percentiles(ms[2])};
}

// One way to reach the same database file. Our layer and the bare API take a connection string,
// Qt's driver the host and port apart with the path given separately.
struct Engine
{
    QString name;
    QString ourDatabase; // a connection string
    QString qtHost;
    int qtPort = 0;
};

void measureEngine(const Engine &engine, const QString &path, int lots, bool indexed, int runs, Turns turns)
{
    OurLayer ours(engine.ourDatabase);
    QtDriver qt(engine.qtHost, engine.qtPort, path);
    BareApi bare(engine.ourDatabase);
    for (Kind kind : kindsMeasured()) {
        const auto [o, q, b] = measureSideBySide({[&](const QString &code) { return ours.lookUp(code); },
                                                  [&](const QString &code) { return qt.lookUp(code); },
                                                  [&](const QString &code) { return bare.lookUp(code); }},
                                                 kind, lots, runs, turns);
        std::printf("| %8d | %-3s | %-8s | %-13s | %8.3f | %8.3f | %8.3f | %8.3f | %8.3f | %8.3f | %5.2f | %6.3f |\n", lots,
                    indexed ? "yes" : "no", qPrintable(engine.name), kindName(kind), o.p50, o.p99, q.p50, q.p99, b.p50,
                    b.p99, o.p50 / q.p50, o.p50 - b.p50);
        std::fflush(stdout);
    }
}

#ifdef QUELVANE_COUNTING_RELAY
// Requests (round trips) and bytes from the server per lookup of one stack, through a relay of
// its own: both statements prepared first, then lookups of the kind counted.
struct PerLookup
{
    double requests = 0;
    double kib = 0;
};

template <class Stack>
PerLookup countThroughRelay(CountingRelay &relay, Stack &stack, Kind kind, int lots)
{
    constexpr int Counted = 20;
    QRandomGenerator random(99);
    stack.lookUp(codeOf(Kind::Miss, lots, random));
    stack.lookUp(codeOf(kind, lots, random));
    const CountingRelay::Count before = relay.count();
    for (int i = 0; i < Counted; ++i)
        stack.lookUp(codeOf(kind, lots, random));
    const CountingRelay::Count after = relay.count();
    return {double(after.requests - before.requests) / Counted, double(after.bytes - before.bytes) / Counted / 1024};
}
#endif

// The lookups of a catalogue that is there already, through the server alone (a link of some
// delay between the two, a busy machine): times, and the requests and bytes of each.
void measureOnServer(const QString &server, const QString &path, int lots, int runs, const QString &label)
{
    const QString host = server.section(u'/', 0, 0);
    const int port = server.section(u'/', 1, 1).toInt();
    const QString database = server + u':' + path;
#ifdef QUELVANE_COUNTING_RELAY
    // The round trip to the server as a TCP connect takes it, after the label.
    const QString link = label + QStringLiteral(" (%1 ms)").arg(connectRoundTripMs(qPrintable(host), quint16(port)), 0, 'f', 2);
#else
    const QString link = label;
#endif
    OurLayer ours(database);
    QtDriver qt(host, port, path);
    BareApi bare(database);
    for (Kind kind : kindsMeasured()) {
        const auto [o, q, b] = measureSideBySide({[&](const QString &code) { return ours.lookUp(code); },
                                                  [&](const QString &code) { return qt.lookUp(code); },
                                                  [&](const QString &code) { return bare.lookUp(code); }},
                                                 kind, lots, runs, Turns::Blocks);
        QString requests = QStringLiteral("-");
        QString kib = QStringLiteral("-");
#ifdef QUELVANE_COUNTING_RELAY
        CountingRelay ourRelay(quint16(port), qPrintable(host));
        CountingRelay qtRelay(quint16(port), qPrintable(host));
        CountingRelay bareRelay(quint16(port), qPrintable(host));
        const QString relayed = QStringLiteral("127.0.0.1/%1:") + path;
        OurLayer ourCounted(relayed.arg(ourRelay.port()));
        QtDriver qtCounted(QStringLiteral("127.0.0.1"), qtRelay.port(), path);
        BareApi bareCounted(relayed.arg(bareRelay.port()));
        const PerLookup co = countThroughRelay(ourRelay, ourCounted, kind, lots);
        const PerLookup cq = countThroughRelay(qtRelay, qtCounted, kind, lots);
        const PerLookup cb = countThroughRelay(bareRelay, bareCounted, kind, lots);
        requests = QStringLiteral("%1 / %2 / %3").arg(co.requests, 0, 'g', 3).arg(cq.requests, 0, 'g', 3).arg(cb.requests, 0, 'g', 3);
        kib = QStringLiteral("%1 / %2 / %3").arg(co.kib, 0, 'f', 1).arg(cq.kib, 0, 'f', 1).arg(cb.kib, 0, 'f', 1);
#endif
        std::printf("| %-26s | %-13s | %7.3f / %7.3f | %7.3f / %7.3f | %7.3f / %7.3f | %5.2f | %5.2f | %-15s | %-18s |\n",
                    qPrintable(link), kindName(kind), o.p50, o.p99, q.p50, q.p99, b.p50, b.p99, o.p50 / q.p50,
                    o.p50 / b.p50, qPrintable(requests), qPrintable(kib));
        std::fflush(stdout);
    }
}

// Gives each client a thread and a connection of its own and puts their times together. The
// threads use this function's locals by reference, so they must be joined before it returns.
void concurrentClients(const QString &database, int lots, int clients, int lookupsEach)
{
    std::vector<double> all;
    std::mutex mutex;
    std::vector<std::thread> threads;
    std::atomic<int> ready = 0;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            OurLayer ours(database);
            QRandomGenerator random(quint32(c + 1));
            // Connecting and preparing are meant to fall before the timed part, so one lookup is
            // made before the client reports ready.
            ours.lookUp(codeOf(Kind::Own, lots, random));
            ++ready;
            // Waits until the last client is ready as well, so the timed lookups start together
            // and the server has the full load from the beginning.
            while (ready < clients)
                std::this_thread::yield();
            // Times stay with the thread until its end. Locking the shared list at each lookup
            // would make the clients wait for one another inside the measurement.
            std::vector<double> mine;
            for (int i = 0; i < lookupsEach; ++i) {
                const QString code = codeOf(Kinds[i % 4], lots, random);
                QElapsedTimer t;
                t.start();
                ours.lookUp(code);
                mine.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            std::lock_guard lock(mutex);
            all.insert(all.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread &t : threads)
        t.join();
    const Percentiles p = percentiles(all);
    std::printf("\n%d clients on one server, %d lots, indexed, %d lookups each (all four kinds): p50 %.3f ms, p99 %.3f ms\n",
                clients, lots, lookupsEach, p.p50, p.p99);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    installConnectionParameters();
    QList<int> sizes = {10000, 100000};
    QString server;
    QString createOnly;
    QString catalogue;
    QString label = QStringLiteral("server");
    int runs = 200;
    bool indexedOnly = false;
    bool withIndexes = false;
    Turns turns = Turns::Blocks;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--sizes") && i + 1 < args.size()) {
            sizes.clear();
            for (const QString &s : args[++i].split(u','))
                sizes << s.toInt();
        } else if (args[i] == QLatin1String("--million")) {
            sizes << 1000000;
        } else if (args[i] == QLatin1String("--server") && i + 1 < args.size()) {
            server = args[++i];
        } else if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = args[++i].toInt();
        } else if (args[i] == QLatin1String("--interleaved")) {
            turns = Turns::Interleaved;
        } else if (args[i] == QLatin1String("--indexed-only")) {
            indexedOnly = true;
        } else if (args[i] == QLatin1String("--create") && i + 1 < args.size()) {
            createOnly = args[++i];
        } else if (args[i] == QLatin1String("--catalogue") && i + 1 < args.size()) {
            catalogue = args[++i];
        } else if (args[i] == QLatin1String("--label") && i + 1 < args.size()) {
            label = args[++i];
        } else if (args[i] == QLatin1String("--indexes")) {
            withIndexes = true;
        } else if (args[i] == QLatin1String("--photos")) {
            s_photos = true;
        }
    }
    const fb::Client &client = fb::Client::load(connectionparameters::current().clientLibrary);
    const auto texts = std::make_shared<const CharacterSets>(connectionparameters::current().codePage);
    const Attachment::Login login{connectionparameters::current().user, connectionparameters::current().password};

    if (!createOnly.isEmpty()) {
        QElapsedTimer took;
        took.start();
        Attachment db = Attachment::create(client, createOnly, login, texts);
        fillCatalogue(db, sizes.back());
        if (withIndexes)
            addIndexes(db);
        std::printf("%s: %d lots%s, %s, made in %.1f s\n", qPrintable(createOnly), sizes.back(),
                    s_photos ? ", a fifth with a photo of 20-60 KB" : "", withIndexes ? "indexed" : "no lookup index", double(took.elapsed()) / 1000);
        return 0;
    }

    if (!catalogue.isEmpty()) {
        if (server.isEmpty())
            qFatal("--catalogue takes --server");
        measureOnServer(server, catalogue, sizes.back(), runs, label);
        return 0;
    }

    std::printf("\nLookup times in ms (p50, p99) through our layer, Qt's QIBASE driver and the bare client API;\n"
                "ratio = ours / QIBASE at p50; ours - bare = our own work per lookup at p50.\n\n");
    std::printf("| %8s | %-3s | %-8s | %-13s | %8s | %8s | %8s | %8s | %8s | %8s | %5s | %6s |\n", "lots", "idx", "engine",
                "lookup", "ours p50", "ours p99", "QIB p50", "QIB p99", "bare p50", "bare p99", "ratio", "ours-b");
    std::printf("|%s|\n", QByteArray(128, '-').constData());

    for (int lots : sizes) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("catalogue.fdb"));
        {
            Attachment db = Attachment::create(client, path, login, texts);
            fillCatalogue(db, lots);
        }
        std::vector<Engine> engines = {{QStringLiteral("embedded"), path, QString(), 0}};
        if (!server.isEmpty()) {
            const QString host = server.section(u'/', 0, 0);
            const int port = server.section(u'/', 1, 1).toInt();
            engines.push_back({QStringLiteral("server"), server + u':' + path, host, port});
        }
        for (bool indexed : {false, true}) {
            if (!indexed && indexedOnly)
                continue;
            if (indexed)
                addIndexes(Attachment::attach(client, path, login, texts));
            // A full scan of a large table takes long: fewer runs without the indexes.
            const int n = indexed ? runs : std::max(10, std::min(runs, 2000000 / lots));
            for (const Engine &engine : engines)
                measureEngine(engine, path, lots, indexed, n, turns);
        }

        if (lots == 100000 || lots == sizes.front()) {
            OurLayer ours(engines.back().ourDatabase);
            QRandomGenerator random(7);
            for (int i = 0; i < 500; ++i)
                ours.lookUp(codeOf(Kinds[i % 4], lots, random));
            const long before = residentKiB();
            for (int i = 0; i < 5000; ++i)
                ours.lookUp(codeOf(Kinds[i % 4], lots, random));
            std::printf("\nresident memory, %s, %d lots: %ld KiB after 500 lookups, %ld KiB after 5000 more (%+ld KiB)\n",
                        qPrintable(engines.back().name), lots, before, residentKiB(), residentKiB() - before);
        }
        if (!server.isEmpty() && lots == 100000)
            concurrentClients(engines.back().ourDatabase, lots, 20, 100);
        std::printf("\n");
    }
    return 0;
}
