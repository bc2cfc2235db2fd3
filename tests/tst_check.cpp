#include "tests/testbed/TestBed.h"

#include <QDir>
#include <QFile>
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

Run check(const QString &directory)
{
    QProcess p;
    p.setWorkingDirectory(directory);
    p.start(testbed::executable(QStringLiteral("quelvane")), {QStringLiteral("--check")});
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)};
}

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
        QCOMPARE(run.lines, QStringList{QStringLiteral("No problem found.")});
        QCOMPARE(run.exitCode, 0);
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
