/*
 * Checks fixed-point numbers held as a count of units and a number of decimal places, so that 2675
 * at scale 3 is 2.675. Qt Test runs each test function once per row of the function of the same
 * name ending in _data, and the comparison across scales needs no rows. Results are compared
 * mostly as text, which pins down the digits and the number of places as well as the value. The
 * rows share no state, so one can be added or dropped alone.
 */
#include "base/Decimal.h"
#include "tests/testbed/TestBed.h"

#include <QTest>

#include <limits>

class TestDecimal : public QObject
{
    Q_OBJECT

private slots:
    // The one rounding between a stored price and the text a customer reads.
    void roundsHalfAwayFromZero_data()
    {
        QTest::addColumn<qint64>("units");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("cents");
        QTest::newRow("whole") << qint64(120) << 0 << "120.00";
        QTest::newRow("half up") << qint64(2675) << 3 << "2.68";
        QTest::newRow("below half") << qint64(2674) << 3 << "2.67";
        QTest::newRow("negative half") << qint64(-1005) << 3 << "-1.01";
        // -0.004 rounds to zero and must lose its sign, or a customer would read -0.00.
        QTest::newRow("negative to zero") << qint64(-4) << 3 << "0.00";
        QTest::newRow("small") << qint64(5) << 3 << "0.01";
        // 99.9995 carries through every nine and gains a digit before the point.
        QTest::newRow("carry") << qint64(999995) << 4 << "100.00";
        QTest::newRow("more places than shown") << qint64(1000000000000000005) << 18 << "1.00";
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << 2 << "92233720368547758.07";
        // The magnitude here is one more than the largest qint64, so negating the units in that
        // type would overflow.
        QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << 0 << "-9223372036854775808.00";
    }

    void roundsHalfAwayFromZero()
    {
        QFETCH(qint64, units);
        QFETCH(int, scale);
        QFETCH(QString, cents);
        QCOMPARE(formatRounded(Decimal{units, scale}, 2, u'.'), cents);
        // QString::replace changes its string in place, so the swap is made on a copy.
        QString comma = cents;
        QCOMPARE(formatRounded(Decimal{units, scale}, 2, u','), comma.replace(u'.', u','));
    }

    // A binary number is the decimal it was given: the shortest text that reads back as it.
    void readsBinaryNumbersAsTheirShortestText_data()
    {
        QTest::addColumn<double>("value");
        // True narrows the value to float first. The float nearest 0.1, widened to double, is
        // about 0.1000000015, so its shortest text has to be sought among floats.
        QTest::addColumn<bool>("single");
        QTest::addColumn<QString>("exact");
        QTest::newRow("double 2.675") << 2.675 << false << "2.675";
        QTest::newRow("double -1.005") << -1.005 << false << "-1.005";
        QTest::newRow("double 110") << 110.0 << false << "110";
        QTest::newRow("float 1.005") << 1.005 << true << "1.005";
        QTest::newRow("float 0.1") << 0.1 << true << "0.1";
    }

    void readsBinaryNumbersAsTheirShortestText()
    {
        QFETCH(double, value);
        QFETCH(bool, single);
        QFETCH(QString, exact);
        const std::optional<Decimal> d = single ? Decimal::fromShortest(float(value)) : Decimal::fromShortest(value);
        QVERIFY(d);
        QCOMPARE(d->toString(), exact);
    }

    void parses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read"); // empty: refused
        QTest::newRow("plain") << "12.5" << "12.5";
        QTest::newRow("negative") << "-0.005" << "-0.005";
        QTest::newRow("plus") << "+3" << "3";
        QTest::newRow("point first") << ".5" << "0.5";
        QTest::newRow("too many digits") << "92233720368547758080" << "";
        // Accepted although its positive counterpart in the next row is not: qint64 reaches one
        // further below zero than above.
        QTest::newRow("most negative") << "-9223372036854775808" << "-9223372036854775808";
        QTest::newRow("one past the largest") << "9223372036854775808" << "";
        QTest::newRow("two points") << "1.2.3" << "";
        QTest::newRow("letters") << "1e5" << "";
        // QChar::isDigit is true for these digits, so a parser relying on it would let them
        // through.
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("١٢") << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("sign only") << "-" << "";
    }

    void parses()
    {
        QFETCH(QString, text);
        QFETCH(QString, read);
        const std::optional<Decimal> d = Decimal::parse(text);
        QCOMPARE(d ? d->toString() : QString(), read);
    }

    void comparesNumbersAcrossScales()
    {
        // 250 at scale 2 and 25 at scale 1 are both 2.5. sameNumber sees one number, while ==
        // tells the two apart.
        QVERIFY(Decimal({250, 2}).sameNumber(Decimal{25, 1}));
        QVERIFY(!Decimal({251, 2}).sameNumber(Decimal{25, 1}));
        QVERIFY(!(Decimal{250, 2} == Decimal{25, 1}));
    }

    // A weighed item's price: the weight times the price per kilogram, exact, rounded once.
    void multipliesAndRoundsOnce_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("product"); // empty: does not fit
        QTest::newRow("even cents") << "0.482" << "1200.00" << "578.40";
        QTest::newRow("half a cent") << "1.250" << "750.50" << "938.13";
        QTest::newRow("below half") << "0.333" << "10.01" << "3.33";   // 3.33333
        QTest::newRow("a float's many places") << "0.482" << "1199.995" << "578.40"; // 578.39759
        QTest::newRow("negative half") << "1.250" << "-750.50" << "-938.13";
        QTest::newRow("to zero") << "0.001" << "-1" << "0.00";
        QTest::newRow("whole numbers") << "2" << "3" << "6.00";
        // The raw product is 99999 times 9223372036854775, about 9.2e20 units at scale 5 and
        // beyond qint64. Only the result rounded to two places fits again.
        QTest::newRow("large") << "99.999" << "92233720368547.75" << "9223279803134406.45";
        // Even rounded to two places this needs about 9.2e21 units, so no value comes back.
        QTest::newRow("too large") << "99.999" << "922337203685477580.7" << "";
    }

    void multipliesAndRoundsOnce()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, product);
        // Both factors are dereferenced unchecked, so a row's a and b must be text that parse
        // accepts.
        const std::optional<Decimal> p = productRounded(*Decimal::parse(a), *Decimal::parse(b), 2);
        QCOMPARE(p ? p->toString() : QString(), product);
    }
};

QUELVANE_TEST_GUILESS_MAIN(TestDecimal)
#include "tst_decimal.moc"
