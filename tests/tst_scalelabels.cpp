/*
 * Data-driven Qt tests of the scalelabels functions, from the arithmetic up: the check digits
 * alone, then parse() turning a setting into patterns and problems, then read() matching a scanned
 * code against those patterns. Each _data() function fills a table, and Qt Test runs the function
 * it is named after once per row, fetching the columns by name. The reading tests parse their
 * setting first, so they rest on the parser and the check digits too. The class keeps no state
 * between rows.
 */
#include "base/ScaleLabels.h"
#include "tests/testbed/TestBed.h"

#include <QTest>

using scalelabels::Carries;
using scalelabels::Key;

// The check digits below were worked out by hand, as GS1 describes them:
//   EAN-13: the first 12 digits weighted 1, 3, 1, 3 ... from the left; the check digit makes the
//   sum up to a multiple of ten. 210012300482: 2+3+0+0+1+6+3+0+0+12+8+6 = 41, check digit 9.
//   A 4-digit price 2875, factors 2- 2- 3 5-: 4 + 5 (16: 6-1) + 1 (21) + 3 (25: 5-2) = 13, times
//   3 is 39: V = 9. A 5-digit weight 14685, factors 5+ 2- 5- 5+ 2-: 5 + 8 + 7 (30: 0-3) + 4 (40:
//   0+4) + 9 (10: 0-1) = 33; 40 - 33 = 7, the 5- product of 6: V = 6.
class TestScaleLabels : public QObject
{
    Q_OBJECT

private slots:
    void computesCheckDigits_data()
    {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<int>("check");
        QTest::newRow("EAN-13 of a weight label") << "210012300482" << 9;
        // The label above with its five weight digits set to zero: 2+3+0+0+1+6+3 = 15, so the
        // check digit is 5. It is also the last digit of the base key 2100123000005 in
        // readsALabel_data().
        QTest::newRow("EAN-13 of its base code") << "210012300000" << 5;
        QTest::newRow("EAN-13 of a price label") << "230456701234" << 5;
        QTest::newRow("EAN-13 of a shop's product") << "400638133393" << 1;
        QTest::newRow("4-digit price 2875") << "2875" << 9;
        QTest::newRow("4-digit price 1000") << "1000" << 6;     // 2 + 0 + 0 + 0 = 2, times 3
        // A sum that is already a multiple of ten must give 0, not 10; the 5-digit row of zeros
        // holds the same for the other set of factors.
        QTest::newRow("4-digit price 0000") << "0000" << 0;
        QTest::newRow("5-digit weight 14685") << "14685" << 6;
        QTest::newRow("5-digit weight 00482") << "00482" << 3;  // 0+0+8+4+4 = 16; 4 is the 5- of 3
        QTest::newRow("5-digit weight 00000") << "00000" << 0;
        // A length with no check digit gives -1, which cannot be mistaken for a digit from 0 to 9.
        QTest::newRow("3 digits have none") << "482" << -1;
    }

    void computesCheckDigits()
    {
        QFETCH(QString, digits);
        QFETCH(int, check);
        // The length alone chooses the function: 12 digits go to ean13CheckDigit(), and the rest,
        // the 3-digit row included, to valueCheckDigit().
        const int computed = digits.size() == 12 ? scalelabels::ean13CheckDigit(digits) : scalelabels::valueCheckDigit(digits);
        QCOMPARE(computed, check);
    }

    // What a setting gives: its patterns, and a message naming each one that is none.
    void parsesTheSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QStringList>("layouts");
        QTest::addColumn<QString>("problems");
        // Builds the whole message expected from parse(), so a row holds only the pattern as
        // written and the reason. Both texts go into one arg() call, which fills %1 and %2 in a
        // single pass.
        const auto bad = [](const char *written, const char *what) {
            return QStringLiteral("Scale label pattern \"%1\": %2.").arg(QLatin1String(written), QLatin1String(what));
        };
        QTest::newRow("unset") << "" << QStringList() << "";
        QTest::newRow("blanks and commas only") << " ,\t, " << QStringList() << "";
        // Comma, blank and tab all separate patterns. The layout holds the 13 characters only,
        // without the divisor and key.
        QTest::newRow("three, blanks and commas between")
            << "21IIIIIWWWWWC, 23IIIIIPPPPPC/100>item\t28IIIIIPPPPPC>prefix"
            << QStringList{"21IIIIIWWWWWC", "23IIIIIPPPPPC", "28IIIIIPPPPPC"} << "";
        // The layout comes out in capitals, and the key is accepted in capitals too.
        QTest::newRow("small letters") << "21iiiiiwwwwwc>ITEM" << QStringList{"21IIIIIWWWWWC"} << "";
        QTest::newRow("12 characters") << "21IIIIIWWWWC" << QStringList()
                                       << bad("21IIIIIWWWWC", "12 characters, where a label has 13");
        QTest::newRow("another letter") << "21IIIIIWWWWWX" << QStringList()
                                        << bad("21IIIIIWWWWWX", "'X' is none of the digits, I, W, P, V or C");
        QTest::newRow("no item") << "2100000WWWWWC" << QStringList()
                                 << bad("2100000WWWWWC", "no I: the item's digits are needed to find it");
        QTest::newRow("C not last") << "21IIIIIWWWWCW" << QStringList()
                                    << bad("21IIIIIWWWWCW", "its last character, and only that one, is C (the label's check digit)");
        // The last character is C as it should be; the second C at position 8 is what makes it
        // wrong.
        QTest::newRow("two C") << "21IIIIICWWWWC" << QStringList()
                               << bad("21IIIIICWWWWC", "its last character, and only that one, is C (the label's check digit)");
        QTest::newRow("weight and price") << "21IIIIIWWPPPC" << QStringList()
                                          << bad("21IIIIIWWPPPC", "both W and P: a label carries its weight or its price");
        QTest::newRow("neither") << "2100000IIIIIC" << QStringList()
                                 << bad("2100000IIIIIC", "neither W (the weight) nor P (the price)");
        // The layout has 13 characters, 1+8+1+2+1, so the length is right and only the two W
        // beside the V are refused.
        QTest::newRow("V of 2 digits") << "2IIIIIIIIVWWC" << QStringList()
                                       << bad("2IIIIIIIIVWWC", "V checks a weight or price of 4 or 5 digits, not of 2");
        QTest::newRow("two V") << "2IIIIVVWWWWWC" << QStringList() << bad("2IIIIVVWWWWWC", "more than one V");
        QTest::newRow("divisor of a weight") << "21IIIIIWWWWWC/100" << QStringList()
                                             << bad("21IIIIIWWWWWC/100", "a divisor for a weight, which is always in grams");
        QTest::newRow("divisor 7") << "23IIIIIPPPPPC/7" << QStringList()
                                   << bad("23IIIIIPPPPPC/7", "the divisor /7 is none of 1, 10, 100 or 1000");
        QTest::newRow("unknown key") << "23IIIIIPPPPPC>code" << QStringList()
                                     << bad("23IIIIIPPPPPC>code", "the key >code is none of base, item or prefix");
        QTest::newRow("key before divisor") << "23IIIIIPPPPPC>item/100" << QStringList()
                                            << bad("23IIIIIPPPPPC>item/100",
                                                   "write it PATTERN, PATTERN/DIVISOR, PATTERN>KEY or PATTERN/DIVISOR>KEY");
        // A wrong pattern does not spoil its neighbours: two of the four are kept, and the other
        // two give one message each, in the order written.
        QTest::newRow("the right ones kept")
            << "21IIIIIWWWWWC,21IIII 23IIIIIPPPPPC/100>item 2IIIIVVWWWWWC"
            << QStringList{"21IIIIIWWWWWC", "23IIIIIPPPPPC"}
            << bad("21IIII", "6 characters, where a label has 13") + u'\n' + bad("2IIIIVVWWWWWC", "more than one V");
    }

    void parsesTheSetting()
    {
        QFETCH(QString, setting);
        QFETCH(QStringList, layouts);
        QFETCH(QString, problems);
        const scalelabels::Patterns parsed = scalelabels::parse(setting);
        QStringList seen;
        for (const scalelabels::Pattern &p : parsed.patterns)
            seen << p.layout;
        QCOMPARE(seen, layouts);
        QCOMPARE(parsed.problems.join(u'\n'), problems);
        // problemsWith() must agree with parse() on the same setting, to the letter.
        QCOMPARE(scalelabels::problemsWith(setting), problems);
    }

    void keepsDivisorAndKey()
    {
        // The four patterns cover a divisor with a key, a divisor of 1, a divisor alone, and
        // neither.
        const scalelabels::Patterns parsed = scalelabels::parse(QStringLiteral("21IIIIIWWWWWC 23IIIIIPPPPPC/100>item 28IIIIIPPPPPC/1>prefix 24IIIIIPPPPPC/1000"));
        QCOMPARE(parsed.patterns.size(), size_t(4));
        const struct
        {
            Carries carries;
            // The scale is the number of decimal places the divisor stands for: /100 gives 2,
            // /1000 gives 3, and /1 gives 0, as having no divisor does. With no key written, the
            // key is Base.
            int scale;
            Key key;
        } expected[] = {{Carries::Weight, 0, Key::Base}, {Carries::Price, 2, Key::Item}, {Carries::Price, 0, Key::Prefix},
                        {Carries::Price, 3, Key::Base}};
        // The size was compared with 4 above, and a failed QCOMPARE leaves the function, so the
        // index stays inside expected[].
        for (size_t i = 0; i < parsed.patterns.size(); ++i) {
            QCOMPARE(parsed.patterns[i].carries, expected[i].carries);
            QCOMPARE(parsed.patterns[i].priceScale, expected[i].scale);
            QCOMPARE(parsed.patterns[i].key, expected[i].key);
        }
        // The pattern also keeps its text as written, divisor and key included, beside the bare
        // layout.
        QCOMPARE(parsed.patterns[1].written, QStringLiteral("23IIIIIPPPPPC/100>item"));
    }

    // A code read by the shop's patterns: what the catalogue knows its item by, and its weight or
    // price; nothing when it is no label of theirs.
    void readsALabel_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("key");   // empty: not read as a label
        QTest::addColumn<QString>("value"); // kilograms or price
        const QString weight = QStringLiteral("21IIIIIWWWWWC");
        // The code splits as 21, item 00123, weight 00482 and check digit 9. 482 grams are 0.482
        // kg. The base key is the same code with the weight zeroed and the check digit worked out
        // anew, 5.
        QTest::newRow("weight, base key") << weight << "2100123004829" << "2100123000005" << "0.482";
        QTest::newRow("another weight, same key") << weight << "2100123012503" << "2100123000005" << "1.250";
        // The item's digits are text, not a number: the leading zeros of 00123 stay.
        QTest::newRow("weight, item key") << "21IIIIIWWWWWC>item" << "2100123004829" << "00123" << "0.482";
        // The prefix is what stands before the value: 21 and 00123.
        QTest::newRow("weight, prefix key") << "21IIIIIWWWWWC>prefix" << "2100123004829" << "2100123" << "0.482";
        // The price digits 01234 with /100 give 12.34; the next row reads the same code without a
        // divisor as 1234.
        QTest::newRow("price in cents, item key") << "23IIIIIPPPPPC/100>item" << "2304567012345" << "04567" << "12.34";
        QTest::newRow("price in dinars") << "23IIIIIPPPPPC>item" << "2304567012345" << "04567" << "1234";
        // 28, item 00042, V = 9, price 2875, check digit 5. The prefix ends before the V, not
        // before the price.
        QTest::newRow("price with its check digit") << "28IIIIIVPPPPC>prefix" << "2800042928755" << "2800042" << "2875";
        // V is zeroed along with the price: 2+24+0+0+0+12+2 = 40, so the new check digit is 0.
        QTest::newRow("check digit 0 in the base key") << "28IIIIIVPPPPC" << "2800042928755" << "2800042000000" << "2875";
        // V is 8 where 2875 needs 9. The last digit is right for the whole code (the sum is 112,
        // so 8), so only the check of V can refuse it.
        QTest::newRow("wrong price check digit") << "28IIIIIVPPPPC" << "2800042828758" << "" << "";
        QTest::newRow("weight with its check digit") << "2IIIIIVWWWWWC" << "2123456146851" << "2123450000005" << "14.685";
        QTest::newRow("wrong check digit") << weight << "2100123004828" << "" << "";
        // The check digit 6 is right here (2+6+0+0+1+6+3+0+0+12+8+6 = 44), so it is the 22 against
        // the pattern's 21 that refuses the code.
        QTest::newRow("another prefix") << weight << "2200123004826" << "" << "";
        QTest::newRow("12 digits") << weight << "210012300482" << "" << "";
        QTest::newRow("14 digits") << weight << "21001230048290" << "" << "";
        QTest::newRow("a letter") << weight << "21001230048A9" << "" << "";
        QTest::newRow("the second pattern") << "21IIIIIWWWWWC 22IIIIIPPPPPC>item" << "2200123004826" << "00123" << "482";
        // Both patterns fit the code, so their order decides: the first takes six item digits,
        // 100123, where the second would give the key 2100123000005.
        QTest::newRow("the first that matches") << "2IIIIIIWWWWWC>item 21IIIIIWWWWWC" << "2100123004829" << "100123" << "0.482";
        QTest::newRow("no pattern") << "" << "2100123004829" << "" << "";
    }

    void readsALabel()
    {
        QFETCH(QString, setting);
        QFETCH(QString, code);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const scalelabels::Patterns parsed = scalelabels::parse(setting);
        // A mistyped pattern in a row would be dropped by parse() and the code then not read,
        // which the rows with an empty key would take for success.
        QCOMPARE(parsed.problems, QStringList());
        const std::optional<scalelabels::Label> label = scalelabels::read(parsed.patterns, code);
        // An empty key column means that no label is expected; such a row ends here, its value
        // column unused.
        QCOMPARE(label.has_value(), !key.isEmpty());
        if (!label)
            return;
        QCOMPARE(label->key, key);
        // carries() tells which of the two values to ask for. They are compared as text, so the
        // decimal places count: 1.250 is not 1.25.
        QCOMPARE(label->carries() == Carries::Weight ? label->kilograms().toString() : label->price().toString(), value);
    }
};

QUELVANE_TEST_GUILESS_MAIN(TestScaleLabels)
#include "tst_scalelabels.moc"
