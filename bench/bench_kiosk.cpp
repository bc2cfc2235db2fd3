// Prints how fast the kiosk's hot paths run and whether memory stays flat over many scans.
//   bench_kiosk [LOTS]            embedded engine
//   ISC_PASSWORD=... bench_kiosk [LOTS] host/port   the same on a server
#include "shell/SplashScreen.h"
#include "app/Startup.h"
#include "data/ConnectionParameters.h"
#include "data/DataSet.h"
#include "data/FieldLists.h"
#include "data/PosSchema.h"
#include "data/UniConnection.h"
#include "kiosk/BarcodeLookup.h"
#include "base/ScaleLabels.h"
#include "shopinfo/PictureNormalisation.h"

#include "bench/ResidentMemory.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Both values are milliseconds for a single run, taken from the sorted runs and not averaged.
struct Timing
{
    double median;
    double p95;
};

// Times each run on its own, so that percentiles can be taken afterwards. At least one run is
// needed, since an element of the sorted times is read.
Timing measure(int runs, const std::function<void()> &work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // With 200 runs these are ms[100] and ms[190]. With 5 runs they are ms[2] and ms[4], so p95 is
    // then simply the slowest run.
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

void row(const char *what, const Timing &t)
{
    std::printf("| %-46s | %9.3f | %9.3f |\n", what, t.median, t.p95);
}

// Fills the picture with colour ramps that wrap at 256, so the pixel at (300, 10) is red 44, green
// 10, blue 54, and returns it encoded as JPEG at quality 90.
QByteArray jpeg(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// Shared by the inserts and the scale label timing, which takes its item numbers modulo this so
// that each label belongs to a stored item.
constexpr int WeighedItems = 100;

// A scale's weight label of item `item` (5 digits) weighing `grams`, prefix 21.
QString weightLabel(int item, int grams)
{
    // Zero padding keeps the fields at fixed places: item 1 at 482 g gives 210000100482, and the
    // check digit 8 makes it 13 digits. An item or weight above 99999 would widen the label.
    const QString digits = QStringLiteral("21%1%2").arg(item, 5, 10, QChar(u'0')).arg(grams, 5, 10, QChar(u'0'));
    return digits + QChar(u'0' + scalelabels::ean13CheckDigit(digits));
}

} // namespace

// Fills a throwaway database, times lookups and picture work on it, then compares resident memory
// before and after a long run of lookups.
int main(int argc, char **argv)
{
    // Must be set before the application object is built, because Qt chooses its platform plugin
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Text that is not a number reads as 0 and so becomes 100 lots.
    const int lots = argc > 1 ? std::max(100, atoi(argv[1])) : 20000;
    const QString server = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.fdb"));
    // For a server, this path names a file on the server's own disk.
    const QString database = server.isEmpty() ? path : server + u':' + path;
    installConnectionParameters();
    const ConnectionParameters parameters = connectionparameters::current();
    const fb::Client &client = fb::Client::load(parameters.clientLibrary);
    const auto texts = std::make_shared<const CharacterSets>(parameters.codePage);
    {
        // This attachment lives only in this block, so it has ended before the connection to be
        // measured opens the same database.
        Attachment db = Attachment::create(client, database, {parameters.user, parameters.password}, texts);
        for (const QString &ddl : posschema::createAll())
            db.execute(ddl);
        // One block inserts all the lots inside the engine, without a call per row. Every 7th lot
        // gets a 699 bundle code and every 10th a 300 extra code, so lot 70 has 6130000000070,
        // 6990000000070 and 3000000000070.
        db.execute(QStringLiteral(
            "execute block as declare i integer = 0; begin while (i < %1) do begin "
            "insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, CODE_BARE_FARDO, DESIGNATION, PRIX_DETAIL, "
            "PRIX_FARDO, PROMOTION, ETAT_LOTS) values (:i, :i, '613' || lpad(:i, 10, '0'), iif(mod(:i, 7) = 0, '699' || lpad(:i, 10, '0'), null), "
            "'Article ' || :i, 10 + mod(:i, 900), 60, iif(mod(:i, 11) = 0, 'True', 'False'), 'Actif'); "
            "if (mod(:i, 10) = 0) then insert into MULITE_CODE_BARRE (CLE_MULITE, CODE_BARRE, CLE_LOTS_AUTO) values (:i, '300' || lpad(:i, 10, '0'), :i); "
            "i = i + 1; end end").arg(lots));
        // A counter's weighed items, found by their scale labels' base codes (21IIIIIWWWWWC).
        for (int i = 0; i < WeighedItems; ++i)
            db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION, PRIX_DETAIL,"
                                      " PROMOTION, ETAT_LOTS) values (?, ?, ?, ?, 1200, 'False', 'Actif')"),
                       {qint32(lots + i), qint32(lots + i), weightLabel(i, 0), QStringLiteral("Fromage %1").arg(i)});
    }

    UniConnection connection(QStringLiteral("UniConnection1"));
    connection.setDatabase(database);
    Query query(QStringLiteral("ARTICLE_SEL_COMPTOIR"), connection, fieldlists::articleSelComptoir);
    // Pads to ten digits exactly as lpad does in the inserts; otherwise the lookups would find
    // nothing.
    auto code = [](const char *prefix, int i) { return QString::fromLatin1(prefix) + QStringLiteral("%1").arg(i, 10, 10, QChar(u'0')); };
    lookup::lookUp(query, code("613", 1)); // attach and warm the cache

    std::printf("\n%d lots on the %s engine\n\n", lots, server.isEmpty() ? "embedded" : "server");
    std::printf("| %-46s | %9s | %9s |\n", "operation", "median ms", "p95 ms");
    std::printf("|%s|%s|%s|\n", QByteArray(48, '-').constData(), QByteArray(11, '-').constData(), QByteArray(11, '-').constData());
    // Carried on from one timing to the next, so the lookups keep moving through the catalogue
    // instead of repeating one code.
    int n = 0;
    row("lookup, own barcode (statement A)", measure(200, [&] { lookup::lookUp(query, code("613", (n += 37) % lots)); }));
    // Rounds down to a multiple of 7, as only those lots have a bundle code: 7437 becomes 7434.
    row("lookup, bundle barcode (statement A)", measure(200, [&] { lookup::lookUp(query, code("699", ((n += 37) % lots) / 7 * 7)); }));
    // Rounds down to a multiple of 10, the lots with an extra code: 14837 becomes 14830.
    row("lookup, extra barcode (statements A and B)", measure(200, [&] { lookup::lookUp(query, code("300", ((n += 37) % lots) / 10 * 10)); }));
    row("lookup, unknown code (statements A and B)", measure(200, [&] { lookup::lookUp(query, QStringLiteral("0000000000000")); }));
    const std::vector<scalelabels::Pattern> labels = scalelabels::parse(QStringLiteral("21IIIIIWWWWWC")).patterns;
    // Item 1 costs 1200 a kilogram, so 482 g must come to 578.40. Stopping here keeps the label
    // timings below from measuring lookups that fail.
    if (const lookup::Outcome cheese = lookup::lookUp(query, weightLabel(1, 482), labels);
        !cheese.found || lookup::formatPrice(cheese.price, u'.') != QLatin1String("578.40")) {
        std::fprintf(stderr, "a scale label was not priced as it should be\n");
        return 1;
    }
    // The same lookup as in the first row but with label patterns passed, so the two rows show
    // what the patterns cost an ordinary barcode.
    row("lookup, own barcode, scale labels set (A)", measure(200, [&] { lookup::lookUp(query, code("613", (n += 37) % lots), labels); }));
    row("lookup, scale label (A, B, then A on its key)", measure(200, [&] {
        n += 37;
        // Weights run from 100 to 5099 g, which fit the label's five digits.
        lookup::lookUp(query, weightLabel(n % WeighedItems, 100 + n % 5000), labels);
    }));
    row("lookup, label of an unknown item (A, B, A, B)", measure(200, [&] { lookup::lookUp(query, weightLabel(99999, 482), labels); }));

    // Both pictures are made before the timing starts, so encoding them is not counted.
    const QByteArray banner = jpeg({2000, 500});
    const QByteArray photo = jpeg({4000, 3000});
    row("normalise 2000 x 500 JPEG to 1139 x 129 PNG", measure(20, [&] { picture::normaliseToPng(banner, {1139, 129}); }));
    row("normalise 4000 x 3000 JPEG to 50 x 50 PNG", measure(5, [&] { picture::normaliseToPng(photo, {50, 50}); }));
    const QImage logo(QStringLiteral(":/app/LOGO.png"));
    QImage bitmap;
    row("premultiply the 600 x 400 splash", measure(20, [&] { CreatePremultipliedBitmap(bitmap, logo); }));

    // Memory over a day's worth of scans.
    const long before = residentKiB();
    // Every third lookup uses the 300 prefix without rounding to a multiple of 10, so hits and
    // misses are mixed: with 20000 lots, i = 3 asks for lot 159, which has no extra code, and i =
    // 30 for lot 1590, which has one.
    for (int i = 0; i < 3000; ++i)
        lookup::lookUp(query, code(i % 3 ? "613" : "300", (i * 53) % lots));
    const long after = residentKiB();
    std::printf("\nresident memory: %ld KiB before, %ld KiB after 3000 more lookups (%+ld KiB)\n", before, after, after - before);
    query.close();
    connection.setConnected(false);
    return 0;
}
