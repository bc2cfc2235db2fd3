#include "base/platform/System.h"
#include "base/Settings.h"
// The settings file read as systemd reads an EnvironmentFile: the same file gives the kiosk the
// same settings under the user service and under the session launcher.
#include "base/SettingsFile.h"

#include <QTest>

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    // Each line as it stands in quelvane.env, and the value systemd's rules give it (written out
    // here from systemd's EnvironmentFile rules).
    void readsLinesAsSystemdDoes_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << QByteArray("ISC_PASSWORD=x") << "ISC_PASSWORD" << "x";
        QTest::newRow("double quotes removed") << QByteArray("ISC_PASSWORD=\"x\"") << "ISC_PASSWORD" << "x";
        QTest::newRow("single quotes removed") << QByteArray("ISC_PASSWORD='x y'") << "ISC_PASSWORD" << "x y";
        QTest::newRow("blanks around the equals sign") << QByteArray("ISC_PASSWORD = x") << "ISC_PASSWORD" << "x";
        QTest::newRow("blanks around the value") << QByteArray("  ISC_USER=\t SYSDBA  \t") << "ISC_USER" << "SYSDBA";
        QTest::newRow("blanks inside kept") << QByteArray("ISC_PASSWORD=s3cret with spaces") << "ISC_PASSWORD" << "s3cret with spaces";
        QTest::newRow("nothing run") << QByteArray("ISC_PASSWORD=$(touch x) `id`") << "ISC_PASSWORD" << "$(touch x) `id`";
        QTest::newRow("escapes in double quotes") << QByteArray("ISC_PASSWORD=\"a\\\"b\\\\c\\$d\\`e\\nf\"") << "ISC_PASSWORD"
                                                  << "a\"b\\c$d`e\\nf";
        QTest::newRow("no escapes in single quotes") << QByteArray("ISC_PASSWORD='a\\\"b'") << "ISC_PASSWORD" << "a\\\"b";
        QTest::newRow("backslash outside quotes keeps the next") << QByteArray("ISC_PASSWORD=a\\ b\\\\c") << "ISC_PASSWORD"
                                                                 << "a b\\c";
        QTest::newRow("line joined in double quotes") << QByteArray("ISC_PASSWORD=\"ab\\\ncd\"") << "ISC_PASSWORD" << "abcd";
        QTest::newRow("quoted then more") << QByteArray("ISC_PASSWORD=\"a b\"c") << "ISC_PASSWORD" << "a bc";
        QTest::newRow("empty") << QByteArray("QUELVANE_EDITOR_PIN=") << "QUELVANE_EDITOR_PIN" << "";
        QTest::newRow("hash inside a value") << QByteArray("ISC_PASSWORD=a#b") << "ISC_PASSWORD" << "a#b";
        QTest::newRow("CR LF line end") << QByteArray("ISC_USER=SYSDBA\r\n") << "ISC_USER" << "SYSDBA";
        QTest::newRow("Arabic in UTF-8") << QByteArray("QUELVANE_EDITOR_PIN=\"كلمة\"") << "QUELVANE_EDITOR_PIN" << QStringLiteral(u"كلمة");
    }

    void readsLinesAsSystemdDoes()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, name);
        QFETCH(QString, value);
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
        QTest::newRow("number") << "1256" << "CP1256";
        QTest::newRow("Firebird's name") << "WIN1256" << "CP1256";
        QTest::newRow("Firebird's name, small letters") << "win1252" << "CP1252";
        QTest::newRow("Windows' own name") << "windows-1256" << "CP1256";
        QTest::newRow("DOS code page") << "DOS866" << "CP866";
        QTest::newRow("as before") << "CP1256" << "CP1256";
        QTest::newRow("blanks around") << " 1256 " << "CP1256";
        QTest::newRow("Firebird's UTF8") << "UTF8" << "UTF-8";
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
        QCOMPARE(parsed.assignments.size(), size_t(2));
        QCOMPARE(parsed.assignments.at(1).first, QStringLiteral("QUELVANE_FULL_SCREEN"));
        // A line without = is named by its number only: it echoed a password written without it.
        QCOMPARE(parsed.unreadable, (QStringList{QStringLiteral("line 2: \"export ISC_PASSWORD\" is not a setting's name"),
                                                 QStringLiteral("line 3: no ="),
                                                 QStringLiteral("line 4: \"2ND\" is not a setting's name")}));
    }
};

QTEST_APPLESS_MAIN(TestSettings)
#include "tst_settings.moc"
