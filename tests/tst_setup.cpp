/*
 * Exercises the kiosk's set-up along two routes: the quelvane executable run as a child process
 * with --setup, and setup::save, setup::current and setup::Line called directly in the test
 * process. Qt Test runs a slot once for each row of the table built by the slot of the same name
 * ending in _data, and the rows say what is typed and what must come out. Each run works in a
 * temporary folder, where the tests compare Ch.txt and the settings file with what was asked for.
 * The environment variables and the loaded settings belong to the whole test process, so a test
 * that reads settings back first removes the variables concerned, then loads the file.
 */
#include "app/SetupChoices.h"
#include "app/Startup.h"
#include "base/SecretCode.h"
#include "base/Settings.h"
#include "base/platform/Secrets.h"
#include "data/UniConnection.h"
#include "shell/SingleInstance.h"
#include "tests/KioskFixture.h"
#include "tests/testbed/TestBed.h"

#include <QDir>
#include <QMessageBox>
#include <QScopeGuard>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using testbed::Engine;
using testbed::TempDatabase;

namespace {

// A file that is missing or cannot be opened reads as an empty array, the same as an empty file.
// The check after a refused set-up relies on this when there was no settings file before.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Read once as the program starts, so the value outlasts saveIsReadBack, which removes
// ISC_PASSWORD from the environment. The variable has to be set: the checks that the password
// appears nowhere would fail with an empty one, since a text always contains the empty string.
const QString TestPassword = qEnvironmentVariable("ISC_PASSWORD");

// The environment of a technician's shell: no login in it, the settings file where the test says.
QProcessEnvironment withoutLogin(const QString &settingsFile)
{
    // A copy of this process's environment as it is at the call: variables set earlier with
    // qputenv reach the child, while the removals below leave the test's own login in place.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("ISC_USER"));
    environment.remove(QStringLiteral("ISC_PASSWORD"));
    environment.insert(QStringLiteral("QUELVANE_SETTINGS_FILE"), settingsFile);
    return environment;
}

struct Run
{
    // Tells the outcomes apart in these tests: 0 for a set-up written, 1 for one that was tried
    // and failed, 2 for a command line or input refused beforehand.
    int exitCode;
    // Standard output followed by standard error, joined after the run, so the order of the text
    // is not the order in which the two were written.
    QString out;
};

// Blocks until the child ends and turns no event loop meanwhile. It therefore suits only commands
// that need no answer from a kiosk living in this process; runningKioskTakesTheCommandsSetUp
// starts its command by hand for that reason.
Run quelvane(const QString &directory, const QStringList &arguments, const QByteArray &input, const QString &settingsFile)
{
    QProcess p;
    QProcessEnvironment environment = withoutLogin(settingsFile);
    // The session's channel to a running kiosk of the folder's own: no kiosk of the user's is asked.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(directory).filePath(QStringLiteral("session")));
    p.setProcessEnvironment(environment);
    p.setWorkingDirectory(directory);
    p.start(testbed::executable(QStringLiteral("quelvane")), arguments);
    p.write(input);
    // Ends the child's standard input once the bytes above are sent. Without it a child reading on
    // for another line would wait until the time limit instead of finding the end.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

} // namespace

// The set-up: tested before it writes anything, and what it writes read back by every command.
class TestSetup : public QObject
{
    Q_OBJECT

private slots:
    // quelvane --setup against the test server: written only when both lines pass, and then
    // Ch.txt (UTF-8 with its mark) and the settings, which --check reads with no login in its
    // environment. What the window sets besides the connection is set as well: the codes from
    // standard input after the password, kept hashed; the screen's settings and the patterns read
    // back by the kiosk's own reader; a setting not given left as the file had it.
    void setupCommandWritesOnlyWhatPasses_data()
    {
        QTest::addColumn<QString>("database");      // "" : the test database's own path
        QTest::addColumn<QString>("line2Database"); // "" : the same as line 1
        QTest::addColumn<QByteArray>("password");   // "" : the test server's
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("codes");      // standard input after the password's line
        QTest::addColumn<QByteArray>("before");     // the settings file before the command
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QStringList>("readBack"); // NAME=value, as the kiosk reads it afterwards
        // Two patterns parted by a space. QProcess hands over each list element as one argument
        // without a shell, so the space and the > need no quoting, and the whole text must be read
        // back unchanged.
        const QString labels = QStringLiteral("21IIIIIWWWWWC 23IIIIIPPPPPC/100>item");
        // A settings file already in use: a comment line, two plain settings and two hashed codes.
        // The comment line must still come first after a successful set-up, and a refused one must
        // leave these bytes exactly as they are.
        const QByteArray earlier = "# the technician's own\nQUELVANE_FULL_SCREEN=yes\nQUELVANE_SCALE_LABELS=21IIIIIWWWWWC\n"
                                   "QUELVANE_EDITOR_PIN="
                                   + secretcode::hash(QStringLiteral("1357")).toUtf8() + "\nQUELVANE_TECHNICIAN_PIN="
                                   + secretcode::hash(QStringLiteral("86420")).toUtf8() + '\n';
        QTest::newRow("a good server") << "" << "" << QByteArray() << QStringList() << QByteArray() << QByteArray() << 0
                                       << "No kiosk runs in this session: it takes the new settings at its start."
                                       << QStringList();
        // A row that gives its own password must end it with a line break, because the codes are
        // appended straight after it.
        QTest::newRow("a wrong password") << "" << "" << QByteArray("not-the-password\n") << QStringList() << QByteArray()
                                          << QByteArray() << 1 << "Nothing written." << QStringList();
        // Uses the earlier file, so the refusal is also shown to leave existing settings
        // untouched, not merely to create none.
        QTest::newRow("a wrong path") << "/nowhere/SHOP.FDB" << "" << QByteArray() << QStringList() << QByteArray() << earlier
                                      << 1 << "Nothing written." << QStringList();
        QTest::newRow("line 2 wrong") << "" << "/nowhere/HEADER.FDB" << QByteArray() << QStringList() << QByteArray()
                                      << QByteArray() << 1 << "Line 2 (shop header)" << QStringList();
        // The two options carry no value; each takes one line of input, the editor's first. One
        // line ends in CR LF and the other in LF, and the code read back is 2468, so the carriage
        // return must not become part of it.
        QTest::newRow("the codes on standard input")
            << "" << "" << QByteArray() << QStringList{QStringLiteral("--editor-code"), QStringLiteral("--technician-code")}
            << QByteArray("2468\r\n97531\n") << QByteArray() << 0 << "No problem found."
            << QStringList{QStringLiteral("QUELVANE_EDITOR_PIN=2468"), QStringLiteral("QUELVANE_TECHNICIAN_PIN=97531")};
        // The pointer option is given as "on" and expected back as "yes": both words switch a
        // setting on.
        QTest::newRow("the screen and the patterns")
            << "" << "" << QByteArray()
            << QStringList{QStringLiteral("--full-screen"), QStringLiteral("yes"), QStringLiteral("--hide-pointer"), QStringLiteral("on"),
                           QStringLiteral("--keep-screen-on"), QStringLiteral("yes"), QStringLiteral("--scale-labels"), labels}
            << QByteArray() << QByteArray() << 0 << "No problem found."
            << QStringList{QStringLiteral("QUELVANE_FULL_SCREEN=yes"), QStringLiteral("QUELVANE_HIDE_POINTER=yes"),
                           QStringLiteral("QUELVANE_KEEP_SCREEN_ON=yes"), QStringLiteral("QUELVANE_SCALE_LABELS=") + labels};
        // An empty line for the technician's code means keep the old one, so 86420 still matches.
        // The editor's code and the labels are not mentioned and stay as well, while the pointer
        // setting, in neither the file nor the options, reads as no.
        QTest::newRow("what is not given stays")
            << "" << "" << QByteArray()
            << QStringList{QStringLiteral("--keep-screen-on"), QStringLiteral("yes"), QStringLiteral("--technician-code")}
            << QByteArray("\n") << earlier << 0 << "The technician code stays as it was"
            << QStringList{QStringLiteral("QUELVANE_FULL_SCREEN=yes"), QStringLiteral("QUELVANE_HIDE_POINTER=no"),
                           QStringLiteral("QUELVANE_KEEP_SCREEN_ON=yes"), QStringLiteral("QUELVANE_SCALE_LABELS=21IIIIIWWWWWC"),
                           QStringLiteral("QUELVANE_EDITOR_PIN=1357"), QStringLiteral("QUELVANE_TECHNICIAN_PIN=86420")};
        // The null QString reaches the command as an empty argument. That clears the patterns,
        // unlike leaving --scale-labels out, which keeps them.
        QTest::newRow("turned off") << "" << "" << QByteArray()
                                    << QStringList{QStringLiteral("--full-screen"), QStringLiteral("no"),
                                                   QStringLiteral("--scale-labels"), QString()}
                                    << QByteArray() << earlier << 0 << "No problem found."
                                    << QStringList{QStringLiteral("QUELVANE_FULL_SCREEN=no"), QStringLiteral("QUELVANE_SCALE_LABELS=")};
    }

    void setupCommandWritesOnlyWhatPasses()
    {
        QFETCH(QString, database);
        QFETCH(QString, line2Database);
        QFETCH(QByteArray, password);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, codes);
        QFETCH(QByteArray, before);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(QStringList, readBack);
        TempDatabase db(Engine::Server);
        // Split into its parts because the command takes server and path separately; joined again
        // further down to give the line expected in Ch.txt.
        const setup::Line line = setup::Line::fromConnectionString(db.connectionString());
        QTemporaryDir kiosk;
        const QString settingsFile = kiosk.filePath(QStringLiteral("config/quelvane.env"));
        // Without earlier content the config folder is not made here, so in those rows the command
        // has to create both the folder and the file.
        if (!before.isEmpty()) {
            QDir(kiosk.path()).mkdir(QStringLiteral("config"));
            QFile file(settingsFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        }
        QStringList arguments{QStringLiteral("--setup"), QStringLiteral("--server"), testbed::serverAddress(),
                              QStringLiteral("--database"), database.isEmpty() ? line.database : database,
                              QStringLiteral("--user"), QStringLiteral("SYSDBA")};
        if (!line2Database.isEmpty())
            arguments << QStringLiteral("--line2-database") << line2Database;
        // Standard input is the password's line and then the codes. For "the codes on standard
        // input" that makes three lines: the password, 2468 and 97531.
        const Run run = quelvane(kiosk.path(), arguments + options,
                                 (password.isEmpty() ? TestPassword.toUtf8() + '\n' : password) + codes, settingsFile);
        // Checked before the exit code so that a failure prints what the command said, which a
        // bare number would not show.
        QVERIFY2(run.out.contains(said), qPrintable(run.out));
        QCOMPARE(run.exitCode, exitCode);
        const QString chTxt = kiosk.filePath(QStringLiteral("Ch.txt"));
        // Neither file may change after a failure. In a row without earlier settings, a file that
        // was not created reads as empty and so equals the empty "before".
        if (exitCode != 0) {
            QVERIFY(!QFile::exists(chTxt));
            QCOMPARE(readFile(settingsFile), before);
            return;
        }
        // Compared byte for byte: the three bytes of the UTF-8 mark, then two lines, each ended by
        // CR LF, the last one included.
        QCOMPARE(readFile(chTxt), "\xEF\xBB\xBF" + (line.connectionString() + "\r\n" + line.connectionString() + "\r\n").toUtf8());
        const QByteArray settingsText = readFile(settingsFile);
        QVERIFY(settingsText.contains("ISC_USER=SYSDBA\n"));
        if (!before.isEmpty())
            QVERIFY(settingsText.startsWith("# the technician's own\n"));
        // The password in the owner-only file alone (Linux), never in Ch.txt nor on the screen.
        QVERIFY(!platform::readableByOthers(settingsFile));
        QVERIFY(!readFile(chTxt).contains(TestPassword.toUtf8()));
        QVERIFY(!run.out.contains(TestPassword));
        if (platform::protectsSecrets()) // Windows: kept with the system's data protection alone
            QVERIFY(!settingsText.contains(TestPassword.toUtf8()));

        // Read back as the kiosk reads its settings, the environment setting none of them.
        const QString savedSettingsFile = qEnvironmentVariable("QUELVANE_SETTINGS_FILE");
        for (const QString &each : std::as_const(readBack))
            qunsetenv(each.section(u'=', 0, 0).toLatin1().constData());
        QVERIFY(settings::load(settingsFile));
        const settings::CustomerScreen screen = settings::customerScreen();
        auto yes = [](bool on) { return on ? QStringLiteral("yes") : QStringLiteral("no"); };
        for (const QString &each : std::as_const(readBack)) {
            const QString name = each.section(u'=', 0, 0);
            // From the first equals sign to the end, so a value may hold further ones.
            // "QUELVANE_SCALE_LABELS=" gives an empty value, which is what the "turned off" row
            // expects.
            const QString value = each.section(u'=', 1);
            if (name.endsWith(QLatin1String("_PIN"))) {
                // A salted hash of the code; the code itself in no file and not on the screen.
                const QString stored = settings::fileValue(name.toLatin1().constData());
                // The salt makes two hashes of one code differ, so the stored text cannot be
                // compared with a fresh hash; matches() has to do the comparison.
                QVERIFY2(secretcode::isHash(stored) && secretcode::matches(stored, value), qPrintable(each));
                for (const QString &file : {settingsFile, chTxt})
                    QVERIFY2(!readFile(file).contains(value.toUtf8()), qPrintable(file));
                QVERIFY(!run.out.contains(value));
            } else if (name == QLatin1String("QUELVANE_SCALE_LABELS")) {
                QCOMPARE(settings::scaleLabels(), value);
            } else {
                // A name that is neither of the first two is taken for the keep-screen-on setting.
                // A further yes-or-no setting added to the rows needs a branch of its own here.
                const QString read = yes(name == QLatin1String("QUELVANE_FULL_SCREEN")   ? screen.fullScreen
                                         : name == QLatin1String("QUELVANE_HIDE_POINTER") ? screen.hidePointer
                                                                                           : screen.keepScreenOn);
                QCOMPARE(name + u'=' + read, each);
            }
        }
        settings::load(savedSettingsFile.isEmpty() ? QString() : savedSettingsFile);

        // The child's environment holds no login, so exit code 0 means that the user and password
        // came from the file just written, and that the password can be recovered from the form it
        // is stored in.
        const Run checked = quelvane(kiosk.path(), {QStringLiteral("--check")}, {}, settingsFile);
        QVERIFY2(checked.exitCode == 0, qPrintable(checked.out));
        const Run looked = quelvane(kiosk.path(), {QStringLiteral("--lookup"), QStringLiteral("1234")}, {}, settingsFile);
        QCOMPARE(looked.exitCode, 1); // not registered: looked up with the saved login
    }

    // quelvane --setup in the folder of a kiosk running in the same session: the kiosk, free, takes
    // what was written at once (its connections opened again on the new database, which prices
    // the next scan); with a window or a message open on it, it refuses and the command says so.
    void runningKioskTakesTheCommandsSetUp_data()
    {
        QTest::addColumn<bool>("boxUp");
        // Only the wording differs between the rows: the command exits with 0 in both, since a
        // busy kiosk does not undo the files already written.
        QTest::addColumn<QString>("said");
        QTest::newRow("a kiosk at rest") << false << "The running kiosk took the new settings.";
        QTest::newRow("a box up on it") << true << "The running kiosk is busy";
    }

    void runningKioskTakesTheCommandsSetUp()
    {
        QFETCH(bool, boxUp);
        QFETCH(QString, said);
        TempDatabase a(Engine::Server);
        TempDatabase b(Engine::Server);
        fillTwoLots(a);
        fillTwoLots(b);
        // The same barcode costs 120.5 in the first database and 99.75 in this one, so the price
        // on the screen tells which database answered.
        b.execute(QStringLiteral("update ARTICL_LOTS set PRIX_DETAIL = 99.75 where CODE_BARRE = '1000000000017'"));
        const QString pathOnB = setup::Line::fromConnectionString(b.connectionString()).database;
        // The guard's channel in a private folder of this test's, the settings file the command's.
        QTemporaryDir session;
        // Saved before being replaced, for the guard below to put back even when a check fails and
        // leaves the function early.
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedSettings = qgetenv("QUELVANE_SETTINGS_FILE");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(session.path()));
        const QString settingsFile = session.filePath(QStringLiteral("config/quelvane.env"));
        qputenv("QUELVANE_SETTINGS_FILE", QFile::encodeName(settingsFile));
        // Locals are destroyed in reverse order: the kiosk, the box and the command, declared
        // further down, are gone before this runs, and the session folder, declared above, still
        // exists while the channel is released.
        const auto restore = qScopeGuard([&] {
            singleinstance::release();
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
            qputenv("QUELVANE_SETTINGS_FILE", savedSettings);
            settings::load(savedSettings.isEmpty() ? QString() : QFile::decodeName(savedSettings));
        });
        // The kiosk as the quelvane executable runs it: the first copy in the session.
        singleinstance::checkIdentity(testbed::executable(QStringLiteral("quelvane")));
        // The session folder is new, so no earlier copy can be found in it and this process
        // becomes the one the command will reach.
        QVERIFY(!singleinstance::previousCopyRuns());
        KioskUnderTest kiosk({a.connectionString(), a.connectionString()});
        takeSetUpRequests(*kiosk.view);
        kiosk.show();
        QTRY_VERIFY(kiosk.view->UniConnection1->connected());
        kiosk.scan(QStringLiteral("1000000000017"));
        // Fixes the starting point: the kiosk prices from the first database before the command is
        // run, so the later change of price can only come from the set-up.
        QTRY_COMPARE(kiosk.view->cxCurrencyEdit1->value()->toString(), QStringLiteral("120.5"));
        // Declared after the kiosk, hence destroyed before it. The kiosk's view is the box's Qt
        // parent and would otherwise delete a box that this pointer still owns.
        std::unique_ptr<QMessageBox> box;
        if (boxUp) {
            box = std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("Quelvane"), QStringLiteral("..."),
                                                QMessageBox::Ok, kiosk.view.get());
            // Shown without exec(), which would hold the test here; the box is modal all the same,
            // and the wait below makes sure that it is up before the command asks.
            box->setModal(true);
            box->show();
            QTRY_VERIFY(QApplication::activeModalWidget() == box.get());
        }

        // Started, not waited for: the kiosk answers on this test's event loop.
        QProcess command;
        // The environment copied here includes the XDG_RUNTIME_DIR set above, and through it the
        // command finds this kiosk's channel.
        command.setProcessEnvironment(withoutLogin(settingsFile));
        command.setWorkingDirectory(kiosk.directory());
        command.start(testbed::executable(QStringLiteral("quelvane")),
                      {QStringLiteral("--setup"), QStringLiteral("--server"), testbed::serverAddress(), QStringLiteral("--database"),
                       pathOnB, QStringLiteral("--user"), QStringLiteral("SYSDBA")});
        command.write(TestPassword.toUtf8() + '\n');
        command.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(command.state() == QProcess::NotRunning, 60000);
        const QString out = QString::fromUtf8(command.readAllStandardOutput() + command.readAllStandardError());
        QVERIFY2(out.contains(said), qPrintable(out));
        QCOMPARE(command.exitCode(), 0);
        if (boxUp) {
            // Refused: the kiosk stays on its database until it starts again.
            box->close();
            QCOMPARE(kiosk.view->UniConnection1->database(), a.connectionString());
            return;
        }
        // Being connected is not enough, as the old connection may still be open when the command
        // ends; the database name is checked together with it. Only the end of the string is
        // compared, the server's address standing in front of the path.
        QTRY_VERIFY(kiosk.view->UniConnection1->connected()
                    && kiosk.view->UniConnection1->database().endsWith(pathOnB));
        QTRY_VERIFY(kiosk.view->UniConnection2->connected());
        // The change of database must pass without the kiosk putting up a message.
        QCOMPARE(kiosk.messages, QStringList());
        kiosk.scan(QStringLiteral("1000000000017"));
        QTRY_COMPARE(kiosk.view->cxCurrencyEdit1->value()->toString(), QStringLiteral("99.75"));
    }

    // Options the command cannot use, and a password typed as an argument where standard input was
    // meant: refused in one line before anything is asked, sent or written, and never repeated.
    void refusedBeforeAnythingIsAsked_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("said");
        // A complete, well-formed base that each row spoils in one place, so the refusal can be
        // put down to what the row adds.
        const QStringList setUp{QStringLiteral("--setup"), QStringLiteral("--server"), QStringLiteral("127.0.0.1/1"),
                                QStringLiteral("--database"), QStringLiteral("SHOP.FDB")};
        // A distinctive word, so that finding it anywhere in the output proves that the command
        // repeated what was typed.
        const QString typed = QStringLiteral("Typed-As-Argument-7");
        QTest::newRow("a word after --setup") << setUp + QStringList{typed} << QByteArray() << "never from the command line";
        QTest::newRow("a word after --create-kiosk-login")
            << QStringList{QStringLiteral("--create-kiosk-login"), QStringLiteral("KIOSK"), typed} << QByteArray()
            << "never from the command line";
        QTest::newRow("a code as an argument") << setUp + QStringList{QStringLiteral("--editor-code=") + typed} << QByteArray()
                                               << "Unexpected value after '--editor-code'";
        // A password line is supplied here and in the rows like it, so the refusal cannot be put
        // down to a missing password.
        QTest::newRow("a bad yes or no") << setUp + QStringList{QStringLiteral("--full-screen"), typed}
                                         << QByteArray("pw\n") << "--full-screen takes yes or no";
        QTest::newRow("yes or no missing") << setUp + QStringList{QStringLiteral("--keep-screen-on")} << QByteArray("pw\n")
                                           << "Missing value after '--keep-screen-on'";
        // The pattern has four W where the accepted 21IIIIIWWWWWC has five, so it is 12 characters
        // long instead of 13.
        QTest::newRow("a wrong pattern") << setUp + QStringList{QStringLiteral("--scale-labels"), QStringLiteral("21IIIIIWWWWC")}
                                         << QByteArray("pw\n") << "a scale label pattern is wrong";
        QTest::newRow("no server") << QStringList{QStringLiteral("--setup"), QStringLiteral("--full-screen"), QStringLiteral("yes")}
                                   << QByteArray() << "give --server HOST[/PORT]";
        // Two codes are asked for but the input has only two lines: "pw" is the password, 2468 the
        // editor's code, and nothing is left for the technician's. An input that ends is an error,
        // whereas an empty line keeps the old code.
        QTest::newRow("no line for a code") << setUp + QStringList{QStringLiteral("--editor-code"), QStringLiteral("--technician-code")}
                                            << QByteArray("pw\n2468\n") << "no line for the technician code";
    }

    void refusedBeforeAnythingIsAsked()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QString, said);
        QTemporaryDir kiosk;
        const QString settingsFile = kiosk.filePath(QStringLiteral("quelvane.env"));
        const Run run = quelvane(kiosk.path(), arguments, input, settingsFile);
        // 2, not the 1 of a server or path that failed its test: the command must stop before it
        // tries to connect.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.out.contains(said), qPrintable(run.out));
        // With the last line break trimmed off, a remaining one would mean a second line on either
        // of the two outputs.
        QVERIFY2(!run.out.trimmed().contains(u'\n'), qPrintable(run.out));
        QVERIFY(!run.out.contains(QStringLiteral("Typed-As-Argument-7")));
        QVERIFY(!run.out.contains(QStringLiteral("2468")));
        QVERIFY(QDir(kiosk.path()).isEmpty());
    }

    // The window's Save and the command's write the same: the codes hashed, the screen settings,
    // a second line of its own, and everything read back as the choices were.
    void saveIsReadBack()
    {
        QTemporaryDir kiosk;
        const QString settingsFile = kiosk.filePath(QStringLiteral("quelvane.env"));
        setup::Choices choices;
        // The Arabic folder name checks that Ch.txt is written in UTF-8 and read back without
        // loss.
        choices.first = {QStringLiteral("caisse-pc"), 3051, QStringLiteral(u"C:\\Caisse\\متجر\\SHOP.FDB")};
        // Port 0 means none given and is left out of the line: this one becomes caisse-pc:ENTET,
        // while the first, with 3051, begins caisse-pc/3051:.
        choices.second = setup::Line{QStringLiteral("caisse-pc"), 0, QStringLiteral("ENTET")};
        choices.user = QStringLiteral("KIOSK");
        // Dollar signs, a space and a double quote are characters a NAME=value file could easily
        // alter; the password must come back exactly as typed.
        choices.password = QStringLiteral("pa$$ w\"rd");
        choices.codePage = QStringLiteral("1256");
        choices.editorCode = QStringLiteral("2468");
        choices.technicianCode = QStringLiteral("97531");
        choices.fullScreen = true;
        choices.keepScreenOn = true;
        Wording why;
        QVERIFY2(setup::save(choices, &why, kiosk.path(), settingsFile), qPrintable(why.english));
        const QByteArray chTxt = readFile(kiosk.filePath(QStringLiteral("Ch.txt")));
        QCOMPARE(chTxt, QStringLiteral(u"\uFEFFcaisse-pc/3051:C:\\Caisse\\متجر\\SHOP.FDB\r\ncaisse-pc:ENTET\r\n").toUtf8());
        const QByteArray text = readFile(settingsFile);
        for (const char *secret : {"2468", "97531"})
            QVERIFY2(!text.contains(secret), secret);
        if (platform::protectsSecrets())
            QVERIFY(!text.contains("pa$$"));

        // Removed so that the values checked below come from the file and not from the environment
        // of the test run, which holds the test server's own password. They stay unset afterwards;
        // the tests that follow open no database.
        for (const char *name : {"ISC_USER", "ISC_PASSWORD", "QUELVANE_EDITOR_PIN", "QUELVANE_TECHNICIAN_PIN",
                                 "QUELVANE_CODEPAGE", "QUELVANE_FULL_SCREEN", "QUELVANE_KEEP_SCREEN_ON"})
            qunsetenv(name);
        QVERIFY(settings::load(settingsFile));
        QCOMPARE(settings::password(), *choices.password);
        QVERIFY(secretcode::matches(settings::editorPin(), QStringLiteral("2468")));
        QVERIFY(secretcode::matches(settings::technicianPin(), QStringLiteral("97531")));
        // Comes after the load above: the call is given only the folder with Ch.txt, and the user,
        // code page and screen settings come from the settings already loaded.
        const setup::Choices back = setup::current(kiosk.path());
        QCOMPARE(back.first, choices.first);
        // A missing second line becomes an empty Line and fails the comparison; dereferencing an
        // empty optional would be undefined behaviour.
        QCOMPARE(back.second.value_or(setup::Line{}), *choices.second);
        QCOMPARE(back.user, choices.user);
        QCOMPARE(back.codePage, choices.codePage);
        QVERIFY(back.fullScreen && back.keepScreenOn && !back.hidePointer);
        // An absent value means "unchanged" to save(), not "empty", which is why the copy made
        // below can be saved without losing the password or the codes.
        QVERIFY(!back.password && !back.editorCode); // never read back into a field

        // Saved again with the codes and password left as they were: they stay.
        setup::Choices again = back;
        again.fullScreen = false;
        QVERIFY(setup::save(again, &why, kiosk.path(), settingsFile));
        QVERIFY(settings::load(settingsFile));
        QCOMPARE(settings::password(), *choices.password);
        QVERIFY(secretcode::matches(settings::editorPin(), QStringLiteral("2468")));
        QVERIFY(!settings::customerScreen().fullScreen);
        // Only a screen setting was changed, so Ch.txt must come out byte for byte the same, its
        // second line included.
        QCOMPARE(readFile(kiosk.filePath(QStringLiteral("Ch.txt"))), chTxt);
        settings::load(QString());
    }

    // What the fields cannot hold is refused before anything is written: a line break would add a
    // line to Ch.txt or a setting to the file.
    void refusesWhatWouldChangeTheFiles_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("scaleLabels");
        QTest::newRow("a line break in the path") << "SHOP.FDB\r\nevil:OTHER.FDB" << "SYSDBA" << "";
        // Written as it stands, this user would make two lines of the settings file,
        // ISC_USER=SYSDBA and QUELVANE_EDITOR_PIN=, the second setting an empty editor's code.
        QTest::newRow("a line break in the user") << "SHOP.FDB" << "SYSDBA\nQUELVANE_EDITOR_PIN=" << "";
        QTest::newRow("no database") << "" << "SYSDBA" << "";
        // A single space counts as no user, so testing the field for an empty string would not be
        // enough.
        QTest::newRow("no user") << "SHOP.FDB" << " " << "";
        QTest::newRow("a wrong scale label pattern") << "SHOP.FDB" << "SYSDBA" << "21IIIIIWWWWC";
    }

    void refusesWhatWouldChangeTheFiles()
    {
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, scaleLabels);
        QTemporaryDir kiosk;
        setup::Choices choices;
        // The server name is good in each row, which leaves the refusal to the field that the row
        // spoils.
        choices.first = {QStringLiteral("caisse-pc"), 0, database};
        choices.user = user;
        choices.scaleLabels = scaleLabels;
        Wording why;
        QVERIFY(!setup::save(choices, &why, kiosk.path(), kiosk.filePath(QStringLiteral("quelvane.env"))));
        // A refusal has to come with a reason, since the caller has nothing else to show.
        QVERIFY(!why.isEmpty());
        QVERIFY(QDir(kiosk.path()).isEmpty());
    }

    // The fields take a Ch.txt line apart and put it back as it was.
    void linesTakenApart_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        // Only the first colon parts server and path; the one after the drive letter stays in the
        // database, C:\Caisse\SHOP.FDB.
        QTest::newRow("host:path") << "caisse-pc:C:\\Caisse\\SHOP.FDB" << "caisse-pc" << 0 << "C:\\Caisse\\SHOP.FDB";
        QTest::newRow("host/port:path") << "10.0.0.5/3051:/srv/shop.fdb" << "10.0.0.5" << 3051 << "/srv/shop.fdb";
        QTest::newRow("an alias") << "caisse:shop" << "caisse" << 0 << "shop";
        // The colons inside the brackets belong to the address, and the host keeps its brackets so
        // that the line can be put together again.
        QTest::newRow("IPv6") << "[::1]/3050:shop" << "[::1]" << 3050 << "shop";
        QTest::newRow("a local path") << "/var/lib/shop.fdb" << "" << 0 << "/var/lib/shop.fdb";
        // Has the shape of host:path, yet C is a drive and not a server: the host stays empty and
        // the whole text is the database.
        QTest::newRow("a Windows path") << "C:\\Caisse\\SHOP.FDB" << "" << 0 << "C:\\Caisse\\SHOP.FDB";
        // Splitting at the first colon would take "inet" for a server, so a text in this form goes
        // into the database field undivided.
        QTest::newRow("a URL form, kept whole") << "inet://caisse/shop" << "" << 0 << "inet://caisse/shop";
    }

    void linesTakenApart()
    {
        QFETCH(QString, line);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, database);
        const setup::Line parsed = setup::Line::fromConnectionString(line);
        QCOMPARE(parsed.host, host);
        QCOMPARE(parsed.port, port);
        QCOMPARE(parsed.database, database);
        // The way back matters as much as the split: with port 0 no "/0" may appear, and with an
        // empty host no colon may be put in front of the path.
        QCOMPARE(parsed.connectionString(), line);
    }
};

// The Q_OBJECT class is defined in this source file and not in a header, so the output of moc is
// included below, after the class is complete.
QUELVANE_TEST_MAIN(TestSetup)
#include "tst_setup.moc"
