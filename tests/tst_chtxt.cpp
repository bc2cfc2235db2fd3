/*
 * Exercises the reading of a text file into lines, from raw bytes to the error messages a failed
 * read gives. Fixed byte strings go through decodeLines, while readLines gets real directories
 * holding a good Ch.txt, none at all, or a directory of that name. lineAt is asked only for lines
 * that do not exist. Qt Test runs a slot once per row of the slot with the same name plus _data,
 * so the column names there must match the QFETCH names. A separate test shares one character-set
 * converter between threads.
 */
#include "data/CharacterSets.h"
#include "base/Error.h"
#include "data/ChTxt.h"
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
        const CharacterSets texts(QStringLiteral("CP1256"));
        // Windows-1256 holds both the Arabic letters and the accented French ones, so each text
        // survives the round trip unchanged.
        const QString arabic = QStringLiteral(u"حليب كامل الدسم 1 لتر");
        const QString french = QStringLiteral(u"Café moulu, crème brûlée");
        // The expected bytes are made before a thread starts, so they come from undisturbed calls.
        const QByteArray arabicBytes = texts.encode(CharacterSets::None, arabic);
        const QByteArray frenchBytes = texts.encode(CharacterSets::None, french);
        // Threads only count mismatches. QCOMPARE returns from the function it stands in, so
        // inside the lambda it would end that thread's work and not the test.
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // t is captured by value because the loop goes on changing it. Threads 0 and 2 take
            // the French text, 1 and 3 the Arabic, so a mix-up between calls shows as a wrong
            // text.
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
        // Joining comes before the comparison: the threads refer to locals of this function, and
        // destroying a joinable std::thread ends the program.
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
        // The literal is split after the mark because a hex escape takes in every hex digit that
        // follows, and the "a" of the path is one.
        QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF" "a:/db1.fdb\r\nb:/db2.fdb") << two;
        // The length is given because the text holds NUL bytes: 2 for the mark plus 7 characters
        // of 2 bytes make 16.
        QTest::newRow("UTF-16 LE mark") << QByteArray("\xFF\xFE" "a\0:\0/\0x\0\r\0\n\0b\0", 16)
                                        << QStringList{QStringLiteral("a:/x"), QStringLiteral("b")};
        QTest::newRow("UTF-16 BE mark") << QByteArray("\xFE\xFF\0a\0:\0/\0x\0\n\0b", 14)
                                        << QStringList{QStringLiteral("a:/x"), QStringLiteral("b")};
        // The blank line keeps its place, so the second path stays at index 1.
        QTest::newRow("blank first line") << QByteArray("\r\nb:/db2.fdb\r\n") << QStringList{QString(), two[1]};
        // A line end closes a line and opens no further one: three ends give three lines, not
        // four.
        QTest::newRow("empty lines count") << QByteArray("\n\n\n") << QStringList{QString(), QString(), QString()};
        // Of the 22 bytes, those from the NUL at offset 16 on are dropped, so the rest of line two
        // and the whole third line "c" are lost.
        QTest::newRow("NUL ends the text") << QByteArray("a:/db1.fdb\r\nb:/d\0b2\r\nc", 22)
                                           << QStringList{two[0], QStringLiteral("b:/d")};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        QTest::newRow("blanks kept in the line") << QByteArray(" \ta:/db1.fdb \r\n") << QStringList{QStringLiteral(" \ta:/db1.fdb ")};
        // Without a mark the 8-bit code page decides: Windows-1256 carries Arabic.
        QTest::newRow("Windows-1256 without mark") << QByteArray("C:\\\xE3\xCA\xCC\xD1\\db.fdb")
                                                   << QStringList{QStringLiteral(u"C:\\متجر\\db.fdb")};
    }

    void decodesLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QCOMPARE(chtxt::decodeLines(bytes, QStringLiteral("CP1256")), lines);
    }

    void readsFromTheDirectory()
    {
        QTemporaryDir dir;
        testbed::writeFile(dir.path(), QStringLiteral("Ch.txt"), "one\r\ntwo\r\nthree\r\n");
        // The inner parentheses keep the commas of the braced list from being read as separate
        // macro arguments.
        QCOMPARE(chtxt::readLines(dir.path()), (QStringList{"one", "two", "three"}));
    }

    void reportsAFileThatCannotBeOpened_data()
    {
        QTest::addColumn<bool>("asDirectory");
        QTest::addColumn<QString>("systemText");
#ifdef Q_OS_WIN
        // The system's own words, in its language: as Qt reads them for the same error codes.
        const auto systemWords = [](int code) {
            QString text = qt_error_string(code).trimmed();
            // The expected message carries the system's text without its closing full stop, so
            // trailing dots are taken off here.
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
            // The path is taken from QDir::current() and not from dir, since the system may report
            // the directory under another spelling, as when a link is resolved. Only the start is
            // compared, which leaves the system's words out.
            QVERIFY2(e.message().startsWith(QStringLiteral("Cannot open file \"%1\". ")
                                                 .arg(QDir::toNativeSeparators(QDir::current().filePath(QStringLiteral("Ch.txt"))))),
                     qPrintable(e.message()));
        }
        // Goes back before dir is destroyed, which removes the directory the process would
        // otherwise still be in.
        QDir::setCurrent(previous);
    }

    void namesTheMissingLine_data()
    {
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<int>("index");
        // In both rows the index equals the line count, the first position past the end. The
        // message quotes it counted from zero, so one line and index 1 give "(1)".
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

QUELVANE_TEST_GUILESS_MAIN(TestChTxt)
#include "tst_chtxt.moc"
