/*
 * Checks how the bytes of a Ch.txt become lines of text and how trouble on the way is told: the
 * choice between a Unicode mark, UTF-8 and an 8-bit code page, the errors for a file or line that
 * is not there, the hint naming a misnamed neighbour, and the verdict on designations read in the
 * wrong code page. Qt Test runs a slot's _data partner first to fill a table, then the slot once
 * per row, where QFETCH takes the cells by column name. The class has no fields, and the tests
 * that need files each make their own temporary directory, so the slots hand nothing to one
 * another.
 */
#include "data/CharacterSets.h"
#include "base/Error.h"
#include "data/ChTxt.h"
#include "data/TextEncoding.h"
#include "tests/testbed/TestBed.h"

#include <QDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

class TestChTxt : public QObject
{
    Q_OBJECT

private slots:
    // A connection's texts are converted by one converter, from its threads at once: a call left
    // behind still decoding and the next call on the same connection. Each gets its own text.
    void convertsFromManyThreadsAtOnce()
    {
        // One const object is shared by all four threads. Windows-1256 holds both the Arabic
        // letters and the French accented ones used here, so both texts survive the round trip.
        const CharacterSets texts(QStringLiteral("CP1256"));
        const QString arabic = QStringLiteral(u"حليب كامل الدسم 1 لتر");
        const QString french = QStringLiteral(u"Café moulu, crème brûlée");
        // The expected bytes are made before any thread starts, so they cannot themselves suffer
        // from a race.
        const QByteArray arabicBytes = texts.encode(CharacterSets::None, arabic);
        const QByteArray frenchBytes = texts.encode(CharacterSets::None, french);
        // The threads only count mismatches. QCOMPARE returns from the function it stands in,
        // which inside a thread would end just that lambda, so the check is left to the main
        // thread.
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The index is captured by value because the loop goes on changing it while the
            // threads run; the rest is captured by reference and outlives them thanks to the joins
            // below. Threads 0 and 2 take the French text, 1 and 3 the Arabic one, so a buffer
            // shared between calls would show up as the other language's text.
            threads.emplace_back([&, t] {
                const QString &text = t % 2 ? arabic : french;
                const QByteArray &bytes = t % 2 ? arabicBytes : frenchBytes;
                for (int i = 0; i < 20000; ++i) {
                    if (texts.decode(CharacterSets::None, bytes.constData(), bytes.size()) != text)
                        ++wrong;
                    if (texts.encode(CharacterSets::None, text) != bytes)
                        ++wrong;
                }
            });
        }
        // Joining comes before the check: a failed QCOMPARE returns at once, and destroying a
        // thread still joinable ends the process.
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);
    }

    void decodesLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        const QStringList two{QStringLiteral("a:/db1.fdb"), QStringLiteral("b:/db2.fdb")};
        QTest::newRow("CR LF") << QByteArray("a:/db1.fdb\r\nb:/db2.fdb\r\n") << two;
        QTest::newRow("LF only") << QByteArray("a:/db1.fdb\nb:/db2.fdb\n") << two;
        QTest::newRow("CR only") << QByteArray("a:/db1.fdb\rb:/db2.fdb\r") << two;
        QTest::newRow("no end on last line") << QByteArray("a:/db1.fdb\r\nb:/db2.fdb") << two;
        QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF" "a:/db1.fdb\r\nb:/db2.fdb") << two;
        // The length is given because the bytes contain zeros, at which the constructor would
        // otherwise stop: 2 for the mark and 7 characters of 2 bytes make 16. The literal is split
        // after the mark because a hex escape swallows every hex digit that follows, here the
        // letter a.
        QTest::newRow("UTF-16 LE mark") << QByteArray("\xFF\xFE" "a\0:\0/\0x\0\r\0\n\0b\0", 16)
                                        << QStringList{QStringLiteral("a:/x"), QStringLiteral("b")};
        QTest::newRow("UTF-16 BE mark") << QByteArray("\xFE\xFF\0a\0:\0/\0x\0\n\0b", 14)
                                        << QStringList{QStringLiteral("a:/x"), QStringLiteral("b")};
        // The blank line keeps its place, so the second database stays at index 1.
        QTest::newRow("blank first line") << QByteArray("\r\nb:/db2.fdb\r\n") << QStringList{QString(), two[1]};
        // A line end closes a line and opens none after it: three ends give three lines, not four.
        QTest::newRow("empty lines count") << QByteArray("\n\n\n") << QStringList{QString(), QString(), QString()};
        // The zero is the 17th of the 22 bytes. What follows it is dropped, the rest of its own
        // line as well as the whole line after it.
        QTest::newRow("NUL ends the text") << QByteArray("a:/db1.fdb\r\nb:/d\0b2\r\nc", 22)
                                           << QStringList{two[0], QStringLiteral("b:/d")};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        QTest::newRow("blanks kept in the line") << QByteArray(" \ta:/db1.fdb \r\n") << QStringList{QStringLiteral(" \ta:/db1.fdb ")};
        // Without a mark the 8-bit code page decides: Windows-1256 carries Arabic.
        QTest::newRow("Windows-1256 without mark") << QByteArray("C:\\\xE3\xCA\xCC\xD1\\db.fdb")
                                                   << QStringList{QStringLiteral(u"C:\\متجر\\db.fdb")};
        // ... unless the bytes are UTF-8 with letters beyond ASCII (Notepad, nano, printf).
        QTest::newRow("UTF-8 without mark, Arabic folder") << QStringLiteral(u"pos:C:\\متجر\\db.fdb\r\npos:C:\\متجر\\db.fdb\r\n").toUtf8()
            << QStringList{QStringLiteral(u"pos:C:\\متجر\\db.fdb"), QStringLiteral(u"pos:C:\\متجر\\db.fdb")};
        QTest::newRow("UTF-8 without mark, French folder") << QStringLiteral(u"/srv/épicerie/db.fdb").toUtf8()
                                                           << QStringList{QStringLiteral(u"/srv/épicerie/db.fdb")};
        // An overlong form is no UTF-8: the code page reads it.
        QTest::newRow("overlong UTF-8") << QByteArray("/x\xC0\xAF.fdb") << QStringList{QStringLiteral(u"/xہ¯.fdb")};
        // A9 has the form of a continuation byte (10xxxxxx) and cannot begin a character, so the
        // whole text goes to the code page, where A9 is © and E9 is é.
        QTest::newRow("a lone continuation byte") << QByteArray("/\xA9t\xE9.fdb") << QStringList{QStringLiteral(u"/©té.fdb")};
    }

    void decodesLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QCOMPARE(chtxt::decodeLines(bytes, QStringLiteral("CP1256")), lines);
    }

    // Valid UTF-8 beyond ASCII, and nothing else, is taken for UTF-8.
    void tellsUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        // ASCII is valid UTF-8 too, but it reads the same in the 8-bit code pages, so it says
        // nothing about the encoding and the answer is false.
        QTest::newRow("ASCII only") << QByteArray("host:/db.fdb") << false;
        QTest::newRow("Arabic in UTF-8") << QStringLiteral(u"حليب").toUtf8() << true;
        QTest::newRow("an emoji, four bytes") << QStringLiteral(u"\U0001F600").toUtf8() << true;
        // CD announces a two-byte character, but the E1 after it is no continuation byte.
        QTest::newRow("Arabic in 1256") << QByteArray("\xCD\xE1\xED\xC8") << false;
        QTest::newRow("French in 1252") << QByteArray("caf\xE9") << false;
        QTest::newRow("cut short") << QByteArray("\xD8") << false;
        // The two bytes carry the value 2F, a slash, which fits in one byte; the longer form is
        // not allowed.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false;
        // These bytes would give U+D800, half of a UTF-16 pair and no character by itself.
        QTest::newRow("a surrogate") << QByteArray("\xED\xA0\x80") << false;
        // F4 90 80 80 would give U+110000, one past the last code point.
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    }

    void tellsUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        QCOMPARE(textencoding::isUtf8BeyondAscii(bytes), utf8);
    }

    // A missing Ch.txt with a file beside it that was meant to be it: the hint names that file.
    void namesTheNearMisses_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("Notepad's Ch.txt.txt") << QStringList{"Ch.txt.txt"} << QStringList{"Ch.txt.txt"};
        QTest::newRow("lower case") << QStringList{"ch.txt"} << QStringList{"ch.txt"};
        QTest::newRow("capitals") << QStringList{"CH.TXT"} << QStringList{"CH.TXT"};
        QTest::newRow("a blank inside") << QStringList{"Ch .txt"} << QStringList{"Ch .txt"};
        QTest::newRow("a copy kept") << QStringList{"Ch.txt.bak"} << QStringList{"Ch.txt.bak"};
        QTest::newRow("no extension") << QStringList{"Ch"} << QStringList{"Ch"};
        // Sharing the first letters or the extension is not enough to be named: Chart.txt and
        // Ch.fdb each match in one part only.
        QTest::newRow("unrelated files") << QStringList{"Chart.txt", "notes.txt", "Ch.fdb", "demo.fdb"} << QStringList{};
    }

    void namesTheNearMisses()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, named);
        QTemporaryDir dir;
        for (const QString &file : files)
            testbed::writeFile(dir.path(), file, "pos:/db.fdb\r\npos:/db.fdb\r\n");
        QCOMPARE(chtxt::nearMisses(dir.path()), named);
        const QString hint = chtxt::missingFileHint(dir.path());
        QVERIFY2(hint.startsWith(QStringLiteral("the kiosk reads Ch.txt in the folder it is started in")), qPrintable(hint));
        for (const QString &file : named)
            QVERIFY2(hint.contains(QStringLiteral("beside it is \"%1\": rename it Ch.txt").arg(file)), qPrintable(hint));
        // With no near miss the hint must not speak of a neighbour at all.
        if (named.isEmpty())
            QVERIFY2(!hint.contains(QStringLiteral("beside")), qPrintable(hint));
    }

    // Designations read in the wrong code page are told from the characters read, and the code
    // page that reads them right is named.
    void tellsAWrongCodePage_data()
    {
        QTest::addColumn<QStringList>("designations");
        QTest::addColumn<QString>("writtenIn");
        QTest::addColumn<QString>("readIn");
        QTest::addColumn<bool>("garbled");
        QTest::addColumn<QString>("setting");
        const QStringList arabic{QStringLiteral(u"حليب كامل الدسم 1 لتر"), QStringLiteral(u"زيت زيتون 1 لتر"),
                                 QStringLiteral(u"تمر دقلة نور"), QStringLiteral("Coca-Cola 1.5 L"),
                                 QStringLiteral(u"سكر أبيض 1 كغ")};
        // In 1252 and 1256 the small accented letters used here have the same bytes (é is E9 in
        // both). Only the capital É differs: C9 is ة in 1256. ÉPICERIE FINE is therefore the one
        // designation that can give away the row written in 1252 and read in 1256; without it that
        // row has nothing to find.
        const QStringList french{QStringLiteral(u"Café moulu 250 g"), QStringLiteral(u"Crème fraîche"),
                                 QStringLiteral(u"Pâtes complètes"), QStringLiteral("Lait entier 1 L"),
                                 QStringLiteral(u"ÉPICERIE FINE"), QStringLiteral(u"Thé à la menthe")};
        QTest::newRow("Arabic in 1256, read in 1256") << arabic << "CP1256" << "CP1256" << false << "";
        // Here حليب is stored as CD E1 ED C8, which 1252 shows as ÍáíÈ.
        QTest::newRow("Arabic in 1256, read in 1252") << arabic << "CP1256" << "CP1252" << true << "1256";
        QTest::newRow("Arabic in UTF-8, read in 1256") << arabic << "UTF-8" << "CP1256" << true << "UTF8";
        QTest::newRow("Arabic in UTF-8, read in 1252") << arabic << "UTF-8" << "CP1252" << true << "UTF8";
        QTest::newRow("French in 1252, read in 1252") << french << "CP1252" << "CP1252" << false << "";
        QTest::newRow("French in 1252, read in 1256") << french << "CP1252" << "CP1256" << true << "1252";
        // Each accented letter becomes two characters: é is C3 A9 in UTF-8, which 1252 shows as
        // Ã©.
        QTest::newRow("French in UTF-8, read in 1252") << french << "UTF-8" << "CP1252" << true << "UTF8";
        QTest::newRow("ASCII only, any code page") << QStringList{"Lait 1 L", "Huile 5 L"} << "CP1252" << "CP1256" << false << "";
        // One designation in 21 is a run of accented capitals, odd to look at but correctly read.
        // It must not outweigh the 20 ordinary ones.
        QStringList mostlyRight;
        for (int i = 0; i < 20; ++i)
            mostlyRight << QStringLiteral(u"Crème fraîche");
        mostlyRight << QStringLiteral(u"ÀÉÈ promo");
        QTest::newRow("one odd designation among many") << mostlyRight << "CP1252" << "CP1252" << false << "";
    }

    void tellsAWrongCodePage()
    {
        QFETCH(QStringList, designations);
        QFETCH(QString, writtenIn);
        QFETCH(QString, readIn);
        QFETCH(bool, garbled);
        QFETCH(QString, setting);
        const auto writer = platform::openCodePage(writtenIn);
        QVERIFY(writer);
        std::vector<QByteArray> bytes;
        for (const QString &designation : designations)
            bytes.push_back(writer->fromUnicode(designation));
        // The verdict is asked for on the raw bytes and the name of the code page in use, not on
        // decoded text, so the same bytes can be examined again below under the code page they
        // were written in.
        const textencoding::Verdict verdict = textencoding::examine(bytes, readIn);
        // Joined only to show in the failure message which texts led to the verdict.
        QString shown;
        for (const QString &text : verdict.sample)
            shown += text + QStringLiteral(" | ");
        QVERIFY2(verdict.garbled == garbled, qPrintable(shown));
        QCOMPARE(verdict.setting, setting);
        // The code page it was written in reads it right.
        QVERIFY(!textencoding::examine(bytes, writtenIn).garbled);
    }

    void readsFromTheDirectory()
    {
        QTemporaryDir dir;
        testbed::writeFile(dir.path(), QStringLiteral("Ch.txt"), "one\r\ntwo\r\nthree\r\n");
        // The parentheses around the list are needed: the preprocessor does not treat braces as
        // grouping, so the commas would split it into further macro arguments.
        QCOMPARE(chtxt::readLines(dir.path()), (QStringList{"one", "two", "three"}));
    }

    void reportsAFileThatCannotBeOpened_data()
    {
        QTest::addColumn<bool>("asDirectory");
        QTest::addColumn<QString>("systemText");
#ifdef Q_OS_WIN
        // The system's own words, in its language: as Qt reads them for the same error codes.
        const auto systemWords = [](int code) {
            // Final full stops are cut off because the expected message ends with the system's
            // text and adds none of its own.
            QString text = qt_error_string(code).trimmed();
            while (text.endsWith(u'.'))
                text.chop(1);
            return text;
        };
        QTest::newRow("missing") << false << systemWords(2);     // ERROR_FILE_NOT_FOUND
        QTest::newRow("a directory") << true << systemWords(5); // ERROR_ACCESS_DENIED
#else
        QTest::newRow("missing") << false << QStringLiteral("No such file or directory");
        QTest::newRow("a directory") << true << QStringLiteral("Is a directory");
#endif
    }

    void reportsAFileThatCannotBeOpened()
    {
        QFETCH(bool, asDirectory);
        QFETCH(QString, systemText);
        QTemporaryDir dir;
        if (asDirectory)
            QDir(dir.path()).mkdir(QStringLiteral("Ch.txt"));
        // The path as the system writes it (backslashes on Windows).
        const QString expected = QStringLiteral("Cannot open file \"%1\". %2")
                                     .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("Ch.txt"))), systemText);
        // Should the call return normally, QFAIL records the failure and leaves the slot. Only an
        // Error is caught here; another exception type would not pass for the expected one.
        try {
            chtxt::readLines(dir.path());
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.message(), expected);
        }
    }

    void readsTheCurrentDirectory()
    {
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        try {
            chtxt::readLines();
            QFAIL("no error");
        } catch (const Error &e) {
            // The expected path is built from the current directory rather than from dir, as the
            // two can be spelt differently when the temporary path goes through a symbolic link.
            // Only the start is compared, since the reason that follows is the system's wording.
            QVERIFY2(e.message().startsWith(QStringLiteral("Cannot open file \"%1\". ")
                                                 .arg(QDir::toNativeSeparators(QDir::current().filePath(QStringLiteral("Ch.txt"))))),
                     qPrintable(e.message()));
        }
        QDir::setCurrent(previous);
    }

    void namesTheMissingLine_data()
    {
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<int>("index");
        // Both rows ask for the index equal to the number of lines, the first one out of range.
        // The message carries that index counted from 0, so a file with one line reports 1 for its
        // missing second line.
        QTest::newRow("no line") << 0 << 0;
        QTest::newRow("one line") << 1 << 1;
    }

    void namesTheMissingLine()
    {
        QFETCH(int, lineCount);
        QFETCH(int, index);
        QStringList lines;
        for (int i = 0; i < lineCount; ++i)
            lines << QStringLiteral("x");
        try {
            chtxt::lineAt(lines, index);
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QStringLiteral("List index out of bounds (%1)").arg(index));
        }
    }
};

// The class is defined in a .cpp file, so moc's output is included below it, where the definition
// is already known; without it the meta-object functions that Q_OBJECT declares would be missing
// at link time.
QUELVANE_TEST_GUILESS_MAIN(TestChTxt)
#include "tst_chtxt.moc"
