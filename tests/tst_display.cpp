#include "KioskFixture.h"

#include "kiosk/IdlePrompt.h"

#include <QApplication>
#include <QProcess>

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
        QProcess demo;
        demo.start(testbed::executable(QStringLiteral("quelvane-demo-db")), {m_demoDir.path()});
        QVERIFY(demo.waitForFinished(60000));
        QCOMPARE(demo.exitCode(), 0);
        const QString db = m_demoDir.filePath(QStringLiteral("demo.fdb"));
        m_kiosk = std::make_unique<KioskUnderTest>(QStringList{db, db});
        view().resize(TF_View::DesignWidth, TF_View::DesignHeight);
        m_kiosk->show();
        QCOMPARE(m_kiosk->messages, QStringList());
    }

    void cleanupTestCase() { m_kiosk.reset(); }

    void init() { view().Timer1Timer(); }

    void laysOutTheDesign()
    {
        TF_View &v = view();
        QCOMPARE(v.windowTitle(), QStringLiteral("ORVANTE"));
        QCOMPARE(v.Panel1->geometry(), QRect(0, 0, 1119, 129));
        QCOMPARE(v.Panel2->geometry(), QRect(0, 722 - 116, 1119, 116));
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

    void keepsTheResultPanelCentredOnResize_data()
    {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QPoint>("topLeft");
        QTest::newRow("design") << QSize(1119, 722) << QPoint(82, 162);
        QTest::newRow("full HD") << QSize(1920, 1017) << QPoint(471, 322);
        QTest::newRow("smaller") << QSize(1024, 600) << QPoint(36, 96);
    }

    void keepsTheResultPanelCentredOnResize()
    {
        QFETCH(QSize, client);
        QFETCH(QPoint, topLeft);
        view().resize(client);
        QCOMPARE(view().Panel3->pos(), topLeft);
        QCOMPARE(view().Panel3->size(), QSize(924, 457));
        view().resize(TF_View::DesignWidth, TF_View::DesignHeight);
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

        // A tick while typing: idle again, the field emptied; what follows forms the code.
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

    // The reset timer runs free: a lookup does not restart it.
    void lookupLeavesTheResetTimerAlone()
    {
        TF_View &v = view();
        QVERIFY(v.Timer1->isActive());
        QCOMPARE(v.Timer1->interval(), 6000);
        QTRY_VERIFY(v.Timer1->remainingTime() > 1000 && v.Timer1->remainingTime() < 5700); // not about to tick
        const int before = v.Timer1->remainingTime();
        m_kiosk->scan(QStringLiteral("6130001000014"));
        QVERIFY(v.Timer1->remainingTime() <= before);
    }

    void playsTheFooterAnimation()
    {
        FrameAnimation &animation = *view().cxImage4;
        QCOMPARE(animation.frameCount(), 59);
        QCOMPARE(animation.size(), QSize(179, 116));
        const int first = animation.currentFrame();
        QTRY_VERIFY(animation.currentFrame() != first);
    }

    void showsTheShopInformationButton()
    {
        const QPixmap button = view().cxImage1->pixmap();
        QCOMPARE(button.size(), QSize(85, 116)); // 100 x 136 shrunk in proportion into the strip
        QVERIFY(button.hasAlphaChannel());
    }

    void showsTheBannersOfTheShopRecord()
    {
        TF_View &v = view();
        QVERIFY(!v.cxDBImage1->pixmap().isNull());
        QCOMPARE(v.cxDBImage1->pixmap().size(), QSize(1139, 129));
        QCOMPARE(v.cxDBImage2->pixmap().size(), QSize(1139, 129));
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
        QCOMPARE(tile.frameTimer()->interval(), 3000);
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
        view().Timer1Timer();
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

QTEST_MAIN(TestDisplay)
#include "tst_display.moc"
