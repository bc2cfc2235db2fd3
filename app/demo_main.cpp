// Creates a small demo shop database and the Ch.txt that points the kiosk at it:
//   quelvane-demo-db DIRECTORY
#include "base/Error.h"
#include "app/Startup.h"
#include "data/ConnectionParameters.h"
#include "data/Attachment.h"
#include "data/PosSchema.h"
#include "data/ProgramEnd.h"
#include "shell/platform/Platform.h"
#include "shopinfo/PictureNormalisation.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTextStream>

#include <cstdio>

namespace {

// One row of the demo catalogue, which create() binds to its insert into ARTICL_LOTS. Both codes
// are 12-digit stems that ean13() completes at insertion. A null bundleCode means no bundle:
// PRIX_FARDO and NBR_FARDO are then bound empty as well, whatever bundle holds.
struct DemoLot
{
    const char *code;       // CODE_BARRE
    const char16_t *name;   // DESIGNATION
    double retail;          // PRIX_DETAIL
    const char *bundleCode; // CODE_BARE_FARDO
    double bundle;          // PRIX_FARDO
    // Text, not a boolean: the table below uses "True" and "Yes" for a promotion and "False" for
    // none.
    const char *promotion;  // PROMOTION
    // Bound even without a promotion, as 0 and not as an empty value.
    double promotionPrice;  // PRIX_PROMOTION
    const char *state;      // ETAT_LOTS
};

// EAN-13 codes with valid check digits, built from a 12-digit stem.
QString ean13(const char *stem)
{
    // The stem must hold exactly 12 digits: the loop reads 12 characters and the whole stem is
    // kept in the result. Digits at even indexes weigh 1, at odd ones 3. For 613000100001 the sum
    // is 6 + 3 + 3 + 1 + 3 = 16, so the check digit is 4 and the code 6130001000014.
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (stem[i] - '0') * (i % 2 ? 3 : 1);
    // The outer % 10 is for a sum that is already a multiple of 10: 613000100009 sums to 40, and
    // 10 - 0 must give the digit 0, not 10.
    return QString::fromLatin1(stem) + QChar(u'0' + (10 - sum % 10) % 10);
}

// The order counts: create() numbers the rows from 1 and uses the number as product key, lot key
// and product code. A row added before the eighth would move ExtraCodeLot's second barcode to
// another product.
const DemoLot Lots[] = {
    {"613000100001", u"حليب كامل الدسم 1 لتر", 110, nullptr, 0, "False", 0, "Actif"},
    {"613000100002", u"Lait demi-écrémé 1 L", 105, nullptr, 0, "False", 0, "Actif"},
    {"613000100003", u"زيت عباد الشمس 5 لتر", 1050, nullptr, 0, "False", 0, "Actif"},
    {"613000100004", u"Huile de tournesol 1 L", 250, "613000900004", 1400, "False", 0, "Actif"},
    {"613000100005", u"سكر أبيض 1 كغ", 95, nullptr, 0, "False", 0, "Actif"},
    {"613000100006", u"Sucre en morceaux 1 kg", 140, nullptr, 0, "False", 0, "Actif"},
    {"613000100007", u"قهوة مطحونة 250 غ", 320, nullptr, 0, "True", 280, "Actif"},
    {"613000100008", u"Café moulu 500 g", 600, nullptr, 0, "False", 0, "Actif"},
    {"613000100009", u"شاي أخضر 200 غ", 180, nullptr, 0, "False", 0, "Actif"},
    {"613000100010", u"Thé vert à la menthe", 210, nullptr, 0, "False", 0, "Actif"},
    {"613000100011", u"ماء معدني 1.5 لتر", 40, "613000900011", 210, "False", 0, "Actif"},
    {"613000100012", u"Eau minérale 0,5 L", 25, "613000900012", 130, "Yes", 20, "Actif"},
    {"613000100013", u"عصير برتقال 1 لتر", 190, nullptr, 0, "False", 0, "Actif"},
    {"613000100014", u"Jus de pomme 1 L", 185, nullptr, 0, "False", 0, "Actif"},
    {"613000100015", u"سميد رقيق 1 كغ", 120, nullptr, 0, "False", 0, "Actif"},
    {"613000100016", u"Semoule moyenne 25 kg", 2350, nullptr, 0, "False", 0, "Actif"},
    {"613000100017", u"عجائن سباغيتي 500 غ", 75, nullptr, 0, "True", 65, "Actif"},
    {"613000100018", u"Pâtes coquillettes 500 g", 80, nullptr, 0, "False", 0, "Actif"},
    {"613000100019", u"طماطم مصبرة 400 غ", 130, nullptr, 0, "False", 0, "Actif"},
    {"613000100020", u"Concentré de tomate 800 g", 260, nullptr, 0, "False", 0, "Actif"},
    {"613000100021", u"جبن مثلثات 16 قطعة", 290, nullptr, 0, "False", 0, "Actif"},
    {"613000100022", u"Fromage fondu 8 portions", 150, nullptr, 0, "False", 0, "Actif"},
    {"613000100023", u"ياغورت بالفراولة", 30, "613000900023", 170, "False", 0, "Actif"},
    {"613000100024", u"Beurre doux 250 g", 450, nullptr, 0, "False", 0, "Actif"},
    {"613000100025", u"صابون سائل 1 لتر", 230, nullptr, 0, "False", 0, "Actif"},
    {"613000100026", u"Lessive poudre 2 kg", 690, nullptr, 0, "True", 620, "Actif"},
    {"613000100027", u"مناديل ورقية", 60, nullptr, 0, "False", 0, "Actif"},
    {"613000100028", u"Papier toilette x6", 330, nullptr, 0, "False", 0, "Actif"},
    {"613000100029", u"تمر دقلة نور 1 كغ", 850, nullptr, 0, "False", 0, "Bloque"},
    {"613000100030", u"Biscuits au chocolat", 55, nullptr, 0, "False", 0, "Actif"},
};

// Weighed items, sold by the kilogram at the counter: their lots carry the code by which the
// scale's labels find them (the demo's patterns: 21IIIIIWWWWWC, the base code with the weight's
// digits 0; 23IIIIIPPPPPC>item, the five item digits alone).
const struct
{
    // Stored as written, without ean13(): 2100123000005 already ends in its check digit, and 00201
    // is no EAN-13 at all.
    const char *code;
    const char16_t *name;
    // Goes into PRIX_DETAIL, the column that holds the unit price of the other lots.
    double perKilogram;
    const char *promotion;
    double promotionPrice;
} WeighedLots[] = {
    {"2100123000005", u"جبن أحمر مدور — Fromage rouge à la coupe", 1200, "False", 0},
    {"2100124000004", u"زيتون أسود — Olives noires", 900, "True", 750.5},
    {"00201", u"لحم بقري مفروم — Viande hachée de bœuf", 1800, "False", 0},
};

// A lot with no barcode of its own, found through its extra barcode.
const char *ExtraCodeStem = "301762042200";
// A key, hence a position in Lots counted from 1: 8 is "Café moulu 500 g". That lot keeps its own
// barcode and gets a second one in MULITE_CODE_BARRE.
const int ExtraCodeLot = 8;

// Draws one shop picture in memory: a diagonal gradient, the title centred in the upper three
// fifths, the subtitle in the lower two. It needs the QGuiApplication that run() makes, because it
// draws text. Nothing wraps or shrinks a text too wide for the size.
QImage banner(QSize size, const QString &title, const QString &subtitle, QColor from, QColor to)
{
    // A new QImage has undefined pixels; the gradient fill below covers the whole rectangle before
    // any text is drawn.
    QImage image(size, QImage::Format_ARGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("Amiri"));
    // Pixels, not points, so that the text follows the picture's height: 129 gives a 51-pixel
    // title and a 25-pixel subtitle.
    f.setPixelSize(size.height() * 2 / 5);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, size.width(), size.height() * 3 / 5), Qt::AlignCenter, title);
    f.setFamily(QStringLiteral("Carlito"));
    f.setPixelSize(size.height() / 5);
    p.setFont(f);
    p.drawText(QRect(0, size.height() * 3 / 5, size.width(), size.height() * 2 / 5), Qt::AlignCenter, subtitle);
    return image;
}

void create(const QString &directory)
{
    QDir().mkpath(directory);
    // Absolute, because this path is also written into Ch.txt, where it must not depend on the
    // folder the kiosk is started in.
    const QString path = QDir(directory).absoluteFilePath(QStringLiteral("demo.fdb"));
    // Made under a name of its own and given its name once whole: a creation cut short (Ctrl+C)
    // leaves no half database that the next run would refuse to replace.
    const QString making = path + QStringLiteral(".making");
    // Clears what an interrupted run may have left under this name.
    QFile::remove(making);
    const ConnectionParameters parameters = connectionparameters::current();
    const fb::Client &client = fb::Client::load(parameters.clientLibrary);
    const auto texts = std::make_shared<const CharacterSets>(parameters.codePage);
    Attachment db = Attachment::create(client, making, {parameters.user, parameters.password}, texts);
    // The tables must exist before the inserts below.
    for (const QString &ddl : posschema::createAll())
        db.execute(ddl);

    // Thirteen placeholders for fourteen columns, the date being the server's own. Both loops
    // below must bind their values in this order.
    const QString insertLot = QStringLiteral(
        "insert into ARTICL_LOTS (CLE_PRODUIT, CODE_PRODUIT, DESIGNATION, CLE_LOTS_AUTO, CODE_BARRE, CODE_BARE_FARDO,"
        " PRIX_DETAIL, PRIX_FARDO, PROMOTION, PRIX_PROMOTION, ETAT_LOTS, NBR_FARDO, QUNTITIE_LOTS, DATE_CERAT_LOTS)"
        " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, current_date)");
    // Runs on through both loops: the 30 lots take 1 to 30, the weighed ones 31 to 33. It must
    // stay below 100, the key given by hand to the lot without a barcode.
    int key = 0;
    for (const DemoLot &lot : Lots) {
        ++key;
        const Value bundleCode = lot.bundleCode ? Value(ean13(lot.bundleCode)) : Value();
        // The product code is the key padded to four digits: 7 gives P0007.
        db.execute(insertLot, {qint32(key), QStringLiteral("P%1").arg(key, 4, 10, QChar(u'0')), QString::fromUtf16(lot.name),
                               qint32(key), ean13(lot.code), bundleCode, lot.retail,
                               lot.bundleCode ? Value(lot.bundle) : Value(), QString::fromLatin1(lot.promotion),
                               lot.promotionPrice, QString::fromLatin1(lot.state), lot.bundleCode ? Value(6.0) : Value(),
                               100.0});
    }
    for (const auto &lot : WeighedLots) {
        ++key;
        db.execute(insertLot, {qint32(key), QStringLiteral("P%1").arg(key, 4, 10, QChar(u'0')), QString::fromUtf16(lot.name),
                               qint32(key), QString::fromLatin1(lot.code), Value(), lot.perKilogram, Value(),
                               QString::fromLatin1(lot.promotion), lot.promotionPrice, QStringLiteral("Actif"), Value(),
                               25.0});
    }
    // CODE_BARRE is left out, so this lot can be reached by code only through the
    // MULITE_CODE_BARRE row that follows.
    db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, DESIGNATION, CLE_LOTS_AUTO, PRIX_DETAIL, PROMOTION, ETAT_LOTS)"
                              " values (?, ?, ?, ?, 'False', 'Actif')"),
               {qint32(100), QStringLiteral("Pâte à tartiner 400 g"), qint32(100), 420.0});
    // The stem completes to 3017620422003, tied to lot 100 above.
    db.execute(QStringLiteral("insert into MULITE_CODE_BARRE (CLE_MULITE, CODE_BARRE, CLE_LOTS_AUTO, DATE_AJOUT) values (?, ?, ?, current_date)"),
               {qint32(1), ean13(ExtraCodeStem), qint32(100)});
    db.execute(QStringLiteral("insert into MULITE_CODE_BARRE (CLE_MULITE, CODE_BARRE, CLE_LOTS_AUTO, DATE_AJOUT) values (?, ?, ?, current_date)"),
               {qint32(2), ean13("613000800008"), qint32(ExtraCodeLot)});

    db.execute(QStringLiteral("insert into ENTREPRISE (CLE_ENTREPRISE, RAISON_SOCIALE) values (1, ?)"),
               {QStringLiteral("SUPERETTE EL BARAKA")});
    const QByteArray top = picture::encodePng(banner({1139, 129}, QStringLiteral(u"سوبيرات البركة"),
                                                     QStringLiteral("Superette El Baraka — 12 rue des Oliviers, Blida"),
                                                     QColor(0x0B, 0x5D, 0x1E), QColor(0x27, 0x23, 0x6D)));
    const QByteArray bottom = picture::encodePng(banner({269, 116}, QStringLiteral(u"مرحبا"),
                                                        QStringLiteral("Bienvenue"), QColor(0xE6, 0x7E, 0x22), QColor(0xC0, 0x39, 0x2B)));
    const QByteArray logo = picture::encodePng(banner({50, 50}, QStringLiteral(u"ب"), QString(),
                                                      QColor(0x0B, 0x5D, 0x1E), QColor(0x0B, 0x5D, 0x1E)));
    // The pictures are bound as logo, top, bottom, to match LOGE, IMAGE_HAUT, IMAHE_BASE; that is
    // not the order in which they were drawn.
    db.execute(QStringLiteral("insert into ENTET (CLE_ENTET, NOM_SUPERET, TITEL, ADRESSE, TELE, LOGE, IMAGE_HAUT, IMAHE_BASE)"
                              " values (1, ?, ?, ?, ?, ?, ?, ?)"),
               {QStringLiteral("SUPERETTE EL BARAKA"), QStringLiteral("Ouvert 7j/7\r\nde 8h à 22h"),
                QStringLiteral("12 RUE DES OLIVIERS, BLIDA"), QStringLiteral("0555 12 34 56"), logo, top, bottom});
    // The file must be closed before it is renamed: Windows refuses to rename a database the
    // engine still holds open.
    db.detach();
    // QFile::rename does not replace an existing file, so a demo.fdb that appeared since the check
    // in run() is kept and the call fails.
    if (!QFile::rename(making, path))
        throw Error(QStringLiteral("Cannot write ") + path);

    QFile ch(QDir(directory).filePath(QStringLiteral("Ch.txt")));
    if (!ch.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Cannot write ") + ch.fileName());
    // UTF-8 with its byte-order mark: the path may hold letters the code page lacks.
    const QByteArray line = QDir::toNativeSeparators(path).toUtf8();
    // The same path twice: Ch.txt has one line per connection, and both lead to the demo database.
    ch.write("\xEF\xBB\xBF" + line + "\r\n" + line + "\r\n");
}

// Returns 0 when both files were written, 1 when one was already there or create() threw an Error.
// Wrong options, --help and a wrong number of arguments end the process inside the parser instead.
int run(int argc, char **argv)
{
    // Qt picks its platform when the application object is made, so this must come first.
    // Offscreen lets banner() draw on a machine without a display; a platform already set in the
    // environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Must precede create(), which takes the login, code page and client library from the current
    // parameters.
    installConnectionParameters();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Creates a demo shop database (demo.fdb, embedded engine) and the Ch.txt that points the kiosk\n"
        "at it, in DIRECTORY. It never overwrites an existing Ch.txt or demo.fdb."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("DIRECTORY"), QStringLiteral("Where to write them; made when missing."));
    parser.process(app);
    // showHelp() does not return, so front() below has an element to read.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    const QString directory = parser.positionalArguments().front();
    // Both names are checked before anything is written: one of them present is enough to stop.
    for (const char *name : {"Ch.txt", "demo.fdb"}) {
        if (QFile::exists(QDir(directory).filePath(QLatin1String(name)))) {
            std::fprintf(stderr, "%s already exists in %s: nothing was written.\n", name, qPrintable(directory));
            return 1;
        }
    }
    try {
        create(directory);
    } catch (const Error &e) {
        std::fprintf(stderr, "%s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    std::printf("Demo database and Ch.txt written to %s\n", qPrintable(directory));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before run(), where Qt and the database client are started. From the next call on, a
    // request to end stops the program even in the middle of create().
    platform::holdTerminationSignals();
    platform::endOnTerminationSignals([](int status) { programend::exitFromAnyThread(status); });
    // run() has returned by then, so its application object is already destroyed when the process
    // ends with its status.
    programend::exit(run(argc, argv));
}
