#include "app/Error.h"
#include "app/ErrorReport.h"

#include <QTest>

// The application's one error display.
class TestErrors : public QObject
{
    Q_OBJECT

private slots:
    void endsTheTextWithAFullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Field 'X' not found" << "Field 'X' not found.";
        QTest::newRow("full stop") << "Lock time-out." << "Lock time-out.";
        QTest::newRow("exclamation mark, code 33") << "Stop!" << "Stop!";
        QTest::newRow("closing parenthesis, code 41") << "List index out of bounds (1)" << "List index out of bounds (1)";
        QTest::newRow("hyphen, code 45") << "a -" << "a -";
        QTest::newRow("slash, code 47") << "C:/" << "C:/.";
        QTest::newRow("digit") << "error 404" << "error 404.";
        QTest::newRow("Arabic letter") << u"خطأ"_qs << u"خطأ."_qs;
        QTest::newRow("empty") << "" << "";
    }

    void endsTheTextWithAFullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(errorreport::boxText(message), shown);
    }

    // What escapes a handler is shown once, captioned with the program's name; the rest of the
    // handler is skipped and the program carries on.
    void reportsWhatEscapesAHandler()
    {
        QStringList seen;
        errorreport::setReporter([&](const QString &caption, const QString &text) { seen << caption + u'|' + text; });
        bool after = false;
        QVERIFY(!errorreport::guarded([&] {
            throw Error(QStringLiteral("Cannot load client library: Fbclient.dll"));
            after = true;
        }));
        QVERIFY(!after);
        QVERIFY(errorreport::guarded([] {}));
        errorreport::setReporter(nullptr);
        QCOMPARE(seen, QStringList{QStringLiteral("tst_errors|Cannot load client library: Fbclient.dll.")});
    }
};

QTEST_MAIN(TestErrors)
#include "tst_errors.moc"
