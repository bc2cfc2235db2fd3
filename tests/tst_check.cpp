/*
 * Runs the built quelvane program as a child process, as a technician would at a shop's PC, and
 * checks its exit status and what it prints for --check, --lookup, the index commands and
 * --create-kiosk-login. A typical test creates a database, writes a Ch.txt naming it into a folder
 * and starts the program with that folder as working directory; the outcome comes back as a Run.
 * Login, code page and PIN reach the child through its environment, so a test changes them without
 * touching its own process. The hints for error codes are checked directly, without a child.
 */
#include "base/platform/System.h"
#include "data/ConnectionParameters.h"
#include "data/ConnectionSetup.h"
#include "data/DataSet.h"
#include "data/DatabaseThread.h"
#include "data/FailureHints.h"
#include "data/FieldLists.h"
#include "data/Firebird.h"
#include "data/Table.h"
#include "data/UniConnection.h"
#include "kiosk/BarcodeLookup.h"
#include "tests/testbed/TestBed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <optional>

using testbed::Engine;
using testbed::TempDatabase;

namespace {

// What a finished child left behind. Tests compare it as a whole or search its lines.
struct Run
{
    // For --check the tests expect 0 without problems and 1 with some; for --lookup 0, 1 and 2
    // stand for found, not found and failed.
    int exitCode;
    // Without the empty lines, so an index into the list counts printed text only.
    QStringList lines;
};

// The environment is evaluated anew at each call that leaves it out, so a child started that way
// has the login and settings of the test process at that moment.
Run quelvane(const QString &directory, const QStringList &arguments, const QByteArray &input = {},
             const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(environment);
    // The program looks for Ch.txt in the folder it is started in, so the working directory is
    // what selects the database.
    p.setWorkingDirectory(directory);
    p.start(testbed::executable(QStringLiteral("quelvane")), arguments);
    p.write(input);
    // Gives the child the end of its input. Without it, a command that reads standard input to the
    // end, such as "--lookup -", would go on waiting for more codes.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)};
}

// The same with standard error after standard output, for the commands that speak there.
Run quelvaneWithErrors(const QString &directory, const QStringList &arguments, const QByteArray &input,
                       const QProcessEnvironment &environment)
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.setWorkingDirectory(directory);
    // Both channels arrive in one stream, so a message is found whichever of them it was written
    // to, and a password can be shown to be absent from both.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(testbed::executable(QStringLiteral("quelvane")), arguments);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAll()).split(u'\n', Qt::SkipEmptyParts)};
}

// Starts from the system's environment and replaces the two login variables in a copy; this
// process keeps its own login, which the test databases are managed with.
QProcessEnvironment loggedInAs(const QString &user, const QString &password)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), user);
    env.insert(QStringLiteral("ISC_PASSWORD"), password);
    return env;
}

Run check(const QString &directory)
{
    return quelvane(directory, {QStringLiteral("--check")});
}

// The exact statements the program prints, in its order. The tests compare the whole list and pick
// entries by position, so a change of text or order has to be made here and in the program
// together. The first two serve lookup statement A, the last two statement B.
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
        // Only the parent folder exists; the shop's folder is left for the demo program to make,
        // under its Arabic name.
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
        // Together with the bytes of Ch.txt this is the state that the refused second run is
        // compared with afterwards.
        const qint64 size = QFileInfo(QDir(shop).filePath(QStringLiteral("demo.fdb"))).size();
        QProcess again;
        again.start(testbed::executable(QStringLiteral("quelvane-demo-db")), {shop});
        QVERIFY(again.waitForFinished(60000));
        // Refusing is a failure with its own status, not a silent success, so a script can tell
        // that no new database was made.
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

        // Puts status, output and errors into one text, so the comparison also fails when anything
        // is written to standard error. The two outputs are inserted by a single arg() call, which
        // keeps a percent sign in the first from being taken for a place marker.
        auto lookUp = [&] {
            QProcess p;
            p.setWorkingDirectory(shop);
            p.start(testbed::executable(QStringLiteral("quelvane")), {QStringLiteral("--lookup"), QStringLiteral("6130001000014")});
            p.waitForFinished(60000);
            return QStringLiteral("%1 %2%3").arg(p.exitCode()).arg(QString::fromUtf8(p.readAllStandardOutput()),
                                                                   QString::fromUtf8(p.readAllStandardError()));
        };
        QCOMPARE(lookUp(), QStringLiteral(u"0 110.00\tحليب كامل الدسم 1 لتر\n"));

        // The same file, now named as address/port:path, so the Arabic folder name has to pass
        // through the network protocol to the server as well.
        const QString onServer = testbed::serverAddress() + u':' + QDir(shop).filePath(QStringLiteral("demo.fdb"));
        // Written as a Windows editor would save it: a UTF-8 byte order mark in front and CR LF at
        // the line ends. The mark must not become part of the first connection string. The line is
        // repeated because Ch.txt has two lines, one for lookups and one for the shop header.
        testbed::writeFile(shop, QStringLiteral("Ch.txt"), "\xEF\xBB\xBF" + (onServer + QStringLiteral("\r\n")).repeated(2).toUtf8());
        QCOMPARE(lookUp(), QStringLiteral(u"0 110.00\tحليب كامل الدسم 1 لتر\n"));
    }

    void findsNothingOnAGoodDatabase()
    {
        TempDatabase db(Engine::Server);
        testbed::writeChTxt(db.directory(), {db.connectionString(), db.connectionString()});
        // The lines expected below depend on the environment of the test run: its login must be
        // SYSDBA, and QUELVANE_EDITOR_PIN and QUELVANE_METRICS_LISTEN must be unset.
        const Run run = check(db.directory());
        // What was checked, line by line.
        const QStringList expected{
            QStringLiteral("Ch.txt: ") + QDir(db.directory()).filePath(QStringLiteral("Ch.txt")),
            QStringLiteral("  checked: read, 2 line(s)"),
            QStringLiteral("Line 1 (lookups and company record): %1, user SYSDBA").arg(db.connectionString()),
            QStringLiteral("  checked: attached"),
            QStringLiteral("  checked: ARTICLE_SEL_COMPTOIR: its statement prepared, its 110 fields bound"),
            QStringLiteral("  checked: the lookup by extra barcode prepared"),
            QStringLiteral("  checked: Entreprise: its statement prepared, its 3 fields bound"),
            QStringLiteral("Line 2 (shop header): %1, user SYSDBA").arg(db.connectionString()),
            QStringLiteral("  checked: attached"),
            QStringLiteral("  checked: ENTET: its statement prepared, its 8 fields bound"),
            QStringLiteral("No problem found."),
            QStringLiteral("Note: the login SYSDBA may change everything in the shop's database, its prices included; give the"
                           " kiosk a login of its own that may only read the catalogue: quelvane --create-kiosk-login KIOSK run"
                           " with SYSDBA's login (the password read from standard input), then ISC_USER=KIOSK and its password"
                           " in ") + platform::whereSettingsAreChanged() + u'.',
            QStringLiteral("Note: QUELVANE_EDITOR_PIN is not set: anyone at the kiosk can open the shop information editor."),
            QStringLiteral("Monitoring endpoint: off (QUELVANE_METRICS_LISTEN unset)"),
        };
        // The last line holds a measured time and cannot be compared in full, so the lines before
        // it are compared exactly and the last one by its parts.
        QCOMPARE(run.lines.mid(0, expected.size()), expected);
        // Exactly one line more than expected: an additional note or problem would fail here.
        QCOMPARE(run.lines.size(), expected.size() + 1);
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
        // A bare schema has none of the four, so the advice is the full list.
        QTest::newRow("bare") << QStringList{} << AllIndexes;
        // The first index differs from the advised one in name, case and blanks, yet covers entry
        // 0; the primary key brings an index on CLE_LOTS_AUTO and so covers entry 3. Entries 1 and
        // 2 remain.
        QTest::newRow("partly") << QStringList{QStringLiteral("create index SHOP_UP on ARTICL_LOTS computed by (upper( CODE_BARRE ))"),
                                               QStringLiteral("alter table ARTICL_LOTS add constraint PK_LOTS primary key (CLE_LOTS_AUTO)")}
                                << QStringList{AllIndexes[1], AllIndexes[2]};
        // The index exists in the database but the engine does not use an inactive one, so it has
        // to be advised all the same.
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
        // The primary key of the "partly" row needs a column that is NOT NULL, and that in turn
        // needs a table without NULLs in it; hence the order of these two statements. They run for
        // the other rows too, where they do no harm.
        db.execute(QStringLiteral("update ARTICL_LOTS set CLE_LOTS_AUTO = 0 where CLE_LOTS_AUTO is null"));
        db.execute(QStringLiteral("alter table ARTICL_LOTS alter CLE_LOTS_AUTO set not null"));
        // Taken by value because remove() edits the string in place. The entries of AllIndexes end
        // in a semicolon, which is taken off before they are executed.
        for (QString sql : present)
            db.execute(sql.remove(u';'));
        testbed::writeChTxt(db.directory(), {db.connectionString(), db.connectionString()});
        const Run run = quelvane(db.directory(), {QStringLiteral("--advise-indexes")});
        // The output is the bare statements and nothing else, so it can be fed to an SQL tool;
        // with all indexes present it is empty, and the status is 0 either way.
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
        // Each index is reported on its own line and in the order of AllIndexes.
        for (const QString &statement : AllIndexes)
            created << QStringLiteral("Created: ") + statement;
        QCOMPARE(run.lines, created);
        QCOMPARE(run.exitCode, 0);
        // Running the command twice is harmless: the second run finds the four indexes and says so
        // instead of failing on names already taken.
        run = quelvane(db.directory(), {QStringLiteral("--create-indexes")});
        QCOMPARE(run.lines, QStringList{QStringLiteral("Every index the lookups can use is there.")});
        QCOMPARE(quelvane(db.directory(), {QStringLiteral("--advise-indexes")}).lines, QStringList{});
        const QStringList checked = check(db.directory()).lines;
        QVERIFY(checked.contains(QStringLiteral("No problem found.")));
        // The note on missing indexes comes last when there is one, as
        // findsNothingOnAGoodDatabase() shows, so looking at the last line suffices.
        QVERIFY2(!checked.last().startsWith(QStringLiteral("Note: the database lacks")), qPrintable(checked.last()));

        // An attachment made after the indexes were created, with which the engine is asked for
        // its plans directly, not through the program.
        Attachment a = Attachment::attach(testbed::client(), db.connectionString(), testbed::login(), testbed::texts());
        // The lookup statements are written with named parameters, which Firebird does not know;
        // the parsed form is what can be prepared.
        const QString planA = a.plan(parseNamedParameters(lookup::StatementA).sql);
        QVERIFY2(planA.contains(QStringLiteral("QV_LOTS_UPPER_CODE_BARRE")) && planA.contains(QStringLiteral("QV_LOTS_UPPER_CODE_FARDO")),
                 qPrintable(planA));
        // NATURAL in a Firebird plan means that a table is read from end to end. Finding the index
        // names alone would not rule that out for another part of the statement.
        QVERIFY2(!planA.contains(QStringLiteral("NATURAL")), qPrintable(planA));
        const QString planB = a.plan(parseNamedParameters(lookup::StatementB).sql);
        QVERIFY2(planB.contains(QStringLiteral("QV_MULITE_UPPER_CODE_BARRE")) && planB.contains(QStringLiteral("QV_LOTS_CLE_LOTS_AUTO")),
                 qPrintable(planB));
        QVERIFY2(!planB.contains(QStringLiteral("NATURAL")), qPrintable(planB));
    }

    // Without a display the kiosk says so in one line and ends with status 2, whatever its
    // arguments (Qt aborted it, status 134, with a hint to reinstall).
    void saysWhenThereIsNoDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList();
        // An unknown option does not stop the kiosk from starting, so this run gets as far as the
        // missing display too.
        QTest::newRow("a mistyped command") << QStringList{QStringLiteral("--chek")};
    }

    void saysWhenThereIsNoDisplay()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        QProcess kiosk;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // All ways to a display are closed: X11, Wayland and a platform chosen by name. A leftover
        // QT_QPA_PLATFORM=offscreen from the test run would let the kiosk start.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // An empty folder, so no Wayland socket of the user's session can be found in it either.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        kiosk.setProcessEnvironment(env);
        kiosk.setWorkingDirectory(dir.path());
        kiosk.start(testbed::executable(QStringLiteral("quelvane")), arguments);
        QVERIFY(kiosk.waitForFinished(20000));
        // Tells an orderly exit from an abort by signal, which the exit code alone does not.
        QCOMPARE(kiosk.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kiosk.exitCode(), 2);
        const QStringList said = QString::fromUtf8(kiosk.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        // Only the last line is compared, as other messages may be written before it.
        QCOMPARE(said.last(), QStringLiteral("quelvane: no display to show the kiosk on (DISPLAY is not set); the technician's"
                                             " commands need none (quelvane --help)."));
    }

    // The command line says what it does; what the kiosk does not know is logged and ignored,
    // and the kiosk starts.
    void explainsItsCommandLine()
    {
        // An empty folder: --help and --version have to answer without a Ch.txt and without a
        // database.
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
        // A runtime folder of the test's own, so the socket waited for below is this kiosk's, and
        // a kiosk already running for the same user is not met.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        // Qt's offscreen platform gives the kiosk a window without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        kiosk.setProcessEnvironment(env);
        kiosk.setWorkingDirectory(db.directory());
        kiosk.start(testbed::executable(QStringLiteral("quelvane")), {QStringLiteral("--kiosk-mode"), QStringLiteral("Stray-Word-42")});
        QVERIFY(kiosk.waitForStarted());
        // Its window is built: it serves the single-instance guard.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("quelvane-QUELVANE.sock"))), 20000);
        // The socket shows that the kiosk got through its start; this shows that the unknown
        // arguments did not end it afterwards.
        QCOMPARE(kiosk.state(), QProcess::Running);
        kiosk.terminate();
        // Waiting first makes sure that the log read below is complete.
        QVERIFY(kiosk.waitForFinished(10000));
        const QString logged = QString::fromUtf8(kiosk.readAllStandardError());
        QVERIFY2(logged.contains(QStringLiteral("Unknown option 'kiosk-mode'")), qPrintable(logged));
        // Counted, not repeated: a word there may be a password typed where it does not belong.
        QVERIFY2(logged.contains(QStringLiteral("1 argument(s) ignored")) && !logged.contains(QStringLiteral("Stray-Word-42")),
                 qPrintable(logged));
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
        // The insert succeeds because a computed column is evaluated when it is read: 1 / (99 -
        // 99) then divides by zero. Another CLE_MULITE would give a value.
        db.execute(QStringLiteral("insert into MULITE_CODE_BARRE (CLE_MULITE, CODE_BARRE, CLE_LOTS_AUTO) values (99, 'BAD', 1)"));
        testbed::writeChTxt(db.directory(), {db.connectionString(), db.connectionString()});

        // The four codes also vary in form: "hit1" is lower case and must find HIT1, and "MISS"
        // ends in CR LF, whose CR must not count as part of the code.
        const Run run = quelvane(db.directory(), {QStringLiteral("--lookup"), QStringLiteral("-")},
                                 "hit1\nMISS\r\nBAD\nHIT2\n");
        // One line for each code, so a caller can match answers to codes by position even though
        // the third one fails.
        QCOMPARE(run.lines.size(), 4);
        QCOMPARE(run.lines[0], QStringLiteral("10.00\tPremier"));
        QCOMPARE(run.lines[1], lookup::NotRegistered);
        QVERIFY2(run.lines[2].startsWith(QStringLiteral("error\t")) && run.lines[2].contains(QStringLiteral("divide")),
                 qPrintable(run.lines[2]));
        QCOMPARE(run.lines[3], QStringLiteral("20.50\tSecond"));
        // A single failure decides the status, although two codes were found.
        QCOMPARE(run.exitCode, 2);

        // With no failure, one hit is enough for 0; the next line shows that 1 is left for an
        // input in which nothing was found.
        QCOMPARE(quelvane(db.directory(), {QStringLiteral("--lookup"), QStringLiteral("-")}, "HIT1\nMISS\n").exitCode, 0);
        QCOMPARE(quelvane(db.directory(), {QStringLiteral("--lookup"), QStringLiteral("-")}, "MISS\n").exitCode, 1);
    }

    void namesEveryProblem()
    {
        // Only ARTICL_LOTS and ENTET are created. The three overrides give three binding problems,
        // and the two absent tables one each, which makes the five counted below.
        TempDatabase db(Engine::Server, {posschema::createArticlLots({{"RESTOUREN", ""}, {"QUNTITIE_LOTS_INSTIAL", ""},
                                                                     {"CLE_TIERS", "BIGINT"}}),
                                         posschema::createEntet()});
        testbed::writeChTxt(db.directory(), {db.connectionString(), db.connectionString()});
        const Run run = check(db.directory());
        QCOMPARE(run.exitCode, 1);
        QStringList problems;
        for (const QString &line : run.lines) {
            // The cut at 11 is the length of "  problem: ", so the bare message remains for
            // comparison.
            if (line.startsWith(QStringLiteral("  problem: ")))
                problems << line.mid(11);
        }
        // In the order of the field list, not in that of the overrides. Unlike opening the query,
        // which stops at the first mismatch, the check lists them all.
        const QStringList expected{
            QStringLiteral("ARTICLE_SEL_COMPTOIR: Type mismatch for field 'CLE_TIERS', expecting: Integer actual: LargeInt"),
            QStringLiteral("ARTICLE_SEL_COMPTOIR: Field 'QUNTITIE_LOTS_INSTIAL' not found"),
            QStringLiteral("ARTICLE_SEL_COMPTOIR: Field 'RESTOUREN' not found"),
        };
        // The binding messages are the program's own and compared exactly. The other two come from
        // the engine, so only the table's name is looked for in them.
        QCOMPARE(problems.mid(0, 3), expected);
        // The missing tables: statement B's and the company's.
        QCOMPARE(problems.size(), 5);
        QVERIFY2(problems.at(3).contains(QStringLiteral("MULITE_CODE_BARRE")), qPrintable(problems.at(3)));
        QVERIFY2(problems.at(4).contains(QStringLiteral("ENTREPRISE")), qPrintable(problems.at(4)));
        QVERIFY(run.lines.contains(QStringLiteral("5 problems found.")));
        // The check only reads: the shop header table is still empty, with no row added for it.
        QCOMPARE(db.query(QStringLiteral("select count(*) from ENTET")).rows.front().front(), Value(qint64(0)));
    }

    // The hints follow the engine's error codes, never the words of its message: a host name
    // that does not resolve ("...was not found in the hosts file...") is not a missing column,
    // and a login refused in a message that says "not found" is a login.
    void hintsFollowTheErrorCodes_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<long>>("codes");
        QTest::addColumn<QString>("hint"); // its start; empty: none
        const QString resolve = QStringLiteral("Unable to complete network request to host \"caisse-pc\". -Failed to locate"
                                               " host machine. -The specified name was not found in the hosts file or"
                                               " Domain Name Services.");
        // This row and the next share their first code, and the second one tells an unknown host
        // name from a refused connection. A hint chosen by the first code alone would get one of
        // them wrong.
        QTest::newRow("name does not resolve") << resolve << QList<long>{335544721, 335544704} << "the host name does not resolve";
        QTest::newRow("connection refused") << "Unable to complete network request to host \"127.0.0.1\". -Failed to"
                                               " establish a connection. -Connection refused"
                                            << QList<long>{335544721, 335544722} << "no Firebird server answers";
        QTest::newRow("login refused, saying not found") << "Your user name and password are not defined (user not found)"
                                                         << QList<long>{335544472} << "the login is ISC_USER";
        QTest::newRow("login failed on this PC") << "Error occurred during login, please check server firebird.log for details"
                                                 << QList<long>{335545106} << "the login could not be made for a reason other";
        QTest::newRow("file missing") << "I/O error during \"open\" operation for file \"/x.fdb\" -Error while trying to open"
                                         " file -No such file or directory"
                                      << QList<long>{335544344, 335544734} << "the path names a file";
        // Here too the first code is that of the missing file above; 335545107 in place of
        // 335544734 makes the difference between a wrong path and a database in use.
        QTest::newRow("held by another program") << "I/O error during \"lock\" operation for file \"/x.fdb\" -Database"
                                                    " already opened with engine instance, incompatible with current"
                                                 << QList<long>{335544344, 335545107} << "another program holds this database";
        QTest::newRow("table unknown") << "Dynamic SQL Error -SQL error code = -204 -Table unknown -MULITE_CODE_BARRE"
                                       << QList<long>{335544569, 335544436, 335544580} << "the shop's database lacks a table";
        // The words "not found" are there but no code that has a hint, so none is given: no hint
        // is better than a misleading one.
        QTest::newRow("not found, cause unknown") << "Feature not found in the engine" << QList<long>{335544382} << "";
    }

    void hintsFollowTheErrorCodes()
    {
        QFETCH(QString, message);
        QFETCH(QList<long>, codes);
        QFETCH(QString, hint);
        // The error is put together by hand from text and codes, so situations that are hard to
        // bring about need no server.
        const fb::DbError failure(message, std::vector<long>(codes.begin(), codes.end()));
        const QString given = failurehint::forFailure(failure);
        if (hint.isEmpty())
            QCOMPARE(given, QString());
        else
            QVERIFY2(given.startsWith(hint), qPrintable(given));
        // What to change is named where this system changes it: the login in the settings, a
        // path or a host in Ch.txt.
        const std::vector<long> list(codes.begin(), codes.end());
        // Looks for a code at any position of the list, as the deciding one is not always the
        // first.
        const auto has = [&](long code) { return std::find(list.begin(), list.end(), code) != list.end(); };
        if (has(335544472))
            QVERIFY2(given.contains(platform::whereSettingsAreChanged()), qPrintable(given));
        if (has(335544734) || has(335544704) || has(335545107))
            QVERIFY2(given.contains(platform::whereChTxtIsWritten()), qPrintable(given));
        // A server that does not answer in time yields no engine codes at all, yet it must get a
        // hint as well.
        QCOMPARE(failurehint::forFailure(NoAnswer(std::chrono::milliseconds(8000))).isEmpty(), false);
    }

    // The kiosk's own login, made by the technician's command on the real server: the kiosk
    // prices and saves the shop header with it, and it may change no price. Made again, it takes
    // the new password and loses any right given meanwhile.
    void theKiosksOwnLogin()
    {
        TempDatabase db(Engine::Server);
        db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION, PRIX_DETAIL,"
                                  " ETAT_LOTS) values (1, 1, '1000000000017', 'Lait entier 1 L', 120.5, 'Actif')"));
        db.execute(QStringLiteral("insert into ENTREPRISE values (1, 'Shop', null)"));
        testbed::writeChTxt(db.directory(), {db.connectionString(), db.connectionString()});
        // Firebird keeps its users for the whole server and not in the test's database, so the
        // process id keeps runs that share a server from meeting each other's login.
        const QString name = QStringLiteral("KIOSK_%1").arg(QCoreApplication::applicationPid());
        // The user would outlive the temporary database, so it is dropped however the test ends,
        // also when a failed check returns early. Declared after the database, the guard runs
        // while that still exists.
        const auto dropUser = qScopeGuard([&] {
            try {
                // An exception must not leave a guard that runs during destruction, and the user
                // may not exist when its creation failed; hence the catch that ignores it.
                db.execute(QStringLiteral("DROP USER %1").arg(name));
            } catch (const std::exception &) {
            }
        });
        const QProcessEnvironment admin = QProcessEnvironment::systemEnvironment();
        const auto make = [&](const QByteArray &password) {
            // The name is given in lower case while the logins below use upper case: the command
            // has to treat it as Firebird treats an unquoted name. The password goes in by
            // standard input, as one line.
            return quelvaneWithErrors(db.directory(), {QStringLiteral("--create-kiosk-login"), name.toLower()}, password + "\n", admin);
        };

        const Run made = make("Kiosk-Pw-1");
        const QString said = made.lines.join(u'\n');
        QVERIFY2(made.exitCode == 0, qPrintable(said));
        for (const QString &line : {QStringLiteral("Done: SELECT on ARTICL_LOTS"), QStringLiteral("Done: SELECT on MULITE_CODE_BARRE"),
                                    QStringLiteral("Done: SELECT on ENTREPRISE"), QStringLiteral("Done: SELECT, INSERT, UPDATE on ENTET")})
            QVERIFY2(made.lines.contains(line), qPrintable(said));
        // Both channels are searched, since the output is the merged one.
        QVERIFY(!said.contains(QStringLiteral("Kiosk-Pw-1")));

        // A scan.
        const Run scan = quelvane(db.directory(), {QStringLiteral("--lookup"), QStringLiteral("1000000000017")}, {},
                                  loggedInAs(name, QStringLiteral("Kiosk-Pw-1")));
        QCOMPARE(scan.exitCode, 0);
        QCOMPARE(scan.lines, QStringList{QStringLiteral("120.50\tLait entier 1 L")});

        // --check: no problem, and no note on the login's rights; SYSDBA gets one.
        const Run asKiosk = quelvane(db.directory(), {QStringLiteral("--check")}, {}, loggedInAs(name, QStringLiteral("Kiosk-Pw-1")));
        QVERIFY2(asKiosk.lines.contains(QStringLiteral("No problem found.")), qPrintable(asKiosk.lines.join(u'\n')));
        // "may change" stands in the note for SYSDBA and in the one for a login with too many
        // rights, so its absence excludes both.
        QVERIFY2(!asKiosk.lines.join(u'\n').contains(QStringLiteral("may change")), qPrintable(asKiosk.lines.join(u'\n')));
        const Run asSysdba = quelvane(db.directory(), {QStringLiteral("--check")}, {}, admin);
        QVERIFY2(asSysdba.lines.join(u'\n').contains(QStringLiteral("Note: the login SYSDBA may change everything in the shop's"
                                                                     " database, its prices included; give the kiosk a login of its own")),
                 qPrintable(asSysdba.lines.join(u'\n')));

        // The editor's save, and a price change, through the data layer logged in as the kiosk.
        {
            // The parameters are shared by the whole process, so the old ones are kept and put
            // back by the guard below, also when a check fails and returns early. Otherwise the
            // rest of the test would go on as the kiosk's login.
            const ConnectionParameters before = connectionparameters::current();
            ConnectionParameters kiosk = before;
            kiosk.user = name;
            kiosk.password = QStringLiteral("Kiosk-Pw-1");
            connectionparameters::install(kiosk);
            const auto restore = qScopeGuard([before] { connectionparameters::install(before); });
            // Created after install(), so that it connects with the kiosk's login.
            UniConnection shopHeader(QStringLiteral("UniConnection2"));
            configureAndConnect(shopHeader, db.connectionString());
            Table entet(QStringLiteral("ENTET"), QStringLiteral("ENTET"), shopHeader, fieldlists::entet);
            entet.open();
            // A new row first and then a change of the same row: the first post() needs the right
            // to INSERT, the second the right to UPDATE.
            entet.insert();
            // Field 0 receives the key by which the row is looked up at the end of the test.
            entet.setFieldValue(0, qint32(1));
            entet.setFieldValue(entet.indexOf(QStringLiteral("NOM_SUPERET")), QStringLiteral("Superette du coin"));
            entet.post();
            entet.edit();
            entet.setFieldValue(entet.indexOf(QStringLiteral("NOM_SUPERET")), QStringLiteral("Superette du quartier"));
            entet.post();
            // One refusal for each limit: a change and an insert on tables it may only read, and a
            // delete on ENTET, where it may insert and update but not delete.
            for (const QString &change : {QStringLiteral("update ARTICL_LOTS set PRIX_DETAIL = 1"),
                                          QStringLiteral("insert into MULITE_CODE_BARRE (CLE_MULITE, CODE_BARRE, CLE_LOTS_AUTO) values (9, 'X', 1)"),
                                          QStringLiteral("delete from ENTET")}) {
                try {
                    shopHeader.run([change](const Attachment &a) { return a.execute(change); });
                    QFAIL(qPrintable(QStringLiteral("allowed: ") + change));
                } catch (const fb::DbError &e) {
                    // The code is checked and not just the failure, since a mistyped statement
                    // would fail as well and prove nothing about rights.
                    QVERIFY2(e.hasCode(failurehint::NoPermission), qPrintable(e.message()));
                    QVERIFY(failurehint::forFailure(e).startsWith(QStringLiteral("the login may not do this")));
                }
            }
        }
        // Read back through the database's own attachment, not the kiosk's: this shows that the
        // save was committed and that the second name replaced the first.
        QCOMPARE(db.query(QStringLiteral("select NOM_SUPERET from ENTET where CLE_ENTET = 1")).rows.front().front(),
                 Value(QStringLiteral("Superette du quartier")));
        // Still the 120.5 inserted at the start, so the refused update left no trace.
        QCOMPARE(db.query(QStringLiteral("select PRIX_DETAIL from ARTICL_LOTS")).rows.front().front(), Value(120.5));

        // What it may not do it says plainly.
        const Run indexes = quelvane(db.directory(), {QStringLiteral("--create-indexes")}, {}, loggedInAs(name, QStringLiteral("Kiosk-Pw-1")));
        QCOMPARE(indexes.exitCode, 1);
        QVERIFY2(indexes.lines.join(u'\n').contains(QStringLiteral("The login %1 may not create indexes").arg(name)),
                 qPrintable(indexes.lines.join(u'\n')));

        // A right given meanwhile shows in --check, and goes when the login is made again, with
        // its new password.
        db.execute(QStringLiteral("GRANT UPDATE ON ARTICL_LOTS TO USER %1").arg(name));
        // The catalogue right appears by table and kind in the note, while the rights on ENTET are
        // expected and not mentioned.
        const Run widened = quelvane(db.directory(), {QStringLiteral("--check")}, {}, loggedInAs(name, QStringLiteral("Kiosk-Pw-1")));
        QVERIFY2(widened.lines.join(u'\n').contains(QStringLiteral("Note: the login %1 may change more than the shop header: UPDATE on ARTICL_LOTS").arg(name)),
                 qPrintable(widened.lines.join(u'\n')));
        QCOMPARE(make("Kiosk-Pw-2").exitCode, 0);
        // Status 2 and not 1: with the old password the lookup fails, which must not look like a
        // code that is not registered.
        QCOMPARE(quelvane(db.directory(), {QStringLiteral("--lookup"), QStringLiteral("1000000000017")}, {},
                          loggedInAs(name, QStringLiteral("Kiosk-Pw-1"))).exitCode, 2);
        const Run again = quelvane(db.directory(), {QStringLiteral("--check")}, {}, loggedInAs(name, QStringLiteral("Kiosk-Pw-2")));
        QVERIFY2(again.lines.contains(QStringLiteral("No problem found.")), qPrintable(again.lines.join(u'\n')));
        // The UPDATE right granted above is gone: making the login again sets its rights afresh
        // and does not merely change the password.
        QVERIFY2(!again.lines.join(u'\n').contains(QStringLiteral("may change")), qPrintable(again.lines.join(u'\n')));
    }

    // A name that would need quoting, or is Firebird's own, is refused before anything is sent;
    // so is an empty or non-ASCII password.
    void refusesWhatALoginCannotBe_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("said");
        QTest::newRow("a blank in the name") << "kiosk login" << QByteArray("Pw-1") << "a login's name is letters";
        QTest::newRow("a quote in the name") << "K\"; DROP USER SYSDBA; --" << QByteArray("Pw-1") << "a login's name is letters";
        QTest::newRow("an apostrophe in the name") << "K'1" << QByteArray("Pw-1") << "a login's name is letters";
        // Written in lower case on purpose: the comparison with Firebird's own name must not
        // depend on case.
        QTest::newRow("SYSDBA") << "sysdba" << QByteArray("Pw-1") << "SYSDBA is Firebird's own";
        QTest::newRow("a system name") << "RDB$KIOSK" << QByteArray("Pw-1") << "names starting with RDB$";
        QTest::newRow("no password") << "KIOSK_REFUSED" << QByteArray("") << "the password is empty";
        // The two bytes C3 A9 are an accented letter in UTF-8; what counts is that they lie beyond
        // ASCII.
        QTest::newRow("an accented password") << "KIOSK_REFUSED" << QByteArray("caf\xC3\xA9") << "the password holds a character";
    }

    void refusesWhatALoginCannotBe()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, password);
        QFETCH(QString, said);
        // An empty folder. With no Ch.txt in it, the wrong order of checks would show as a
        // complaint about that file.
        QTemporaryDir dir;
        const Run run = quelvaneWithErrors(dir.path(), {QStringLiteral("--create-kiosk-login"), name}, password + "\n",
                                           QProcessEnvironment::systemEnvironment());
        // Status 2 for a request that was refused as such, where theKiosksOwnLogin() gets 0 for
        // one carried out.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.lines.join(u'\n').contains(said), qPrintable(run.lines.join(u'\n')));
        // Refused before Ch.txt (there is none here) was even read.
        QVERIFY(!run.lines.join(u'\n').contains(QStringLiteral("Cannot open file")));
    }

    // Broken set-ups as a technician meets them: each problem under the Ch.txt line and
    // connection string it concerns, with the user name and a hint at its cause; never the password.
    void explainsBrokenSetUps_data()
    {
        // Names the branch of the test that builds the situation, so both places have to use the
        // same text.
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<QStringList>("expected"); // lines, in this order (others may come between)
        const QString factory = QStringLiteral("Note: the login uses Firebird's factory password");
        QTest::newRow("no Ch.txt") << "none"
            << QStringList{QStringLiteral("  problem: Cannot open file"), QStringLiteral("  hint: the kiosk reads Ch.txt in the folder it is started in; edit"),
                           QStringLiteral("1 problem found.")};
        QTest::newRow("Notepad's Ch.txt.txt beside it") << "Ch.txt.txt"
            << QStringList{QStringLiteral("  problem: Cannot open file"),
                           QStringLiteral("  hint: the kiosk reads Ch.txt in the folder it is started in; beside it is \"Ch.txt.txt\": rename it Ch.txt"),
                           QStringLiteral("1 problem found.")};
        QTest::newRow("ch.txt beside it") << "ch.txt"
            << QStringList{QStringLiteral("  hint: the kiosk reads Ch.txt in the folder it is started in; beside it is \"ch.txt\""),
                           QStringLiteral("1 problem found.")};
        // The first line is still checked and attached before the missing second one is reported,
        // so a single fault gives a single problem.
        QTest::newRow("one line") << "one line"
            << QStringList{QStringLiteral("  checked: read, 1 line(s)"), QStringLiteral("  checked: attached"),
                           QStringLiteral("Line 2 (shop header): (none), user SYSDBA"),
                           QStringLiteral("  problem: List index out of bounds (1)"),
                           QStringLiteral("  hint: Ch.txt has only one line; Ch.txt holds two lines"), QStringLiteral("1 problem found.")};
        QTest::newRow("blank second line") << "blank line 2"
            << QStringList{QStringLiteral("  checked: read, 2 line(s)"), QStringLiteral("  checked: attached"),
                           QStringLiteral("Line 2 (shop header): (none), user SYSDBA"),
                           QStringLiteral("  problem: Ch.txt line 2 names no database"),
                           QStringLiteral("  hint: Ch.txt's line 2 is blank; Ch.txt holds two lines"), QStringLiteral("1 problem found.")};
        // The expected garbled text is the first Arabic designation, its code page 1256 bytes read
        // as 1252. All three stored designations go beyond ASCII, hence "3 of 3".
        QTest::newRow("Arabic read in code page 1252") << "code page"
            << QStringList{QStringLiteral("  problem: the designations read in code page CP1252 look garbled (3 of 3 with letters"
                                          " beyond ASCII): \"") + QStringLiteral(u"ÍáíÈ ßÇãá ÇáÏÓã 1 áÊÑ"),
                           QStringLiteral("  hint: they read right in code page 1256: set QUELVANE_CODEPAGE=1256 (the settings file"),
                           QStringLiteral("1 problem found.")};
        // Two problems from one cause: both lines of Ch.txt name the same database, and each is
        // checked and reported on its own. The same holds for the next three rows.
        QTest::newRow("database file missing") << "missing"
            << QStringList{QStringLiteral("Line 1 (lookups and company record): "), QStringLiteral("  problem: I/O error"),
                           QStringLiteral("  hint: the path names a file"), QStringLiteral("2 problems found.")};
        QTest::newRow("wrong password") << "wrong password"
            << QStringList{QStringLiteral("Line 1 (lookups and company record): "), QStringLiteral("  problem: Your user name and password"),
                           QStringLiteral("  hint: the login is ISC_USER and ISC_PASSWORD"), QStringLiteral("2 problems found.")};
        QTest::newRow("no server") << "no server"
            << QStringList{QStringLiteral("Line 1 (lookups and company record): 127.0.0.1/1:"), QStringLiteral("  problem: "),
                           QStringLiteral("  hint: no Firebird server answers at that address"), QStringLiteral("2 problems found.")};
        QTest::newRow("held by another program") << "held"
            << QStringList{QStringLiteral("  problem: I/O error during \"lock\" operation"),
                           QStringLiteral("  hint: another program holds this database file on the embedded engine"),
                           QStringLiteral("2 problems found.")};
        QTest::newRow("factory password, no PIN") << "factory"
            << QStringList{QStringLiteral("No problem found."), factory, QStringLiteral("Note: QUELVANE_EDITOR_PIN is not set")};
        QTest::newRow("own password, PIN set") << "pin"
            << QStringList{QStringLiteral("No problem found.")};
    }

    void explainsBrokenSetUps()
    {
        QFETCH(QString, setUp);
        QFETCH(QStringList, expected);
        // Unique to this run, so finding it in the output can only mean that the password was
        // printed.
        const QString secret = QStringLiteral("Wr0ng-Secret-%1").arg(QCoreApplication::applicationPid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removed for all set-ups, so that the note on the PIN does not depend on the machine;
        // only the "pin" set-up puts it back.
        env.remove(QStringLiteral("QUELVANE_EDITOR_PIN"));
        std::optional<TempDatabase> db;
        QTemporaryDir dir;
        QString folder = dir.path();
        // Creates the database, gives up this process's own attachment and moves the folder to the
        // database's directory, returning the text for Ch.txt.
        auto onServer = [&] {
            db.emplace(Engine::Server);
            db->detach();
            folder = db->directory();
            return db->connectionString();
        };
        // Does not detach, unlike onServer(): the caller decides, because an open embedded
        // database is just what the "held" set-up needs.
        auto embedded = [&] {
            db.emplace(Engine::Embedded);
            folder = db->directory();
            return db->connectionString();
        };
        if (setUp == u"one line") {
            testbed::writeChTxt(dir.path(), {onServer()});
            // onServer() has just pointed the folder at the database's directory, but Ch.txt was
            // written to the other one, so it is set back.
            folder = dir.path();
        } else if (setUp == u"blank line 2") {
            testbed::writeChTxt(dir.path(), {onServer(), QStringLiteral(" \t")});
            folder = dir.path();
        } else if (setUp == u"Ch.txt.txt" || setUp == u"ch.txt") {
            // The file holds two ordinary lines, so its name is the only thing wrong with it.
            testbed::writeFile(dir.path(), setUp, "pos:/db.fdb\r\npos:/db.fdb\r\n");
        } else if (setUp == u"code page") {
            // Written by a point-of-sale application in code page 1256, read in 1252.
            db.emplace(Engine::Server);
            // The company record is filled in, so the set-up differs from a good one only in the
            // code page.
            db->execute(QStringLiteral("insert into ENTREPRISE values (1, 'Shop', null)"));
            const QString arabic[] = {QStringLiteral(u"حليب كامل الدسم 1 لتر"), QStringLiteral(u"زيت زيتون 1 لتر"),
                                      QStringLiteral(u"تمر دقلة نور")};
            // Gives the keys 10, 11 and 12 and the barcodes AR0, AR1 and AR2, one for each
            // designation.
            for (int i = 0; i < 3; ++i)
                db->execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION, ETAT_LOTS)"
                                           " values (?, ?, ?, ?, 'Actif')"),
                            {qint32(10 + i), qint32(10 + i), QStringLiteral("AR%1").arg(i), arabic[i]});
            db->detach();
            folder = db->directory();
            testbed::writeChTxt(folder, {db->connectionString(), db->connectionString()});
            // Set for the child alone: this process has already written the texts with its own
            // character set, and it is the difference that garbles them.
            env.insert(QStringLiteral("QUELVANE_CODEPAGE"), QStringLiteral("1252"));
        } else if (setUp == u"missing") {
            testbed::writeChTxt(dir.path(), {dir.filePath(QStringLiteral("none.fdb")), dir.filePath(QStringLiteral("none.fdb"))});
        } else if (setUp == u"wrong password") {
            const QString line = onServer();
            testbed::writeChTxt(folder, {line, line});
            env.insert(QStringLiteral("ISC_PASSWORD"), secret);
        } else if (setUp == u"no server") {
            // Port 1 of this machine, where no Firebird server is expected to listen, so the
            // connection is refused and not left waiting.
            const QString line = QStringLiteral("127.0.0.1/1:") + dir.filePath(QStringLiteral("x.fdb"));
            testbed::writeChTxt(dir.path(), {line, line});
        } else if (setUp == u"held") {
            const QString line = embedded(); // this process keeps it open
            testbed::writeChTxt(folder, {line, line});
        } else if (setUp == u"factory") {
            const QString line = embedded();
            // Without this the child would meet the file held by this process, as in the set-up
            // above, and never get to the note on the password.
            db->detach();
            testbed::writeChTxt(folder, {line, line});
            // With no password given the program uses Firebird's well-known default, which the
            // note is about. The embedded engine does not check passwords, so the database is
            // attached all the same.
            env.remove(QStringLiteral("ISC_PASSWORD"));
        } else if (setUp == u"pin") {
            const QString line = onServer();
            testbed::writeChTxt(folder, {line, line});
            env.insert(QStringLiteral("QUELVANE_EDITOR_PIN"), QStringLiteral("4321"));
        }
        const Run run = quelvane(folder, {QStringLiteral("--check")}, {}, env);
        const QString all = run.lines.join(u'\n');
        // The status follows from the expected lines: notes alone leave it at 0, any problem makes
        // it 1.
        QCOMPARE(run.exitCode, expected.contains(QStringLiteral("No problem found.")) ? 0 : 1);
        // The position only moves forward, so the expected lines must appear in their order, while
        // lines between them are passed over.
        qsizetype at = 0;
        for (const QString &line : expected) {
            while (at < run.lines.size() && !run.lines.at(at).startsWith(line))
                ++at;
            QVERIFY2(at < run.lines.size(), qPrintable(QStringLiteral("missing: %1\n%2").arg(line, all)));
        }
        QVERIFY(!all.contains(secret));
        // Needs a password in the environment of the test run: an unset variable reads as an empty
        // text, which every text contains, and the check would fail.
        QVERIFY(!all.contains(qEnvironmentVariable("ISC_PASSWORD")));
        // With a PIN and a password of one's own both notes must vanish, and the PIN itself must
        // not be printed. Checking the expected lines alone cannot show that something is absent.
        if (setUp == u"pin") {
            QVERIFY2(!all.contains(QStringLiteral("Note: QUELVANE_EDITOR_PIN")) && !all.contains(QStringLiteral("factory")), qPrintable(all));
            QVERIFY(!all.contains(QStringLiteral("4321")));
        }
    }
};

// The kiosk's windows live in the child processes, so this program needs no GUI application of its
// own.
QUELVANE_TEST_GUILESS_MAIN(TestCheck)
#include "tst_check.moc"
