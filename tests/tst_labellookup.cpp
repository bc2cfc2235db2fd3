// Weighed items' labels scanned at the kiosk, against the real engine: a code no lot carries that
// matches one of the shop's scale patterns is looked up by its key, and priced from the label.
#include "ShopFixture.h"

#include "base/Metrics.h"
#include "base/UnknownCodes.h"
#include "data/FaultPoints.h"
#include "kiosk/BarcodeLookup.h"

#include <QLayout>
#include <QProcess>
#include <QScopeGuard>

#include <atomic>
#include <memory>

using testbed::Engine;
using testbed::TempDatabase;

namespace {

// A weight label of prefix 21 (item 5 digits, grams 5 digits), a price label of prefix 23 in
// cents found by its item digits, and one of prefix 28 with the price's own check digit found by
// its first 7 digits.
const QByteArray Patterns = "21IIIIIWWWWWC, 23IIIIIPPPPPC/100>item 28IIIIIVPPPPC>prefix";

void fill(TempDatabase &db)
{
    const struct
    {
        int key;
        const char *code;
        const char *designation;
        double retail;
        const char *bundleCode;
        double bundle;
        const char *promotion;
        double promotionPrice;
        const char *state;
    } lots[] = {
        // The base codes of items 00123 to 00126 under 21IIIIIWWWWWC (check digits 5, 4, 3, 2).
        {1, "2100123000005", "FROMAGE ROUGE", 1200, nullptr, 0, nullptr, 0, "Actif"},
        {2, "2100124000004", "OLIVES NOIRES", 900, nullptr, 0, "True", 750.5, "Actif"},
        {3, "2100125000003", "JAMBON DE DINDE", 1500, nullptr, 0, nullptr, 0, "Bloque"},
        {4, "X-4", "VIANDE EN PAQUET", 1000, "2100126000002", 9999, nullptr, 0, "Actif"},
        // Found by their item digits, and by the prefix of a label of prefix 28.
        {5, "04567", "PAIN DE CAMPAGNE", 99, nullptr, 0, nullptr, 0, "Actif"},
        {6, "X-6", "DATTES DEGLET NOUR", 650, nullptr, 0, nullptr, 0, "Actif"}, // by the extra code 04568
        {7, "2800042", "VIANDE HACHEE", 1800, nullptr, 0, nullptr, 0, "Actif"},
        // A lot whose own code is a label of 21IIIIIWWWWWC, and a lot with that label's base code.
        {8, "2100777004824", "SAC CABAS", 150, nullptr, 0, nullptr, 0, "Actif"},
        {9, "2100777000000", "NOT THIS ONE", 5000, nullptr, 0, nullptr, 0, "Actif"},
    };
    for (const auto &lot : lots) {
        auto text = [](const char *t) { return t ? Value(QString::fromUtf8(t)) : Value(); };
        db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION, PRIX_DETAIL,"
                                  " CODE_BARE_FARDO, PRIX_FARDO, PROMOTION, PRIX_PROMOTION, ETAT_LOTS) values (?,?,?,?,?,?,?,?,?,?)"),
                   {qint32(lot.key), qint32(lot.key), text(lot.code), text(lot.designation), lot.retail, text(lot.bundleCode),
                    lot.bundle, text(lot.promotion), lot.promotionPrice, text(lot.state)});
    }
    db.execute(QStringLiteral("insert into MULITE_CODE_BARRE (CLE_MULITE, CODE_BARRE, CLE_LOTS_AUTO) values (1, '04568', 6)"));
}

// How many statements a lookup ran (each statement A or B executed).
struct StatementCount
{
    StatementCount()
    {
        faultpoint::install([n = count](faultpoint::Step at, const QString &text) {
            if (at == faultpoint::Step::Execute && text.contains(QLatin1String("ARTICL_LOTS")))
                ++*n;
        });
    }
    ~StatementCount() { faultpoint::install(nullptr); }
    int operator()() const { return count->load(); }
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
};

} // namespace

class TestLabelLookup : public QObject
{
    Q_OBJECT

    std::optional<ShopUnderTest> m_shop; // its kiosk with the shop's patterns set

    // What `quelvane --lookup` prints for a code in the kiosk's directory, with the patterns or
    // without them.
    static QString lookUpOnCommandLine(const KioskUnderTest &kiosk, const QString &code, bool patterns)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!patterns)
            env.remove(QStringLiteral("QUELVANE_SCALE_LABELS"));
        p.setProcessEnvironment(env);
        if (!runLookUpCommand(p, kiosk, code))
            return QStringLiteral("timeout");
        return QString::fromUtf8(p.readAllStandardOutput()).remove(u'\r').trimmed();
    }

private slots:
    void initTestCase()
    {
        qputenv("QUELVANE_SCALE_LABELS", Patterns);
        m_shop.emplace(fill);
        QCOMPARE(m_shop->kiosk->messages, QStringList());
    }

    void cleanupTestCase()
    {
        m_shop.reset();
        qunsetenv("QUELVANE_SCALE_LABELS");
    }

    // The labels the shop's scale prints, and what the kiosk and the technician's lookup make of
    // them. A weight label shows its weight times the lot's price per kilogram, rounded once to
    // cents; a price label its own price; the scanned code itself is looked up first.
    void pricesALabel_data()
    {
        QTest::addColumn<bool>("patterns");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("printed");    // by --lookup
        QTest::addColumn<int>("statements");     // run by the one lookup
        QTest::addColumn<QString>("unknownAs");  // kept in the unknown codes' list; empty: found

        const QString no = lookup::NotRegistered;
        QTest::newRow("weight label, base key") << true << "2100123004829" << "578.40\tFROMAGE ROUGE\t0.482\t1200.00" << 3 << "";
        QTest::newRow("another weight, same item") << true << "2100123012503" << "1500.00\tFROMAGE ROUGE\t1.250\t1200.00" << 3 << "";
        QTest::newRow("weight label, promotion per kg") << true << "2100124012502" << "938.13\tOLIVES NOIRES\t1.250\t750.50" << 3 << "";
        QTest::newRow("weight label, key a bundle code: retail per kg") << true << "2100126004826"
                                                                        << "482.00\tVIANDE EN PAQUET\t0.482\t1000.00" << 3 << "";
        QTest::newRow("price label, item key") << true << "2304567012345" << "12.34\tPAIN DE CAMPAGNE" << 3 << "";
        QTest::newRow("price label, item key an extra code") << true << "2304568005001" << "5.00\tDATTES DEGLET NOUR" << 4 << "";
        QTest::newRow("price label with its check digit, prefix key") << true << "2800042928755" << "2875.00\tVIANDE HACHEE" << 3 << "";
        QTest::newRow("base code scanned itself") << true << "2100123000005" << "1200.00\tFROMAGE ROUGE" << 1 << "";
        QTest::newRow("own code starting with 2 wins") << true << "2100777004824" << "150.00\tSAC CABAS" << 1 << "";
        QTest::newRow("wrong check digit") << true << "2100123004828" << no << 2 << "2100123004828";
        QTest::newRow("wrong price check digit") << true << "2800042828758" << no << 2 << "2800042828758";
        QTest::newRow("unknown item") << true << "2100999004824" << no << 4 << "2100999000000";
        QTest::newRow("unknown base code, looked up once") << true << "2100999000000" << no << 2 << "2100999000000";
        QTest::newRow("blocked lot") << true << "2100125004827" << no << 4 << "2100125000003";
        QTest::newRow("patterns unset") << false << "2100123004829" << no << 2 << "2100123004829";
    }

    void pricesALabel()
    {
        QFETCH(bool, patterns);
        QFETCH(QString, code);
        QFETCH(QString, printed);
        QFETCH(int, statements);
        QFETCH(QString, unknownAs);
        std::unique_ptr<KioskUnderTest> plain;
        if (!patterns) {
            qunsetenv("QUELVANE_SCALE_LABELS");
            plain = m_shop->openKiosk();
            qputenv("QUELVANE_SCALE_LABELS", Patterns);
        }
        KioskUnderTest &kiosk = patterns ? *m_shop->kiosk : *plain;
        TF_View &v = *kiosk.view;
        const QStringList expected = printed.split(u'\t');
        const bool found = printed != lookup::NotRegistered;

        v.Timer1Timer();
        metrics::reset();
        const StatementCount count;
        kiosk.scan(code);
        QCOMPARE(kiosk.messages, QStringList());
        QCOMPARE(v.cxCurrencyEdit1->text(), found ? expected.at(0) : QStringLiteral("0.00"));
        QCOMPARE(v.DBEdit1->text(), found ? expected.at(1) : QString());
        QCOMPARE(v.Label6->isVisible(), !found);
        QCOMPARE(v.cxTextEdit1->text(), found ? code : QString());
        // A weight label's weight and price per kilogram under the designation; nothing there
        // for any other code.
        QCOMPARE(v.weighedLine->isVisible(), expected.size() == 4);
        if (expected.size() == 4)
            QVERIFY2(v.weighedLine->fullText().startsWith(QStringLiteral(u"الوزن %1 كغ × %2 دج/كغ — Poids ").arg(expected.at(2), expected.at(3))),
                     qPrintable(v.weighedLine->fullText()));
        // One Enter, one lookup in one call, however many statements it ran; a label is a
        // priced scan.
        QCOMPARE(count(), statements);
        const metrics::Figures figures = metrics::figures();
        QCOMPARE(figures.lookupCount, 1u);
        QCOMPARE(figures.scans[size_t(found ? metrics::ScanOutcome::Priced : metrics::ScanOutcome::NotRegistered)], 1u);
        // The item the shop must register, once for all its weights.
        const QByteArray unknown = unknowncodes::store().csv();
        if (!unknownAs.isEmpty())
            QVERIFY2(unknown.contains("\t" + unknownAs.toLatin1() + ","), unknown.constData());
        if (unknownAs != code)
            QVERIFY2(!unknown.contains(code.toLatin1()), unknown.constData());

        QCOMPARE(lookUpOnCommandLine(kiosk, code, patterns), printed);
    }

    void writesTheWeighedLine_data()
    {
        QTest::addColumn<QString>("kilograms");
        QTest::addColumn<QString>("perKilogram");
        QTest::addColumn<QString>("line");
        QTest::newRow("the cheese") << "0.482" << "1200" << QStringLiteral(u"الوزن 0.482 كغ × 1200.00 دج/كغ — Poids 0,482 kg × 1\u00A0200,00 DA/kg");
        QTest::newRow("below a thousand") << "12.345" << "99.5" << QStringLiteral(u"الوزن 12.345 كغ × 99.50 دج/كغ — Poids 12,345 kg × 99,50 DA/kg");
        QTest::newRow("millions") << "1.000" << "1234567.505" << QStringLiteral(u"الوزن 1.000 كغ × 1234567.51 دج/كغ — Poids 1,000 kg × 1\u00A0234\u00A0567,51 DA/kg");
    }

    void writesTheWeighedLine()
    {
        QFETCH(QString, kilograms);
        QFETCH(QString, perKilogram);
        QFETCH(QString, line);
        QCOMPARE(lookup::weighedLine({*Decimal::parse(kilograms), *Decimal::parse(perKilogram)}), line);
    }

    // The weighed line stays whole above the footer when the window changes size under it, also
    // at the same scale (a screen's height alone).
    void theWeighedLineFollowsTheWindow()
    {
        TF_View &v = *m_shop->kiosk->view;
        const QSize before = v.size();
        const auto restore = qScopeGuard([&v, before] { v.resize(before); });
        v.resize(1366, 768);
        m_shop->kiosk->scan(QStringLiteral("2100123004829"));
        QVERIFY(v.weighedLine->isVisible());
        QCOMPARE(v.DBEdit1->height(), v.layout().designationHeight);
        v.resize(1280, 600);
        QCOMPARE(v.layout().scale, 1.0);
        QVERIFY(v.layout().weighedDesignationHeight < v.layout().designationHeight);
        QCOMPARE(v.DBEdit1->height(), v.layout().weighedDesignationHeight);
        v.Panel3->layout()->activate();
        const QRect line(v.weighedLine->mapTo(&v, QPoint(0, 0)), v.weighedLine->size());
        QVERIFY(line.bottom() < v.Panel2->geometry().top());
        v.resize(1366, 768);
        QCOMPARE(v.DBEdit1->height(), v.layout().designationHeight);
    }

    // A label found once drops its item out of the unknown codes' list when the shop registers it.
    void aRegisteredItemLeavesTheUnknownCodes()
    {
        const QString label = QStringLiteral("2100998004825"); // item 00998, 0.482 kg
        const QString key = QStringLiteral("2100998000001");
        m_shop->kiosk->scan(label);
        QVERIFY(unknowncodes::store().csv().contains(("\t" + key + ",").toLatin1()));
        m_shop->db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION, PRIX_DETAIL, ETAT_LOTS)"
                                          " values (98, 98, ?, 'CAMEMBERT', 2000, 'Actif')"),
                           {key});
        m_shop->kiosk->scan(label);
        QCOMPARE(m_shop->kiosk->view->cxCurrencyEdit1->text(), QStringLiteral("964.00"));
        QVERIFY(!unknowncodes::store().csv().contains(key.toLatin1()));
    }

    // A wrong pattern is said once the window is on the screen, naming it; the right ones are read.
    void saysAWrongPatternAtTheStart()
    {
        const QByteArray kept = qgetenv("QUELVANE_SCALE_LABELS");
        const auto restore = qScopeGuard([kept] { qputenv("QUELVANE_SCALE_LABELS", kept); });
        qputenv("QUELVANE_SCALE_LABELS", "21IIIIIWWWWC 23IIIIIPPPPPC/100>item");
        const std::unique_ptr<KioskUnderTest> opened = m_shop->openKiosk();
        KioskUnderTest &kiosk = *opened;
        QCOMPARE(kiosk.messages.size(), 1);
        QCOMPARE(kiosk.messages.front(),
                 QStringLiteral("Scale label pattern \"21IIIIIWWWWC\": 12 characters, where a label has 13.\n\nHint: "
                                "QUELVANE_SCALE_LABELS holds the patterns of the scale's labels; codes of this one are not"
                                " read as labels."));
        kiosk.scan(QStringLiteral("2304567012345"));
        QCOMPARE(kiosk.view->cxCurrencyEdit1->text(), QStringLiteral("12.34"));

        QProcess check;
        check.setWorkingDirectory(kiosk.directory());
        check.start(testbed::executable(QStringLiteral("quelvane")), {QStringLiteral("--check")});
        QVERIFY(check.waitForFinished(30000));
        const QString out = QString::fromUtf8(check.readAllStandardOutput());
        QCOMPARE(check.exitCode(), 1);
        QVERIFY2(out.contains(QStringLiteral("Scale labels (QUELVANE_SCALE_LABELS): 21IIIIIWWWWC 23IIIIIPPPPPC/100>item\n"
                                             "  checked: 1 pattern(s) read\n"
                                             "  problem: Scale label pattern \"21IIIIIWWWWC\": 12 characters, where a label has 13.\n")),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("1 problem found.")), qPrintable(out));
    }

    // The technician checks a shelf of labels in one go.
    void looksUpLabelsFromStandardInput()
    {
        QProcess p;
        p.setWorkingDirectory(m_shop->kiosk->directory());
        p.start(testbed::executable(QStringLiteral("quelvane")), {QStringLiteral("--lookup"), QStringLiteral("-")});
        p.write("2100123004829\n2304567012345\r\n2100999004824\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).remove(u'\r'),
                 QStringLiteral("578.40\tFROMAGE ROUGE\t0.482\t1200.00\n12.34\tPAIN DE CAMPAGNE\n") + lookup::NotRegistered + u'\n');
    }
};

QUELVANE_TEST_MAIN(TestLabelLookup)
#include "tst_labellookup.moc"
