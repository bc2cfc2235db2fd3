/*
 * Tests the way of a setting from quelvane.env to the kiosk: settingsfile::parse() splits the text
 * into names and values, settings::load() puts them in force with the environment over them, and
 * settingswriter::write() changes the file so that load() reads the same values back. The secret
 * codes are tested beside it, from the PBKDF2 arithmetic up to the editor's PIN. Loaded settings
 * belong to the whole process, so tests that load work on a temporary file and hold the
 * environment variables they depend on with EnvironmentSetting.
 */
#include "base/platform/System.h"
#include "base/Settings.h"
// The settings file read as systemd reads an EnvironmentFile: the same file gives the kiosk the
// same settings under the user service and under the session launcher.
#include "base/SettingsFile.h"
#include "base/SecretCode.h"
#include "base/SettingsWriter.h"
#include "base/platform/Secrets.h"
#include "kiosk/EditorPin.h"

#include <QDir>
#include <QFile>
#include <QPasswordDigestor>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Replaces the file's whole content. QVERIFY returns from this helper only: if the file does not
// open, the failure is recorded and the calling test goes on.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Gives the bytes untouched, so line ends and quoting can be compared exactly. A file that cannot
// be opened reads as empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets or unsets an environment variable for one test's time.
class EnvironmentSetting
{
public:
    // A null value unsets the variable, while an empty one that is not null sets it to empty;
    // environmentOverridesTheFile() needs the two kept apart. The former state is noted before the
    // change, as it could not be found out afterwards.
    EnvironmentSetting(const char *name, const QByteArray &value) : m_name(name)
    {
        m_had = qEnvironmentVariableIsSet(name);
        m_old = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Runs also when a failed QVERIFY or QCOMPARE leaves the test early, so a changed variable
    // does not reach the next test.
    ~EnvironmentSetting()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char *m_name;
    // Tells a variable that was not set, to be unset again, from one that was set to an empty
    // value.
    bool m_had = false;
    QByteArray m_old;
};

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    // Each line as it stands in quelvane.env, and the value systemd's rules give it (written out
    // here from systemd's EnvironmentFile rules).
    void readsLinesAsSystemdDoes_data()
    {
        // The line as bytes, since the file is bytes: the Arabic row goes in as UTF-8 and must
        // come out as the same characters.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << QByteArray("ISC_PASSWORD=x") << "ISC_PASSWORD" << "x";
        QTest::newRow("double quotes removed") << QByteArray("ISC_PASSWORD=\"x\"") << "ISC_PASSWORD" << "x";
        QTest::newRow("single quotes removed") << QByteArray("ISC_PASSWORD='x y'") << "ISC_PASSWORD" << "x y";
        QTest::newRow("blanks around the equals sign") << QByteArray("ISC_PASSWORD = x") << "ISC_PASSWORD" << "x";
        // Blanks go before the name, after the equals sign and at the end of the line, tabs as
        // well as spaces.
        QTest::newRow("blanks around the value") << QByteArray("  ISC_USER=\t SYSDBA  \t") << "ISC_USER" << "SYSDBA";
        QTest::newRow("blanks inside kept") << QByteArray("ISC_PASSWORD=s3cret with spaces") << "ISC_PASSWORD" << "s3cret with spaces";
        // The value is plain text: no command is run and no variable filled in.
        QTest::newRow("nothing run") << QByteArray("ISC_PASSWORD=$(touch x) `id`") << "ISC_PASSWORD" << "$(touch x) `id`";
        // Without the C++ escapes the line reads "a\"b\\c\$d\`e\nf". The backslash goes before a
        // quote, a backslash, a dollar sign and a backquote; before any other character, such as
        // the n here, it stays, so \n is two characters and not a line end.
        QTest::newRow("escapes in double quotes") << QByteArray("ISC_PASSWORD=\"a\\\"b\\\\c\\$d\\`e\\nf\"") << "ISC_PASSWORD"
                                                  << "a\"b\\c$d`e\\nf";
        // Between single quotes the backslash is an ordinary character and stays in the value.
        QTest::newRow("no escapes in single quotes") << QByteArray("ISC_PASSWORD='a\\\"b'") << "ISC_PASSWORD" << "a\\\"b";
        QTest::newRow("backslash outside quotes keeps the next") << QByteArray("ISC_PASSWORD=a\\ b\\\\c") << "ISC_PASSWORD"
                                                                 << "a b\\c";
        // A backslash at the very end of the line joins the next line on, and both the backslash
        // and the line end vanish.
        QTest::newRow("line joined in double quotes") << QByteArray("ISC_PASSWORD=\"ab\\\ncd\"") << "ISC_PASSWORD" << "abcd";
        // The closing quote does not end the value: what follows is added to it.
        QTest::newRow("quoted then more") << QByteArray("ISC_PASSWORD=\"a b\"c") << "ISC_PASSWORD" << "a bc";
        // An empty value is still an assignment, not a line left out: the test asks for exactly
        // one.
        QTest::newRow("empty") << QByteArray("QUELVANE_EDITOR_PIN=") << "QUELVANE_EDITOR_PIN" << "";
        // A # starts a comment at the beginning of a line, not inside a value.
        QTest::newRow("hash inside a value") << QByteArray("ISC_PASSWORD=a#b") << "ISC_PASSWORD" << "a#b";
        QTest::newRow("CR LF line end") << QByteArray("ISC_USER=SYSDBA\r\n") << "ISC_USER" << "SYSDBA";
        QTest::newRow("Arabic in UTF-8") << QByteArray("QUELVANE_EDITOR_PIN=\"كلمة\"") << "QUELVANE_EDITOR_PIN" << QStringLiteral(u"كلمة");
    }

    void readsLinesAsSystemdDoes()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, name);
        QFETCH(QString, value);
        // The two comment lines and the blank one before the tested line must give neither an
        // assignment nor an unreadable line, which the next two checks hold.
        const settingsfile::Parsed parsed = settingsfile::parse("# the shop's settings\n\n; old style comment\n" + line);
        QCOMPARE(parsed.unreadable, QStringList());
        QCOMPARE(parsed.assignments.size(), size_t(1));
        QCOMPARE(parsed.assignments.front().first, name);
        QCOMPARE(parsed.assignments.front().second, value);
    }

    // The code page as a Windows technician (the number) or a Firebird administrator (the
    // character set's name) writes it: "1256" and "WIN1256" were refused ("Unknown code page").
    void namesTheCodePageAsTheSystemKnowsIt_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("name");
        // A bare number gets CP before it; WIN, windows- and DOS before a number are replaced by
        // CP, in either case of letters.
        QTest::newRow("number") << "1256" << "CP1256";
        QTest::newRow("Firebird's name") << "WIN1256" << "CP1256";
        QTest::newRow("Firebird's name, small letters") << "win1252" << "CP1252";
        QTest::newRow("Windows' own name") << "windows-1256" << "CP1256";
        QTest::newRow("DOS code page") << "DOS866" << "CP866";
        QTest::newRow("as before") << "CP1256" << "CP1256";
        QTest::newRow("blanks around") << " 1256 " << "CP1256";
        QTest::newRow("Firebird's UTF8") << "UTF8" << "UTF-8";
        // A name that fits none of these forms passes through unchanged.
        QTest::newRow("another name, as written") << "ISO-8859-6" << "ISO-8859-6";
    }

    void namesTheCodePageAsTheSystemKnowsIt()
    {
        QFETCH(QString, setting);
        QFETCH(QString, name);
        QCOMPARE(settings::codePageName(setting), name);
        // And the converter opens.
        QVERIFY(platform::openCodePage(settings::codePageName(setting)));
    }

    // A line it cannot read is named and skipped; the rest is read.
    void skipsWhatItCannotRead()
    {
        const settingsfile::Parsed parsed = settingsfile::parse("ISC_USER=SYSDBA\nexport ISC_PASSWORD=x\nISC_PASSWORD hunter2\n"
                                                                "2ND=x\nQUELVANE_FULL_SCREEN=1\n");
        // Compared first, as at(1) below needs two assignments.
        QCOMPARE(parsed.assignments.size(), size_t(2));
        QCOMPARE(parsed.assignments.at(1).first, QStringLiteral("QUELVANE_FULL_SCREEN"));
        // A line without = is named by its number only: it echoed a password written without it.
        QCOMPARE(parsed.unreadable, (QStringList{QStringLiteral("line 2: \"export ISC_PASSWORD\" is not a setting's name"),
                                                 QStringLiteral("line 3: no ="),
                                                 QStringLiteral("line 4: \"2ND\" is not a setting's name")}));
    }

    // One source for every command: the settings file, and the environment over it for each name
    // it sets (with a value: an empty one leaves the file's).
    void environmentOverridesTheFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("environment"); // null: unset
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("fullScreen");
        // A null file is not written at all, so this row also shows that load() succeeds on a path
        // where there is no file.
        QTest::newRow("neither: the defaults") << QByteArray() << QByteArray() << "SYSDBA" << settings::FactoryPassword << false;
        QTest::newRow("the file alone") << QByteArray("ISC_USER=KIOSK\nISC_PASSWORD='pa ss'\nQUELVANE_FULL_SCREEN=1\n")
                                        << QByteArray() << "KIOSK" << "pa ss" << true;
        QTest::newRow("the environment alone") << QByteArray() << QByteArray("ENV") << "ENV" << "ENV" << true;
        QTest::newRow("both: the environment") << QByteArray("ISC_USER=KIOSK\nISC_PASSWORD=file\nQUELVANE_FULL_SCREEN=0\n")
                                               << QByteArray("ENV") << "ENV" << "ENV" << true;
        // QByteArray("") is empty but not null, so the variables are set, to nothing, and the
        // file's values must win. The file's yes counts as on, like 1.
        QTest::newRow("an empty environment value: the file")
            << QByteArray("ISC_USER=KIOSK\nISC_PASSWORD=file\nQUELVANE_FULL_SCREEN=yes\n") << QByteArray("") << "KIOSK"
            << "file" << true;
    }

    void environmentOverridesTheFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, environment);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, fullScreen);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("quelvane.env"));
        if (!file.isNull())
            writeFile(path, file);
        // One column drives all three variables. They stay in place across load() and the getters,
        // so it does not matter which of these reads the environment.
        const EnvironmentSetting u("ISC_USER", environment);
        const EnvironmentSetting p("ISC_PASSWORD", environment);
        // ENV would be no sensible switch, so a filled environment column becomes 1 here; null and
        // empty pass on as they are.
        const EnvironmentSetting f("QUELVANE_FULL_SCREEN", environment.isNull() ? QByteArray() : (environment.isEmpty() ? QByteArray("") : QByteArray("1")));
        QVERIFY(settings::load(path));
        QCOMPARE(settings::userName(), user);
        QCOMPARE(settings::password(), password);
        QCOMPARE(settings::customerScreen().fullScreen, fullScreen);
        // The values loaded outlive this test, so it ends with a load that no longer names its
        // temporary file.
        settings::load(QString());
    }

    // Read again, the file's new values count at once (a set-up saved while the kiosk runs).
    void aFileReadAgainCountsAtOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("quelvane.env"));
        // Unset, or a name set on the machine running the test would win over the file's.
        const EnvironmentSetting u("ISC_USER", QByteArray());
        writeFile(path, "ISC_USER=FIRST\n");
        settings::load(path);
        QCOMPARE(settings::userName(), QStringLiteral("FIRST"));
        writeFile(path, "ISC_USER=SECOND\n");
        settings::load(path);
        QCOMPARE(settings::userName(), QStringLiteral("SECOND"));
        // With the file gone, the next load must fall back to the default SYSDBA and not keep
        // SECOND from the load before.
        QFile::remove(path);
        settings::load(path);
        QCOMPARE(settings::userName(), QStringLiteral("SYSDBA"));
    }

    // PBKDF2-HMAC-SHA256 as RFC 7914's test vectors give it, and as Qt's own digestor computes it.
    void hashesAsPbkdf2Does()
    {
        // 64 bytes are two blocks of SHA-256's 32, so this vector also checks the block counter
        // and the joining of blocks; with a single iteration no chaining is involved yet.
        QCOMPARE(secretcode::pbkdf2Sha256("passwd", "salt", 1, 64).toHex(),
                 QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"));
        // The many iterations check the chaining, where each round hashes the result of the one
        // before and is XORed into the block.
        QCOMPARE(secretcode::pbkdf2Sha256("Password", "NaCl", 80000, 64).toHex(),
                 QByteArray("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"));
        QCOMPARE(secretcode::pbkdf2Sha256("1234", "a salt of 16 b.", 1000, 32),
                 QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "1234", "a salt of 16 b.", 1000, 32));
    }

    // The code checked against its hash; a code kept in clear from before still opens; the hash
    // of the same code differs from one set-up to the next (its salt).
    void checksTheCodeAgainstItsHash_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("matches");
        // Hashed once for the table, so the four rows that use it share one salt and differ only
        // in what is typed.
        const QString hashed = secretcode::hash(QStringLiteral("2468"));
        QTest::newRow("hash, right code") << hashed << "2468" << true;
        QTest::newRow("hash, wrong code") << hashed << "2469" << false;
        // The stored hash is itself no code: comparing the texts alone, as for a code kept in
        // clear, would let it in.
        QTest::newRow("hash, the hash typed") << hashed << hashed << false;
        QTest::newRow("hash, empty typed") << hashed << "" << false;
        QTest::newRow("Arabic code") << secretcode::hash(QStringLiteral(u"كلمة")) << QStringLiteral(u"كلمة") << true;
        QTest::newRow("clear, right") << "2468" << "2468" << true;
        QTest::newRow("clear, wrong") << "2468" << "246" << false;
        // With no code stored, even typing nothing must not match.
        QTest::newRow("nothing stored") << "" << "" << false;
        QTest::newRow("a damaged hash is no hash") << "pbkdf2-sha256$x$y$z" << "2468" << false;
    }

    void checksTheCodeAgainstItsHash()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, matches);
        QCOMPARE(secretcode::matches(stored, typed), matches);
        // A new EditorPin for each row, so a wrong code typed in one row has no bearing on the
        // next. It has to agree with secretcode::matches(), and refuses when nothing is stored.
        EditorPin pin(stored);
        QCOMPARE(pin.matches(typed, EditorPin::Clock::now()), matches && !stored.isEmpty());
    }

    void hashIsSaltedAndSlow()
    {
        const QString a = secretcode::hash(QStringLiteral("2468"));
        const QString b = secretcode::hash(QStringLiteral("2468"));
        QVERIFY(a != b);
        QVERIFY(secretcode::isHash(a));
        // The iteration count stands in the hash itself. PBKDF2 gives the same result only with
        // the same salt and count, so a check needs to know both.
        QVERIFY(a.startsWith(QStringLiteral("pbkdf2-sha256$%1$").arg(secretcode::Iterations)));
        QVERIFY(!a.contains(QStringLiteral("2468")));
    }

    // What the set-up writes: its settings replaced where they stand, the technician's other lines
    // kept, a value read back as written, the codes hashed, and the file for its owner alone.
    void writesTheSettingsFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/quelvane.env"));
        QDir().mkpath(dir.filePath(QStringLiteral("sub")));
        // ISC_USER stands twice on purpose: the first line is to be replaced in place and the
        // second to go, which the search for "again" checks below. The timeout is not among the
        // changes and must stay.
        writeFile(path, "# the shop's\nISC_USER=SYSDBA\nQUELVANE_ANSWER_TIMEOUT=12\nISC_USER=again\nQUELVANE_FULL_SCREEN=1\n");
        // Readable by group and others to begin with, so the checks of the rights below show that
        // write() narrows them and does not just keep what it found.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        // Holds the characters that the file's quoting rules treat specially: both quotes, dollar
        // sign, backquote, backslash, blank and #. It comes back whole only if the writer's
        // quoting and the parser's rules agree.
        const QString password = QStringLiteral("p\"a$s `w\\d' #x");
        // password() gives a list of changes, to which the others are added; code() gives a single
        // one.
        settingswriter::Changes changes = settingswriter::password(password);
        changes.push_back({QStringLiteral("ISC_USER"), QStringLiteral("KIOSK")});
        // A change without a value takes the setting's line out, which differs from writing it
        // with an empty value.
        changes.push_back({QStringLiteral("QUELVANE_FULL_SCREEN"), std::nullopt});
        changes.push_back(settingswriter::code(QStringLiteral("QUELVANE_EDITOR_PIN"), QStringLiteral("97531")));
        Wording why;
        QVERIFY2(settingswriter::write(path, changes, &why), qPrintable(why.english));
        const QByteArray text = readFile(path);
        // Compares the start of the file as a whole, so it holds the order as well: comment,
        // replaced user, untouched timeout.
        QVERIFY(text.startsWith("# the shop's\nISC_USER=KIOSK\nQUELVANE_ANSWER_TIMEOUT=12\n"));
        QVERIFY(!text.contains("again"));
        QVERIFY(!text.contains("QUELVANE_FULL_SCREEN"));
        QVERIFY(!text.contains("97531"));
        QVERIFY(!platform::readableByOthers(path));
#ifdef Q_OS_WIN
        // Kept with the system's data protection: not in the file in clear.
        QVERIFY(text.contains(settings::ProtectedPasswordName));
        QVERIFY(!text.contains("ISC_PASSWORD"));
        QVERIFY(!text.contains(password.toUtf8()) && !text.contains("a$s"));
#else
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file type bits of st_mode and leaves the rights: 0600 is read and
        // write for the owner alone.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
#endif
        // The three names are unset before loading, as a value from the environment would hide
        // what the file gives.
        const EnvironmentSetting p("ISC_PASSWORD", QByteArray());
        const EnvironmentSetting u("ISC_USER", QByteArray());
        const EnvironmentSetting e("QUELVANE_EDITOR_PIN", QByteArray());
        QVERIFY(settings::load(path));
        QCOMPARE(settings::password(), password);
        QCOMPARE(settings::userName(), QStringLiteral("KIOSK"));
        // The file holds a salted hash, different each time, so the code can only be checked
        // through matches() and not by comparing text.
        QVERIFY(secretcode::matches(settings::editorPin(), QStringLiteral("97531")));
        // The file's 12 is in seconds: 12 times 1000 milliseconds.
        QCOMPARE(settings::answerTimeoutMilliseconds(), 12000);
        // Removing a code takes its line away.
        QVERIFY(settingswriter::write(path, {settingswriter::code(QStringLiteral("QUELVANE_EDITOR_PIN"), QString())}, &why));
        QVERIFY(!readFile(path).contains("QUELVANE_EDITOR_PIN"));
        settings::load(QString());
    }
};

// Runs the tests without creating an application object: nothing here waits for events or opens a
// window.
QTEST_APPLESS_MAIN(TestSettings)
#include "tst_settings.moc"
