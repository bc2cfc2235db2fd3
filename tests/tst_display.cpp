#include "KioskFixture.h"

#include "kiosk/IdlePrompt.h"
#include "kiosk/TextFit.h"
#include "shell/QtCompatGui.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>

using testbed::Engine;
using testbed::TempDatabase;

namespace {

// Saves a picture of the window when QUELVANE_SCREENSHOT_DIR names a folder.
void screenshot(QWidget &window, const QString &name)
{
    const QString dir = qEnvironmentVariable("QUELVANE_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        window.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Where a drawn line's light ink lies, by columns.
struct InkColumns
{
    int left = -1;
    int right = -1;
    bool valid() const { return left >= 0; }
};

bool inkAt(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y).lightness() >= 128;
}

bool columnInked(const QImage &image, int x)
{
    for (int y = 0; y < image.height(); ++y)
        if (inkAt(image, x, y))
            return true;
    return false;
}

InkColumns inkColumns(const QImage &image)
{
    InkColumns ink;
    for (int x = 0; x < image.width(); ++x) {
        if (columnInked(image, x)) {
            if (ink.left < 0)
                ink.left = x;
            ink.right = x;
        }
    }
    return ink;
}

// The pieces of ink from left to right, apart by at least one empty column: first and last column.
std::vector<std::pair<int, int>> inkPieces(const QImage &image)
{
    std::vector<std::pair<int, int>> pieces;
    for (int x = 0; x < image.width(); ++x) {
        if (!columnInked(image, x))
            continue;
        if (!pieces.empty() && pieces.back().second == x - 1)
            pieces.back().second = x;
        else
            pieces.emplace_back(x, x);
    }
    return pieces;
}

// The bounding box of the ink between two columns.
QRect inkIn(const QImage &image, int from, int to)
{
    QRect box;
    for (int x = from; x <= to; ++x)
        for (int y = 0; y < image.height(); ++y)
            if (inkAt(image, x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Whether `width` columns of one drawing from `at` hold the same ink as those of another from
// `otherAt`: the two set on the same top (a line of two scripts sits lower in its box), a column
// either way (where the line's position rounds differently), and their antialiased edges apart
// (a glyph set at another fraction of a pixel): a third of the ink at most differs.
bool sameInk(const QImage &image, int at, const QImage &other, int otherAt, int width)
{
    const int otherTop = inkIn(other, otherAt, otherAt + width - 1).top();
    for (int shift = -1; shift <= 1; ++shift) {
        const QRect here = inkIn(image, std::max(0, at + shift), std::min(image.width() - 1, at + shift + width - 1));
        if (here.isEmpty())
            continue;
        const int dy = here.top() - otherTop;
        int differing = 0, inked = 0;
        for (int dx = 0; dx < width; ++dx) {
            const int x = at + shift + dx;
            for (int y = 0; y < other.height(); ++y) {
                const bool mine = x >= 0 && x < image.width() && y + dy >= 0 && y + dy < image.height()
                    && inkAt(image, x, y + dy);
                const bool theirs = inkAt(other, otherAt + dx, y);
                inked += theirs;
                differing += mine != theirs;
            }
        }
        if (inked > 0 && differing * 3 <= inked)
            return true;
    }
    return false;
}

// Amiri Bold as Windows measures it, under the family name "Amirw": Windows takes a line's ascent
// and descent from a font's Windows metrics, which in Amiri are 2.553 and 1.637 of its size (a
// line four times its size); Linux takes the typographic ones (1.124 and 0.634). This copy carries
// the Windows figures in those too. Empty when Amiri is not installed.
QString windowsMeasuredAmiri()
{
    static const QString family = [] {
        QProcess match;
        match.start(QStringLiteral("fc-match"), {QStringLiteral("-f"), QStringLiteral("%{file}"), QStringLiteral("Amiri:bold")});
        match.waitForFinished();
        QFile file(QString::fromLocal8Bit(match.readAllStandardOutput()));
        if (!file.fileName().contains(QLatin1String("Amiri-Bold")) || !file.open(QIODevice::ReadOnly))
            return QString();
        QByteArray font = file.readAll();
        // Big-endian 16-bit fields at byte offsets (a font file is far below 2 GB).
        const auto u16 = [&font](int at) { return (uchar(font.at(at)) << 8) | uchar(font.at(at + 1)); };
        const auto put16 = [&font](int at, int value) {
            font[at] = char((value >> 8) & 0xff);
            font[at + 1] = char(value & 0xff);
        };
        int hhea = -1, os2 = -1;
        for (int i = 0; i < u16(4); ++i) {
            const int entry = 12 + 16 * i;
            const int offset = (u16(entry + 8) << 16) | u16(entry + 10);
            if (font.mid(entry, 4) == "hhea")
                hhea = offset;
            else if (font.mid(entry, 4) == "OS/2")
                os2 = offset;
        }
        if (hhea < 0 || os2 < 0)
            return QString();
        const int winAscent = u16(os2 + 74);
        const int winDescent = u16(os2 + 76);
        put16(hhea + 4, winAscent);
        put16(hhea + 6, -winDescent);
        put16(hhea + 8, 0);
        put16(os2 + 68, winAscent);
        put16(os2 + 70, -winDescent);
        put16(os2 + 72, 0);
        font.replace(QByteArray("Amiri"), QByteArray("Amirw"));
        font.replace(QByteArray("A\0m\0i\0r\0i", 9), QByteArray("A\0m\0i\0r\0w", 9));
        const QStringList families = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFontFromData(font));
        return families.contains(QStringLiteral("Amirw")) ? QStringLiteral("Amirw") : QString();
    }();
    return family;
}

} // namespace

class TestDisplay : public QObject
{
    Q_OBJECT

    QTemporaryDir m_demoDir;
    std::unique_ptr<KioskUnderTest> m_kiosk;

    TF_View &view() { return *m_kiosk->view; }

private slots:
    // The demo shop: its banners, its lots.
    void initTestCase()
    {
        const QString db = makeDemoShop(m_demoDir.path());
        QVERIFY(!db.isEmpty());
        m_kiosk = std::make_unique<KioskUnderTest>(QStringList{db, db});
        view().resize(TF_View::DesignWidth, TF_View::DesignHeight);
        m_kiosk->show();
        QCOMPARE(m_kiosk->messages, QStringList());
    }

    void cleanupTestCase() { m_kiosk.reset(); }

    void init()
    {
        view().scanBurst().reset();
        view().Timer1Timer();
    }

    void laysOutTheDesign()
    {
        TF_View &v = view();
        QCOMPARE(v.windowTitle(), QStringLiteral("ORVANTE"));
        QCOMPARE(v.Panel1->geometry(), QRect(0, 0, 1119, 129));
        QCOMPARE(v.Panel2->geometry(), QRect(0, 722 - 116, 1119, 116));
        // The shop-information button looks like the footer's other pictures, to a customer too:
        // no hand under the pointer invites a click.
        QVERIFY(!v.cxImage1->testAttribute(Qt::WA_SetCursor));
        QCOMPARE(v.Panel5->geometry(), QRect(0, 129, 1119, 722 - 245));
        QCOMPARE(v.Panel3->geometry(), QRect(82, 162, 924, 457));
        // Footer: animation and barcode field from the left, logo button and picture from the right.
        QCOMPARE(v.cxImage4->geometry(), QRect(0, 0, 179, 116));
        QCOMPARE(v.Panel6->geometry(), QRect(179, 0, 382, 116));
        QCOMPARE(v.cxImage1->geometry(), QRect(1119 - 157, 0, 157, 116));
        QCOMPARE(v.cxDBImage2->geometry(), QRect(1119 - 157 - 290, 0, 290, 116));
        QCOMPARE(v.cxTextEdit1->pos(), QPoint(6, 24));
        QCOMPARE(v.cxTextEdit1->width(), 361);
        QCOMPARE(v.cxCurrencyEdit1->geometry(), QRect(29, 82, 718, 185));
        // The idle tile is centred in the idle panel.
        QCOMPARE(v.dxTileControl1->geometry(), QRect(0, 0, 1119, 477));
        QCOMPARE(v.dxTileControl1->tileRect(), QRect((1119 - 1030) / 2, (477 - 450) / 2, 1030, 450));
        // The result panel's lowest 13 px lie under the footer strip.
        QCOMPARE(v.Panel3->geometry().bottom() - v.Panel2->geometry().top() + 1, 13);
    }

    // The result panel's centre keeps its fraction of the client area, (544, 390.5) of 1119 x 722,
    // on a window of the design's scale and on one that grows it.
    void keepsTheResultPanelCentredOnResize_data()
    {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QSize>("panel");
        QTest::newRow("design") << QSize(1119, 722) << QSize(924, 457);
        QTest::newRow("1366x768 maximised") << QSize(1366, 705) << QSize(924, 457);
        QTest::newRow("full HD maximised") << QSize(1920, 1017) << QSize(1224, 605);
    }

    void keepsTheResultPanelCentredOnResize()
    {
        QFETCH(QSize, client);
        QFETCH(QSize, panel);
        const auto restore = qScopeGuard([this] { view().resize(TF_View::DesignWidth, TF_View::DesignHeight); });
        view().resize(client);
        QCOMPARE(view().Panel3->size(), panel);
        const QPointF centre = QRectF(view().Panel3->geometry()).center();
        QVERIFY(std::abs(centre.x() - 544.0 * client.width() / 1119) <= 1);
        QVERIFY(std::abs(centre.y() - 390.5 * client.height() / 722) <= 1);
    }

    // The reset tick runs free every 6 s, so a result may appear at any moment before a tick: one
    // that falls less than a second after the result leaves it (1 scan in 6 was shown for less
    // than a second), and the next resets as usual. Walked on a clock of the test's own.
    void aResultStaysOnScreenASecondAtLeast_data()
    {
        QTest::addColumn<int>("nextTickAfter"); // ms from the result to the next tick
        QTest::addColumn<bool>("found");
        for (const int phase : {0, 1, 500, 999, 1000, 1001, 3000, 5999}) {
            QTest::addRow("price, tick %d ms after", phase) << phase << true;
            QTest::addRow("not registered, tick %d ms after", phase) << phase << false;
        }
    }

    void aResultStaysOnScreenASecondAtLeast()
    {
        QFETCH(int, nextTickAfter);
        QFETCH(bool, found);
        TF_View &v = view();
        qint64 now = 100000;
        v.setClock([&now] { return now; });
        v.freshResult().setMilliseconds(KioskIntervals().resultAtLeast);
        const auto restore = qScopeGuard([&v] {
            v.freshResult().setMilliseconds(0);
            v.setClock(nullptr);
        });
        m_kiosk->scan(found ? QStringLiteral("6130001000014") : QStringLiteral("1234"));
        auto resultShown = [&v, found] {
            return v.Panel3->isVisible() && (found ? v.cxCurrencyEdit1->text() == QStringLiteral("110.00") : v.Label6->isVisible());
        };
        QVERIFY(resultShown());
        now += nextTickAfter;
        v.Timer1Timer();
        QCOMPARE(resultShown(), nextTickAfter < 1000);
        now += KioskIntervals().reset;
        v.Timer1Timer();
        QVERIFY(!resultShown());
        QVERIFY(v.Panel5->isVisible());
        QCOMPARE(m_kiosk->messages, QStringList());
    }

    // The state table of the window, walked with keys and ticks.
    void walksTheDisplayStates()
    {
        TF_View &v = view();
        QVERIFY(v.Panel5->isVisible());
        screenshot(v, QStringLiteral("kiosk-idle-frame1"));

        QTest::keyClicks(v.cxTextEdit1, QStringLiteral("613"));
        QVERIFY(!v.Panel5->isVisible());
        QVERIFY(v.Panel3->isVisible());
        QVERIFY(!v.Label6->isVisible());
        QCOMPARE(v.cxTextEdit1->text(), QStringLiteral("613"));

        // Typing stopped without Enter: the tick returns to idle and empties the field; what
        // follows forms the code.
        v.scanBurst().reset();
        v.Timer1Timer();
        QVERIFY(v.Panel5->isVisible());
        QCOMPARE(v.cxTextEdit1->text(), QString());
        m_kiosk->scan(QStringLiteral("6130001000014"));
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("110.00"));
        QCOMPARE(v.DBEdit1->text(), QStringLiteral(u"حليب كامل الدسم 1 لتر"));
        QCOMPARE(v.DBEdit1->geometry().top(), 281);
        screenshot(v, QStringLiteral("kiosk-result"));

        m_kiosk->scan(QStringLiteral("0000000000000"));
        QVERIFY(v.Label6->isVisible());
        QCOMPARE(v.Label6->geometry(), QRect(0, 281, 924, 57));
        QCOMPARE(v.DBEdit1->geometry().top(), 338);
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("0.00"));
        QCOMPARE(v.DBEdit1->text(), QString());
        screenshot(v, QStringLiteral("kiosk-not-registered"));

        // The tick leaves the query as it was and empties the display only.
        m_kiosk->scan(QStringLiteral("6130001000014"));
        v.Timer1Timer();
        QVERIFY(v.Panel5->isVisible());
        QVERIFY(!v.Panel3->isVisible());
        QCOMPARE(v.cxTextEdit1->text(), QString());
        QCOMPARE(v.cxCurrencyEdit1->text(), QString());
        QCOMPARE(v.DBEdit1->text(), QString());
        QVERIFY(v.ARTICLE_SEL_COMPTOIR->isActive());
        QCOMPARE(v.ARTICLE_SEL_COMPTOIR->recordCount(), 1);
        // A tick in the idle state keeps it idle.
        v.Timer1Timer();
        QVERIFY(v.Panel5->isVisible());
    }

    // A tick that falls into a scanner's burst lets it be: the code stays whole and is found.
    void tickInTheMiddleOfAScanLeavesTheCode()
    {
        TF_View &v = view();
        QTest::keyClicks(v.cxTextEdit1, QStringLiteral("613000"));
        v.Timer1Timer();
        QVERIFY(v.Timer1->isActive());
        QVERIFY(v.Panel3->isVisible());
        QVERIFY(!v.Panel5->isVisible());
        QCOMPARE(v.cxTextEdit1->text(), QStringLiteral("613000"));
        QTest::keyClicks(v.cxTextEdit1, QStringLiteral("1000014"));
        QTest::keyClick(v.cxTextEdit1, Qt::Key_Return);
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("110.00"));
        QCOMPARE(v.DBEdit1->text(), QStringLiteral(u"حليب كامل الدسم 1 لتر"));
        // After Enter the next tick resets as usual.
        v.Timer1Timer();
        QVERIFY(v.Panel5->isVisible());
        QCOMPARE(v.cxTextEdit1->text(), QString());
    }

    // A key that lands on the price box (after a stray Tab or a touch) goes to the barcode field:
    // the scan is looked up, and the price box never shows typed characters.
    void scanIntoThePriceBoxIsLookedUp()
    {
        TF_View &v = view();
        QTRY_VERIFY(v.isActiveWindow());
        m_kiosk->scan(QStringLiteral("6130001000014"));
        v.cxCurrencyEdit1->setFocus();
        QTRY_VERIFY(v.cxCurrencyEdit1->hasFocus());
        QTest::keyClicks(v.cxCurrencyEdit1, QStringLiteral("0000000000000"));
        QTRY_VERIFY(v.cxTextEdit1->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(v.Label6->isVisible());
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("0.00"));

        v.cxCurrencyEdit1->setFocus();
        QTRY_VERIFY(v.cxCurrencyEdit1->hasFocus());
        QTest::keyClicks(v.cxCurrencyEdit1, QStringLiteral("xyz"));
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("0.00"));
        QCOMPARE(v.cxTextEdit1->text(), QStringLiteral("XYZ"));
    }

    // The hint shows in grey on the white field while it is empty and has not the focus.
    void showsTheHint()
    {
        TF_View &v = view();
        QCOMPARE(v.cxTextEdit1->text(), QString());
        v.cxCurrencyEdit1->setFocus();
        QTRY_VERIFY(!v.cxTextEdit1->hasFocus());
        auto greyPixels = [](const QImage &image) {
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    count += qGray(image.pixel(x, y)) < 200;
            return count;
        };
        const int unfocused = greyPixels(v.cxTextEdit1->grab().toImage());
        if (!qEnvironmentVariableIsEmpty("QUELVANE_SCREENSHOT_DIR"))
            v.Panel6->grab().save(QDir(qEnvironmentVariable("QUELVANE_SCREENSHOT_DIR")).filePath(QStringLiteral("barcode-field-hint.png")));
        QVERIFY2(unfocused > 1000, qPrintable(QString::number(unfocused)));

        // With the focus only the text cursor is drawn.
        v.cxTextEdit1->setFocus();
        QTRY_VERIFY(v.cxTextEdit1->hasFocus());
        const int focused = greyPixels(v.cxTextEdit1->grab().toImage());
        QVERIFY2(focused < 150, qPrintable(QString::number(focused)));
    }

    // Every price is shown whole and centred; those of up to eight characters at the design's
    // 160 px.
    void showsEveryPriceWhole_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0") << 0.0 << "0.00";
        QTest::newRow("8 characters") << 99999.99 << "99999.99";
        QTest::newRow("8 characters, negative") << -9999.99 << "-9999.99";
        QTest::newRow("9 characters") << 100000.0 << "100000.00";
        QTest::newRow("10 characters") << 1234567.89 << "1234567.89";
        QTest::newRow("11 characters, negative") << -1234567.89 << "-1234567.89";
        QTest::newRow("12 characters") << 123456789.5 << "123456789.50";
        QTest::newRow("14 characters") << 99999999999.99 << "99999999999.99";
        QTest::newRow("14 characters, negative") << -8888888888.88 << "-8888888888.88";
    }

    void showsEveryPriceWhole()
    {
        QFETCH(double, value);
        QFETCH(QString, shown);
        CurrencyEdit &box = *view().cxCurrencyEdit1;
        box.setValue(value);
        QCOMPARE(box.text(), shown);
        if (shown.size() <= 8)
            QCOMPARE(box.font().pixelSize(), 160);
        else
            QVERIFY(box.font().pixelSize() < 160);
        QVERIFY(textfit::lineWidth(box.font(), shown) <= box.textRoom());

        // What is drawn: yellow from well inside the left edge to well inside the right, centred.
        const QImage drawn = box.grab().toImage();
        int left = drawn.width();
        int right = -1;
        for (int x = 0; x < drawn.width(); ++x)
            for (int y = 0; y < drawn.height(); ++y) {
                const QColor c = drawn.pixelColor(x, y);
                if (c.red() > 160 && c.green() > 160 && c.blue() < 100) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        QVERIFY2(left > 2 && right < drawn.width() - 3, qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
        QVERIFY2(std::abs(left - (drawn.width() - 1 - right)) <= 8, qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
        if (value == 1234567.89) {
            m_kiosk->scan(QString()); // the result panel shows
            view().cxCurrencyEdit1->setValue(value);
            view().DBEdit1->setFittedText(QStringLiteral("Lait entier 1 L"));
            screenshot(view(), QStringLiteral("kiosk-long-price"));
        }
    }

    // A designation is read from its first word: smaller when it is wide, cut at its end (its
    // logical end, also for Arabic) only below half the design size.
    void showsTheDesignationFromItsFirstWord_data()
    {
        QTest::addColumn<QString>("designation");
        QTest::addColumn<bool>("designSize");
        const QString latin = QStringLiteral("Chocolat noir aux noisettes entières ");
        const QString arabic = QStringLiteral(u"زيت زيتون بكر ممتاز من الشمال ");
        QTest::newRow("short Latin") << QStringLiteral("Lait entier 1 L") << true;
        QTest::newRow("short Arabic") << QStringLiteral(u"حليب كامل الدسم 1 لتر") << true;
        QTest::newRow("Arabic, 40, fits") << arabic.repeated(2).left(40) << true;
        QTest::newRow("Latin, 40") << latin.repeated(2).left(40) << false;
        for (int length : {60, 100, 300, 400}) {
            QTest::newRow(qPrintable(QStringLiteral("Latin, %1").arg(length))) << latin.repeated(12).left(length) << false;
            QTest::newRow(qPrintable(QStringLiteral("Arabic, %1").arg(length))) << arabic.repeated(14).left(length) << false;
        }
        // Lines of both scripts, read in the direction of their first word.
        const QString mixed = QStringLiteral(u"زيت Huile d'olive زيتون بكر Vierge extra ممتاز ");
        QTest::newRow("Arabic with French, 300") << mixed.repeated(8).left(300) << false;
        QTest::newRow("French with Arabic, 300") << (QStringLiteral("Huile ") + mixed).repeated(8).left(300) << false;
    }

    void showsTheDesignationFromItsFirstWord()
    {
        QFETCH(QString, designation);
        QFETCH(bool, designSize);
        FittingLineEdit &box = *view().DBEdit1;
        box.setFittedText(designation);
        QCOMPARE(box.fullText(), designation);
        QCOMPARE(box.font().pixelSize() == 60, designSize);
        QVERIFY(box.font().pixelSize() >= TF_View::SmallestDesignationPixels);
        QVERIFY(textfit::lineWidth(box.font(), box.text()) <= box.textRoom());
        const QString firstWord = designation.section(u' ', 0, 0);
        QVERIFY2(box.text().startsWith(firstWord), qPrintable(box.text()));
        if (box.text() != designation) {
            QCOMPARE(box.font().pixelSize(), TF_View::SmallestDesignationPixels);
            QVERIFY(box.text().endsWith(QChar(0x2026)));
            const bool fromTheRight = designation.isRightToLeft();
            if (fromTheRight) {
                // Cut between two words.
                const QString kept = box.text().chopped(1);
                QVERIFY2(designation.startsWith(kept) && designation.at(kept.size()) == u' ', qPrintable(box.text()));
            }
            // Drawn as its reader reads it: the first word at the start of the line (the right
            // end for Arabic), the ellipsis at the other end.
            const QImage drawn = box.grab().toImage();
            FittingLineEdit word;
            word.setEnabled(false);
            word.setFrame(false);
            word.setAlignment(Qt::AlignCenter);
            word.setStyleSheet(box.styleSheet());
            word.setPalette(box.palette());
            word.setFixedSize(box.size());
            word.setDesignFont(box.font(), box.font().pixelSize());
            word.setFittedText(firstWord);
            QCOMPARE(word.font(), box.font());
            const QImage alone = word.grab().toImage();
            const InkColumns line = inkColumns(drawn);
            const InkColumns first = inkColumns(alone);
            QVERIFY(line.valid() && first.valid());
            const int wordWidth = first.right - first.left + 1;
            const int lineStart = fromTheRight ? line.right - wordWidth + 1 : line.left;
            QVERIFY2(sameInk(drawn, lineStart, alone, first.left, wordWidth),
                     qPrintable(QStringLiteral("the first word is not at the line's %1 end").arg(fromTheRight ? "right" : "left")));
            // The ellipsis at the line's other end: its outermost pieces of ink are dots (the third
            // may touch a letter's tail).
            const std::vector<std::pair<int, int>> pieces = inkPieces(drawn);
            QVERIFY(pieces.size() > 3);
            for (int i = 0; i < 2; ++i) {
                const auto [from, to] = fromTheRight ? pieces[size_t(i)] : pieces[pieces.size() - 1 - size_t(i)];
                const QRect ink = inkIn(drawn, from, to);
                QVERIFY2(ink.width() <= box.font().pixelSize() / 4 && ink.height() <= box.font().pixelSize() / 4,
                         qPrintable(QStringLiteral("piece %1 from the %2: %3x%4").arg(i).arg(fromTheRight ? "left" : "right")
                                        .arg(ink.width()).arg(ink.height())));
            }
        }

        // Drawn inside the box: white reaches neither edge.
        const QImage drawn = box.grab().toImage();
        for (int y = 0; y < drawn.height(); ++y) {
            QVERIFY(drawn.pixelColor(0, y).lightness() < 128);
            QVERIFY(drawn.pixelColor(drawn.width() - 1, y).lightness() < 128);
        }
        if (designation.size() == 300 && designation.front() == u'C') {
            m_kiosk->scan(QString());
            view().cxCurrencyEdit1->setValue(110.0);
            box.setFittedText(designation);
            screenshot(view(), QStringLiteral("kiosk-long-designation"));
        }
    }

    // A designation is drawn whole in its box's height too, whatever the line height of the fonts
    // that draw it: a line taller than the box is centred above its top edge and shows only its
    // lower part (seen on Windows, whose Arabic fonts' lines are far taller than Linux's). Nor is
    // it shrunk for a line box that is mostly empty: Windows measures Amiri's line at four times
    // its size, where its ink takes one and a half.
    void showsTheDesignationWholeInItsHeight_data()
    {
        QTest::addColumn<QString>("designation");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("windowsMeasured");
        for (int height : {109, 80, 60}) {
            QTest::newRow(qPrintable(QStringLiteral("Arabic, %1 px").arg(height))) << QStringLiteral(u"زيت زيتون 1 لتر") << height << false;
            QTest::newRow(qPrintable(QStringLiteral("Latin, %1 px").arg(height))) << QStringLiteral("Lait entier 1 L") << height << false;
            QTest::newRow(qPrintable(QStringLiteral("Arabic as Windows measures it, %1 px").arg(height)))
                << QStringLiteral(u"حليب كامل الدسم 1 لتر") << height << true;
        }
    }

    void showsTheDesignationWholeInItsHeight()
    {
        QFETCH(QString, designation);
        QFETCH(int, height);
        QFETCH(bool, windowsMeasured);
        QFont designFont = view().DBEdit1->designFont();
        if (windowsMeasured) {
            const QString family = windowsMeasuredAmiri();
            if (family.isEmpty())
                QSKIP("Amiri Bold is not installed");
            designFont.setFamilies({family});
            QVERIFY(textfit::lineHeight(designFont, designation) > 4 * designFont.pixelSize());
        }
        FittingLineEdit box;
        box.setEnabled(false); // shown only, as the designation's box
        box.setFrame(false);
        box.setAlignment(Qt::AlignCenter);
        box.setStyleSheet(QStringLiteral("QLineEdit { border: none; background: #000000; color: #FFFFFF; }"));
        box.setFixedSize(view().DBEdit1->width(), height);
        box.setDesignFont(designFont, TF_View::SmallestDesignationPixels);
        box.setFittedText(designation);
        QCOMPARE(box.text(), designation);
        const int lineHeight = textfit::lineHeight(box.font(), designation);
        const QRectF ink = textfit::inkBounds(box.font(), designation);
        QVERIFY2(lineHeight <= box.textHeightRoom() || ink.height() + 4 <= box.textHeightRoom(),
                 qPrintable(QStringLiteral("a line of %1 px, its ink %2 px, at %3 px")
                                .arg(lineHeight).arg(ink.height()).arg(box.font().pixelSize())));
        if (textfit::lineHeight(designFont, designation) <= height
            || textfit::inkBounds(designFont, designation).height() + 4 <= height)
            QCOMPARE(box.font().pixelSize(), 60);
        // Drawn whole: white in the box, reaching neither its top nor its bottom row, and as far
        // from the one as from the other where the line is placed by its ink.
        const QImage drawn = box.grab().toImage();
        int white = 0, top = drawn.height(), bottom = -1;
        for (int x = 0; x < drawn.width(); ++x) {
            QVERIFY(drawn.pixelColor(x, 0).lightness() < 128);
            QVERIFY(drawn.pixelColor(x, drawn.height() - 1).lightness() < 128);
            for (int y = 0; y < drawn.height(); ++y) {
                if (drawn.pixelColor(x, y).lightness() >= 128) {
                    ++white;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        QVERIFY(white > 0);
        if (windowsMeasured)
            QVERIFY2(std::abs(top - (drawn.height() - 1 - bottom)) <= 3,
                     qPrintable(QStringLiteral("ink from row %1 to %2 of %3").arg(top).arg(bottom).arg(drawn.height())));
    }

    // The program runs on the design's intervals.
    void runsOnTheDesignsIntervals()
    {
        const KioskIntervals design;
        QCOMPARE(design.splash, 2000);
        QCOMPARE(design.reset, 6000);
        QCOMPARE(design.idleFrame, 3000);
        QCOMPARE(design.idleSlide, 1000);
        QCOMPARE(view().Timer1->interval(), view().intervals().reset);
        QCOMPARE(view().dxTileControl1->frameTimer()->interval(), view().intervals().idleFrame);
    }

    // The reset timer runs free: a lookup does not restart it.
    void lookupLeavesTheResetTimerAlone()
    {
        TF_View &v = view();
        QVERIFY(v.Timer1->isActive());
        const int before = v.Timer1->remainingTime();
        m_kiosk->scan(QStringLiteral("6130001000014"));
        QVERIFY(v.Timer1->remainingTime() <= before);
        QVERIFY(v.Timer1->remainingTime() > 0);
    }

    // On short intervals: the reset timer ticks by itself and brings the idle prompt back after a
    // scan, and the idle prompt cycles through its frames by itself.
    void ticksByItself()
    {
        KioskIntervals fast = testIntervals();
        fast.reset = 80;
        fast.idleFrame = 30;
        fast.idleSlide = 20;
        KioskUnderTest kiosk({m_demoDir.filePath(QStringLiteral("demo.fdb")), m_demoDir.filePath(QStringLiteral("demo.fdb"))},
                             true, fast);
        kiosk.show();
        // The test's own kiosk gives the stage back when it ends.
        const auto giveBack = qScopeGuard([this] { m_kiosk->show(); });
        TF_View &v = *kiosk.view;
        QSignalSpy ticks(v.Timer1, &QTimer::timeout);
        QSignalSpy frames(v.dxTileControl1, &IdlePrompt::frameShown);
        QVERIFY(ticks.wait(5000));
        kiosk.scan(QStringLiteral("6130001000014"));
        QVERIFY(!v.Panel5->isVisible());
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("110.00"));
        QVERIFY(ticks.wait(5000));
        QVERIFY(v.Panel5->isVisible());
        QCOMPARE(v.cxCurrencyEdit1->text(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 4, 5000);
        for (qsizetype i = 1; i < frames.size(); ++i)
            QCOMPARE(frames.at(i).at(0).toInt(), idleprompt::nextFrame(frames.at(i - 1).at(0).toInt()));
        QCOMPARE(kiosk.messages, QStringList());
    }

    void playsTheFooterAnimation()
    {
        FrameAnimation &animation = *view().cxImage4;
        QCOMPARE(animation.frameCount(), 59);
        QCOMPARE(animation.size(), QSize(179, 116));
        const int first = animation.currentFrame();
        QTRY_VERIFY(animation.currentFrame() != first);
    }

    // The decoded frames (1 MB each) are let go once the box keeps its size; a later resize
    // reads them again and the animation plays on at the new size.
    void footerAnimationLetsGoOfItsDecodedFrames()
    {
        FrameAnimation animation(QStringLiteral(":/kiosk/scanning.gif"));
        animation.setReleaseAfter(100);
        animation.resize(179, 116);
        animation.load(); // as the kiosk does while the splash is up
        QVERIFY(animation.holdsDecodedFrames());
        QTRY_VERIFY(!animation.holdsDecodedFrames());
        QCOMPARE(animation.frameCount(), 59);
        animation.resize(90, 60);
        const QImage shown = animation.grab().toImage();
        QVERIFY(animation.holdsDecodedFrames());
        QCOMPARE(shown.size(), QSize(90, 60));
        QVERIFY(shown.pixel(45, 30) != shown.pixel(0, 0) || shown.pixel(45, 30) != QColor(Qt::black).rgb());
        QTRY_VERIFY(!animation.holdsDecodedFrames());
        const int first = animation.currentFrame();
        QTRY_VERIFY(animation.currentFrame() != first);
    }

    void showsTheShopInformationButton()
    {
        const QPixmap button = qtcompat::pixmapOf(*view().cxImage1);
        QCOMPARE(button.size(), QSize(85, 116)); // 100 x 136 shrunk in proportion into the strip
        QVERIFY(button.hasAlphaChannel());
    }

    void showsTheBannersOfTheShopRecord()
    {
        TF_View &v = view();
        QVERIFY(!qtcompat::pixmapOf(*v.cxDBImage1).isNull());
        QCOMPARE(qtcompat::pixmapOf(*v.cxDBImage1).size(), QSize(1139, 129));
        QCOMPARE(qtcompat::pixmapOf(*v.cxDBImage2).size(), QSize(1139, 129));
    }

    void reachesOnlyTheTwoEditorsWithTab()
    {
        TF_View &v = view();
        QTest::keyClick(v.cxTextEdit1, Qt::Key_A); // the result panel shows
        QList<QWidget *> focusable;
        for (QWidget *w : v.findChildren<QWidget *>())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(&v))
                focusable << w;
        QCOMPARE(focusable.size(), 2);
        QVERIFY(focusable.contains(v.cxTextEdit1));
        QVERIFY(focusable.contains(v.cxCurrencyEdit1));
        QVERIFY(!v.DBEdit1->isEnabled());
        QVERIFY(!v.Panel5->isEnabled());
        QVERIFY(!v.Label7->isEnabled());
    }

    // With the setting on, the pointer goes while the kiosk is idle and comes back with the mouse.
    void hidesThePointerWhileIdle()
    {
        TF_View &v = view();
        auto blank = [] { return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BlankCursor; };
        QVERIFY(!blank());
        v.setPointerHiddenWhileIdle(true);
        const auto off = qScopeGuard([&v] { v.setPointerHiddenWhileIdle(false); });
        v.Timer1Timer();
        QVERIFY(v.pointerHidden());
        QVERIFY(blank());
        QTest::mouseMove(v.cxTextEdit1, QPoint(5, 5));
        QTest::mouseMove(v.cxTextEdit1, QPoint(9, 9));
        QVERIFY(!v.pointerHidden());
        QVERIFY(!blank());
        m_kiosk->scan(QStringLiteral("6130001000014"));
        QVERIFY(!blank()); // a scan is not the mouse
        v.Timer1Timer();
        QVERIFY(blank());
        v.setPointerHiddenWhileIdle(false);
        QVERIFY(!blank());
    }

    // A touch on the price box takes the focus; the next tick gives it back to the barcode field.
    void givesTheFocusBackAtTheTick()
    {
        TF_View &v = view();
        QTRY_VERIFY(v.isActiveWindow());
        m_kiosk->scan(QStringLiteral("6130001000014"));
        QTest::mouseClick(v.cxCurrencyEdit1, Qt::LeftButton);
        QTRY_VERIFY(v.cxCurrencyEdit1->hasFocus());
        v.Timer1Timer();
        QTRY_VERIFY(v.cxTextEdit1->hasFocus());
    }

    void showsThePriceInTheRegionalFormat_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("shown");
        QTest::newRow("dot") << 1234.5 << "." << "1234.50";
        QTest::newRow("comma") << 1234.5 << "," << "1234,50";
        QTest::newRow("negative") << -0.5 << "." << "-0.50";
        QTest::newRow("zero") << 0.0 << "," << "0,00";
        QTest::newRow("rounds") << 19.999 << "." << "20.00";
        // Half-way values of three stored decimals go up alike, away from zero.
        QTest::newRow("1.005") << 1.005 << "." << "1.01";
        QTest::newRow("1.015") << 1.015 << "." << "1.02";
        QTest::newRow("1.025") << 1.025 << "." << "1.03";
        QTest::newRow("1.035") << 1.035 << "." << "1.04";
        QTest::newRow("1.125") << 1.125 << "." << "1.13";
        QTest::newRow("-1.005") << -1.005 << "." << "-1.01";
        QTest::newRow("1.0049") << 1.0049 << "," << "1,00";
        QTest::newRow("small negative") << -0.004 << "." << "0.00";
        QTest::newRow("large") << 12345678.995 << "." << "12345679.00";
    }

    void showsThePriceInTheRegionalFormat()
    {
        QFETCH(double, value);
        QFETCH(QString, point);
        QFETCH(QString, shown);
        QCOMPARE(formatPrice(value, point.front()), shown);
    }

    // The idle prompt cycles 1, 2, 3, 1 with a slide to the right, whether its panel shows or not.
    void cyclesTheIdlePrompt()
    {
        IdlePrompt &tile = *view().dxTileControl1;
        QTRY_VERIFY(tile.currentFrame() != 0);
        QVERIFY(tile.frameTimer()->isActive());
        const int first = tile.currentFrame();

        tile.advance();
        QVERIFY(tile.inTransition());
        QVERIFY(!tile.frameTimer()->isActive());
        tile.stepTransition(500);
        QCOMPARE(tile.transitionOffset(), 1014);
        tile.stepTransition(1000);
        QVERIFY(!tile.inTransition());
        QVERIFY(tile.frameTimer()->isActive());
        QCOMPARE(tile.currentFrame(), idleprompt::nextFrame(first));

        view().Panel5->hide();
        QTest::keyClick(view().cxTextEdit1, Qt::Key_A);
        const int hiddenFrom = tile.currentFrame();
        tile.advance();
        tile.stepTransition(1000);
        QCOMPARE(tile.currentFrame(), idleprompt::nextFrame(hiddenFrom));
        view().scanBurst().reset();
        view().Timer1Timer();
        QVERIFY(view().Panel5->isVisible());
        QCOMPARE(tile.currentFrame(), idleprompt::nextFrame(hiddenFrom));

        // Pictures of each frame for the documentation.
        while (tile.currentFrame() != 1) {
            tile.advance();
            tile.stepTransition(1000);
        }
        for (int frame = 2; frame <= 3; ++frame) {
            tile.advance();
            tile.stepTransition(1000);
            QCOMPARE(tile.currentFrame(), frame);
            screenshot(view(), QStringLiteral("kiosk-idle-frame%1").arg(frame));
        }
    }

    void easesTheSlide_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<int>("offset");
        QTest::newRow("start") << 0.0 << 0;
        QTest::newRow("a tenth") << 0.1 << 483;
        QTest::newRow("half") << 0.5 << 1014;
        QTest::newRow("end") << 1.0 << 1030;
    }

    void easesTheSlide()
    {
        QFETCH(double, t);
        QFETCH(int, offset);
        QCOMPARE(idleprompt::slideOffset(t, IdlePrompt::TileWidth), offset);
    }

    void ordersTheFrames()
    {
        QCOMPARE(idleprompt::nextFrame(0), 1);
        QCOMPARE(idleprompt::nextFrame(1), 2);
        QCOMPARE(idleprompt::nextFrame(2), 3);
        QCOMPARE(idleprompt::nextFrame(3), 1);
    }
};

QUELVANE_TEST_MAIN(TestDisplay)
#include "tst_display.moc"
