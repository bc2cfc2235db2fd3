#include "data/DataSet.h"
#include "kiosk/BarcodeLookup.h"
#include "tests/testbed/TestBed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using testbed::Engine;
using testbed::TempDatabase;

namespace {

struct Run
{
    int exitCode;
    QStringList lines;
};

Run quelvane(const QString &directory, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess p;
    p.setWorkingDirectory(directory);
    p.start(testbed::executable(QStringLiteral("quelvane")), arguments);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)};
}

Run check(const QString &directory)
{
    return quelvane(directory, {QStringLiteral("--check")});
}

const QStringList AllIndexes = {
    QStringLiteral("CREATE INDEX QV_LOTS_UPPER_CODE_BARRE ON ARTICL_LOTS COMPUTED BY (UPPER(CODE_BARRE));"),
    QStringLiteral("CREATE INDEX QV_LOTS_UPPER_CODE_FARDO ON ARTICL_LOTS COMPUTED BY (UPPER(CODE_BARE_FARDO));"),
    QStringLiteral("CREATE INDEX QV_MULITE_UPPER_CODE_BARRE ON MULITE_CODE_BARRE COMPUTED BY (UPPER(CODE_BARRE));"),
    QStringLiteral("CREATE INDEX QV_LOTS_CLE_LOTS_AUTO ON ARTICL_LOTS (CLE_LOTS_AUTO);"),
};

} // namespace

// The installer's check: everything it finds at once, one line each; nothing changed.
class TestCheck : public QObject
{
    Q_OBJECT

private slots:
    // A shop folder with an Arabic name: the database path reaches the file system as it is, on
    // the embedded engine and through the server.
    void worksInAFolderWithAnArabicName()
    {
        QTemporaryDir parent;
        const QString shop = parent.filePath(QStringLiteral(u"متجر البركة"));
        QProcess demo;
        demo.start(testbed::executable(QStringLiteral("quelvane-demo-db")), {shop});
        QVERIFY(demo.waitForFinished(60000));
        QCOMPARE(demo.exitCode(), 0);
        QVERIFY(QFile::exists(QDir(shop).filePath(QStringLiteral("demo.fdb"))));

        // A second run overwrites nothing.
        const QByteArray chTxt = [&] {
            QFile f(QDir(shop).filePath(QStringLiteral("Ch.txt")));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const qint64 size = QFileInfo(QDir(shop).filePath(QStringLiteral("demo.fdb"))).size();
        QProcess again;
        again.start(testbed::executable(QStringLiteral("quelvane-demo-db")), {shop});
        QVERIFY(again.waitForFinished(60000));
        QCOMPARE(again.exitCode(), 1);
        QVERIFY(QString::fromUtf8(again.readAllStandardError()).contains(QStringLiteral("already exists")));
        QFile written(QDir(shop).filePath(QStringLiteral("Ch.txt")));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), chTxt);
        QCOMPARE(QFileInfo(QDir(shop).filePath(QStringLiteral("demo.fdb"))).size(), size);
        QProcess help;
        help.start(testbed::executable(QStringLiteral("quelvane-demo-db")), {QStringLiteral("--help")});
        QVERIFY(help.waitForFinished(60000));
        QCOMPARE(help.exitCode(), 0);
        QVERIFY(QString::fromUtf8(help.readAllStandardOutput()).contains(QStringLiteral("never overwrites")));

        auto lookUp = [&] {
            QProcess p;
            p.setWorkingDirectory(shop);
            p.start(testbed::executable(QStringLiteral("quelvane")), {QStringLiteral("--lookup"), QStringLiteral("6130001000014")});
            p.waitForFinished(60000);
            return QStringLiteral("%1 %2%3").arg(p.exitCode()).arg(QString::fromUtf8(p.readAllStandardOutput()),
                                                                   QString::fromUtf8(p.readAllStandardError()));
        };
        QCOMPARE(lookUp(), QStringLiteral(u"0 110.00\tحليب كامل الدسم 1 لتر\n"));

        const QString onServer = testbed::serverAddress() + u':' + QDir(shop).filePath(QStringLiteral("demo.fdb"));
        testbed::writeFile(shop, QStringLiteral("Ch.txt"), "\xEF\xBB\xBF" + (onServer + QStringLiteral("\r\n")).repeated(2).toUtf8());
        QCOMPARE(lookUp(), QStringLiteral(u"0 110.00\tحليب كامل الدسم 1 لتر\n"));
    }

    void findsNothingOnAGoodDatabase()
    {
        TempDatabase db(Engine::Server);
        testbed::writeChTxt(db.directory(), {db.connectionString(), db.connectionString()});
        const Run run = check(db.directory());
        QCOMPARE(run.lines.size(), 2);
        QCOMPARE(run.lines.front(), QStringLiteral("No problem found."));
        // The missing indexes are a note, not a problem.
        QVERIFY2(run.lines.back().startsWith(QStringLiteral("Note: the database lacks 4 of the indexes the lookups can use")),
                 qPrintable(run.lines.back()));
        QVERIFY(run.lines.back().contains(QStringLiteral("with 0 lots one lookup of an unknown code took ")));
        QCOMPARE(run.exitCode, 0);
    }

    // What the lookups can use and the database lacks, by expression whatever the index's name.
    void advisesTheMissingIndexes_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("advised");
        QTest::newRow("bare") << QStringList{} << AllIndexes;
        QTest::newRow("partly") << QStringList{QStringLiteral("create index SHOP_UP on ARTICL_LOTS computed by (upper( CODE_BARRE ))"),
                                               QStringLiteral("alter table ARTICL_LOTS add constraint PK_LOTS primary key (CLE_LOTS_AUTO)")}
                                << QStringList{AllIndexes[1], AllIndexes[2]};
        QTest::newRow("inactive does not count")
            << QStringList{QStringLiteral("create index SHOP_UP on ARTICL_LOTS computed by (upper(CODE_BARRE))"),
                           QStringLiteral("alter index SHOP_UP inactive")}
            << AllIndexes;
        QTest::newRow("fully") << AllIndexes << QStringList{};
    }

    void advisesTheMissingIndexes()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, advised);
        TempDatabase db(Engine::Server);
        db.execute(QStringLiteral("update ARTICL_LOTS set CLE_LOTS_AUTO = 0 where CLE_LOTS_AUTO is null"));
        db.execute(QStringLiteral("alter table ARTICL_LOTS alter CLE_LOTS_AUTO set not null"));
        for (QString sql : present)
            db.execute(sql.remove(u';'));
        testbed::writeChTxt(db.directory(), {db.connectionString(), db.connectionString()});
        const Run run = quelvane(db.directory(), {QStringLiteral("--advise-indexes")});
        QCOMPARE(run.lines, advised);
        QCOMPARE(run.exitCode, 0);
    }

    // The technician creates them; the lookups' plans then use them.
    void createsTheIndexes()
    {
        TempDatabase db(Engine::Server);
        testbed::writeChTxt(db.directory(), {db.connectionString(), db.connectionString()});
        Run run = quelvane(db.directory(), {QStringLiteral("--create-indexes")});
        QStringList created;
        for (const QString &statement : AllIndexes)
            created << QStringLiteral("Created: ") + statement;
        QCOMPARE(run.lines, created);
        QCOMPARE(run.exitCode, 0);
        run = quelvane(db.directory(), {QStringLiteral("--create-indexes")});
        QCOMPARE(run.lines, QStringList{QStringLiteral("Every index the lookups can use is there.")});
        QCOMPARE(quelvane(db.directory(), {QStringLiteral("--advise-indexes")}).lines, QStringList{});
        QCOMPARE(check(db.directory()).lines, QStringList{QStringLiteral("No problem found.")});

        Attachment a = Attachment::attach(testbed::client(), db.connectionString(), testbed::login(), testbed::texts());
        const QString planA = a.plan(parseNamedParameters(lookup::StatementA).sql);
        QVERIFY2(planA.contains(QStringLiteral("QV_LOTS_UPPER_CODE_BARRE")) && planA.contains(QStringLiteral("QV_LOTS_UPPER_CODE_FARDO")),
                 qPrintable(planA));
        QVERIFY2(!planA.contains(QStringLiteral("NATURAL")), qPrintable(planA));
        const QString planB = a.plan(parseNamedParameters(lookup::StatementB).sql);
        QVERIFY2(planB.contains(QStringLiteral("QV_MULITE_UPPER_CODE_BARRE")) && planB.contains(QStringLiteral("QV_LOTS_CLE_LOTS_AUTO")),
                 qPrintable(planB));
        QVERIFY2(!planB.contains(QStringLiteral("NATURAL")), qPrintable(planB));
    }

    // The command line says what it does; what the kiosk does not know is logged and ignored,
    // and the kiosk starts.
    void explainsItsCommandLine()
    {
        QTemporaryDir dir;
        const Run help = quelvane(dir.path(), {QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.lines.join(u'\n').contains(QStringLiteral("--advise-indexes")));
        const Run version = quelvane(dir.path(), {QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.lines, QStringList{QStringLiteral("quelvane 1.0")});

        TempDatabase db(Engine::Server);
        testbed::writeChTxt(db.directory(), {db.connectionString(), db.connectionString()});
        QProcess kiosk;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        kiosk.setProcessEnvironment(env);
        kiosk.setWorkingDirectory(db.directory());
        kiosk.start(testbed::executable(QStringLiteral("quelvane")), {QStringLiteral("--kiosk-mode"), QStringLiteral("extra")});
        QVERIFY(kiosk.waitForStarted());
        // Its window is built: it serves the single-instance guard.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("quelvane-QUELVANE.sock"))), 20000);
        QCOMPARE(kiosk.state(), QProcess::Running);
        kiosk.terminate();
        QVERIFY(kiosk.waitForFinished(10000));
        const QString logged = QString::fromUtf8(kiosk.readAllStandardError());
        QVERIFY2(logged.contains(QStringLiteral("Unknown option 'kiosk-mode'")), qPrintable(logged));
        QVERIFY2(logged.contains(QStringLiteral("Arguments ignored: extra")), qPrintable(logged));
    }

    // Many codes on one attachment: hits, misses and a failure, one line each, in order.
    void looksUpEveryCodeOfItsInput()
    {
        TempDatabase db(Engine::Server);
        db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION, PRIX_DETAIL, ETAT_LOTS)"
                                  " values (1, 1, 'HIT1', 'Premier', 10, 'Actif')"));
        db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION, PRIX_DETAIL, ETAT_LOTS)"
                                  " values (2, 2, 'HIT2', 'Second', 20.5, 'Actif')"));
        // An extra barcode whose row the engine cannot read: its lookup fails, the others go on.
        db.execute(QStringLiteral("alter table MULITE_CODE_BARRE add BROKEN computed by (1 / (CLE_MULITE - 99))"));
        db.execute(QStringLiteral("insert into MULITE_CODE_BARRE (CLE_MULITE, CODE_BARRE, CLE_LOTS_AUTO) values (99, 'BAD', 1)"));
        testbed::writeChTxt(db.directory(), {db.connectionString(), db.connectionString()});

        const Run run = quelvane(db.directory(), {QStringLiteral("--lookup"), QStringLiteral("-")},
                                 "hit1\nMISS\r\nBAD\nHIT2\n");
        QCOMPARE(run.lines.size(), 4);
        QCOMPARE(run.lines[0], QStringLiteral("10.00\tPremier"));
        QCOMPARE(run.lines[1], lookup::NotRegistered);
        QVERIFY2(run.lines[2].startsWith(QStringLiteral("error\t")) && run.lines[2].contains(QStringLiteral("divide")),
                 qPrintable(run.lines[2]));
        QCOMPARE(run.lines[3], QStringLiteral("20.50\tSecond"));
        QCOMPARE(run.exitCode, 2);

        QCOMPARE(quelvane(db.directory(), {QStringLiteral("--lookup"), QStringLiteral("-")}, "HIT1\nMISS\n").exitCode, 0);
        QCOMPARE(quelvane(db.directory(), {QStringLiteral("--lookup"), QStringLiteral("-")}, "MISS\n").exitCode, 1);
    }

    void namesEveryProblem()
    {
        TempDatabase db(Engine::Server, {posschema::createArticlLots({{"RESTOUREN", ""}, {"QUNTITIE_LOTS_INSTIAL", ""},
                                                                     {"CLE_TIERS", "BIGINT"}}),
                                         posschema::createEntet()});
        testbed::writeChTxt(db.directory(), {db.connectionString(), db.connectionString()});
        const Run run = check(db.directory());
        QCOMPARE(run.exitCode, 1);
        const QStringList expected{
            QStringLiteral("ARTICLE_SEL_COMPTOIR: Type mismatch for field 'CLE_TIERS', expecting: Integer actual: LargeInt"),
            QStringLiteral("ARTICLE_SEL_COMPTOIR: Field 'QUNTITIE_LOTS_INSTIAL' not found"),
            QStringLiteral("ARTICLE_SEL_COMPTOIR: Field 'RESTOUREN' not found"),
        };
        QCOMPARE(run.lines.mid(0, 3), expected);
        // The missing tables: statement B's and the company's.
        QCOMPARE(run.lines.size(), 5);
        QVERIFY2(run.lines.at(3).contains(QStringLiteral("MULITE_CODE_BARRE")), qPrintable(run.lines.at(3)));
        QVERIFY2(run.lines.at(4).contains(QStringLiteral("ENTREPRISE")), qPrintable(run.lines.at(4)));
        QCOMPARE(db.query(QStringLiteral("select count(*) from ENTET")).rows.front().front(), Value(qint64(0)));
    }

    void reportsAnUnreachableDatabase()
    {
        QTemporaryDir dir;
        testbed::writeChTxt(dir.path(), {dir.filePath(QStringLiteral("none.fdb"))});
        const Run run = check(dir.path());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.lines.size(), 2);
        QVERIFY(run.lines.at(0).startsWith(QStringLiteral("I/O error")));
        QCOMPARE(run.lines.at(1), QStringLiteral("List index out of bounds (1)"));
    }
};

QTEST_GUILESS_MAIN(TestCheck)
#include "tst_check.moc"
