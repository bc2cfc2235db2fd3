// The kiosk window on the screens it stands on: the design's own pixels at its own sizes, and
// everything whole, inside the window and apart from everything else on every other screen.
#include "KioskFixture.h"

#include "kiosk/IdlePrompt.h"
#include "kiosk/KioskLayout.h"
#include "kiosk/TextFit.h"
#include "shopinfo/Uentet.h"
#include "shell/QtCompatGui.h"

#include <QApplication>
#include <QLayout>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>

#include <cmath>

using testbed::TempDatabase;

namespace {

QString goldenDir()
{
    return qEnvironmentVariable("QUELVANE_SOURCE_DIR") + QStringLiteral("/tests/golden");
}

// The window as drawn, its footer animation blanked (it plays on its own clock).
QImage drawnWindow(TF_View &view)
{
    QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(QRect(view.cxImage4->mapTo(&view, QPoint(0, 0)), view.cxImage4->size()), Qt::black);
    return image;
}

// A widget's rectangle in the window's coordinates.
QRect inWindow(const QWidget *widget, const QWidget *window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Whether a drawn picture is white along its left and right edges: nothing of it is cut there.
bool whiteAtTheSides(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (const int x : {0, image.width() - 1})
            if (image.pixelColor(x, y).lightness() < 250)
                return false;
    return true;
}

QString rectText(const QRect &r)
{
    return QStringLiteral("%1x%2 at (%3, %4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT

    QTemporaryDir m_demoDir;
    std::unique_ptr<KioskUnderTest> m_kiosk;
    QSize m_firstSize;

    TF_View &view() { return *m_kiosk->view; }

private slots:
    void initTestCase()
    {
        const QString db = makeDemoShop(m_demoDir.path());
        QVERIFY(!db.isEmpty());
        // The demo shop's scale labels: a weighed item's line shows under its designation.
        qputenv("QUELVANE_SCALE_LABELS", "21IIIIIWWWWWC 23IIIIIPPPPPC>item");
        m_kiosk = std::make_unique<KioskUnderTest>(QStringList{db, db});
        qunsetenv("QUELVANE_SCALE_LABELS");
        m_firstSize = view().size();
        // A cursor that does not blink is drawn the same at every grab.
        QApplication::setCursorFlashTime(0);
        m_kiosk->show();
        QCOMPARE(m_kiosk->messages, QStringList());
    }

    void cleanupTestCase() { m_kiosk.reset(); }

    // At the design's own sizes (full screen and maximised on a 1366 x 768 screen) the window is
    // what it always was, pixel for pixel. QUELVANE_WRITE_GOLDEN=1 writes the pictures anew.
    void matchesTheDesignPixelForPixel_data()
    {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QString>("code"); // none: idle
        QTest::newRow("1366x768 idle") << QSize(1366, 768) << QString();
        QTest::newRow("1366x768 price") << QSize(1366, 768) << QStringLiteral("6130001000014");
        QTest::newRow("1366x705 not registered") << QSize(1366, 705) << QStringLiteral("999");
        QTest::newRow("1366x768 weighed") << QSize(1366, 768) << QStringLiteral("2100123004829");
    }

    void matchesTheDesignPixelForPixel()
    {
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        // The pictures are Qt 6's: Qt 5 sets text lines a pixel or two apart from it (the layout
        // itself is the same, as fitsEveryScreen checks).
        QSKIP("the golden pictures are drawn by Qt 6");
#endif
        QFETCH(QSize, client);
        QFETCH(QString, code);
        if (view().devicePixelRatio() != 1)
            QSKIP("the design's pixels are those of a 100 % screen");
        view().resize(client);
        m_kiosk->show();
        view().cxTextEdit1->setFocus();
        view().scanBurst().reset();
        view().Timer1Timer();
        if (!code.isEmpty())
            m_kiosk->scan(code);
        QCOMPARE(m_kiosk->messages, QStringList());
        const QImage drawn = drawnWindow(view());
        const QString name = QStringLiteral("kiosk-%1x%2-%3.png")
                                 .arg(client.width())
                                 .arg(client.height())
                                 .arg(code.isEmpty() ? QStringLiteral("idle") : code);
        const QString golden = QDir(goldenDir()).filePath(name);
        if (qEnvironmentVariableIsSet("QUELVANE_WRITE_GOLDEN")) {
            QVERIFY(drawn.save(golden));
            return;
        }
        const QImage expected = QImage(golden).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(drawn.size(), expected.size());
        if (drawn != expected) {
            const QString where = QDir(QDir::tempPath()).filePath(name);
            drawn.save(where);
            QFAIL(qPrintable(QStringLiteral("differs from %1: drawn as %2").arg(golden, where)));
        }
    }

    // A window restored on a small screen is no larger than the screen.
    void opensNoLargerThanTheScreen()
    {
        const QRect available = view().screen()->availableGeometry();
        QVERIFY2(m_firstSize.width() <= available.width() && m_firstSize.height() <= available.height(),
                 qPrintable(QStringLiteral("%1x%2 on ").arg(m_firstSize.width()).arg(m_firstSize.height()) + rectText(available)));
    }

    // On every screen, lying or standing, maximised or full screen, at any Windows scaling (the
    // client area's size in device-independent pixels says which): the price, the designation and
    // the not-registered line lie whole between the strips, the footer's pieces lie apart, the
    // texts fit their boxes and the pictures are drawn for the screen's pixels.
    void fitsEveryScreen_data()
    {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<int>("grows"); // -1 smaller than the design, 0 the design's size, 1 larger
        QTest::newRow("800x480 full screen") << QSize(800, 480) << -1;
        QTest::newRow("800x480 maximised") << QSize(800, 421) << -1;
        QTest::newRow("800x600 maximised") << QSize(800, 541) << -1;
        QTest::newRow("1024x600 maximised") << QSize(1024, 541) << -1;
        QTest::newRow("1024x768 full screen") << QSize(1024, 768) << 0;
        QTest::newRow("1280x800 maximised") << QSize(1280, 741) << 0;
        QTest::newRow("1280x1024 full screen") << QSize(1280, 1024) << 0;
        QTest::newRow("1366x768 full screen") << QSize(1366, 768) << 0;
        QTest::newRow("1366x768 maximised") << QSize(1366, 705) << 0;
        QTest::newRow("1366x768 at 125%, maximised") << QSize(1093, 551) << -1;
        QTest::newRow("1366x768 at 150%, maximised") << QSize(911, 481) << -1;
        QTest::newRow("1366x768 at 200%, full screen") << QSize(683, 384) << -1;
        QTest::newRow("1920x1080 full screen") << QSize(1920, 1080) << 1;
        QTest::newRow("1920x1080 maximised") << QSize(1920, 1017) << 1;
        QTest::newRow("1920x1080 at 125%, maximised") << QSize(1536, 801) << 1;
        QTest::newRow("1920x1080 at 150%, maximised") << QSize(1280, 680) << 0;
        QTest::newRow("3840x2160 full screen") << QSize(3840, 2160) << 1;
        QTest::newRow("3840x2160 at 200%, maximised") << QSize(1920, 1037) << 1;
        QTest::newRow("768x1366 standing, full screen") << QSize(768, 1366) << -1;
        QTest::newRow("1080x1920 standing, full screen") << QSize(1080, 1920) << 1;
        QTest::newRow("1080x1920 standing, maximised") << QSize(1080, 1857) << 1;
    }

    void fitsEveryScreen()
    {
        QFETCH(QSize, client);
        QFETCH(int, grows);
        TF_View &v = view();
        const auto restore = qScopeGuard([&v] {
            v.Label6->hide();
            v.resize(1366, 768);
        });
        v.resize(client);
        QCOMPARE(v.size(), client);
        const kiosklayout::Layout &l = v.layout();
        QCOMPARE(l.scale < 1 ? -1 : l.scale > 1 ? 1 : 0, grows);
        const QRect window = v.rect();
        const int top = v.Panel1->geometry().bottom() + 1;
        const int bottom = v.Panel2->geometry().top();
        QCOMPARE(v.Panel1->geometry().top(), 0);
        QCOMPARE(v.Panel2->geometry().bottom(), client.height() - 1);

        // A scan's longest price and a long designation, then the not-registered line.
        m_kiosk->scan(QString());
        QVERIFY(v.Panel3->isVisible());
        v.Panel3->layout()->activate();
        const QString price = QStringLiteral("123456789.99");
        v.cxCurrencyEdit1->setValue(123456789.99);
        const QString designation = QStringLiteral(u"زيت زيتون بكر ممتاز من الشمال زيت زيتون بكر ممتاز من الشمال");
        v.DBEdit1->setFittedText(designation);
        for (const QWidget *box : {static_cast<QWidget *>(v.cxCurrencyEdit1), static_cast<QWidget *>(v.DBEdit1)}) {
            const QRect r = inWindow(box, &v);
            QVERIFY2(window.contains(r) && r.top() >= top && r.bottom() < bottom,
                     qPrintable(box->objectName() + QStringLiteral(" ") + rectText(r)
                                + QStringLiteral(" between %1 and %2").arg(top).arg(bottom)));
        }
        QCOMPARE(v.cxCurrencyEdit1->text(), price);
        QVERIFY(textfit::lineWidth(v.cxCurrencyEdit1->font(), price) <= v.cxCurrencyEdit1->textRoom());
        QVERIFY(textfit::lineHeight(v.cxCurrencyEdit1->font(), price) <= v.cxCurrencyEdit1->textHeightRoom());
        QVERIFY(v.DBEdit1->text().startsWith(designation.section(u' ', 0, 0)));
        // Pictures of a small terminal's and a standing screen's window for the documentation.
        const QString shots = qEnvironmentVariable("QUELVANE_SCREENSHOT_DIR");
        const bool pictured = client == QSize(800, 480) || client == QSize(1080, 1920);
        if (!shots.isEmpty() && pictured && v.devicePixelRatioF() == 1) {
            v.cxTextEdit1->setText(QStringLiteral("6130001000014"));
            v.grab().save(QDir(shots).filePath(QStringLiteral("kiosk-%1x%2.png").arg(client.width()).arg(client.height())));
            v.cxTextEdit1->setText(QString());
        }
        QVERIFY(textfit::lineWidth(v.DBEdit1->font(), v.DBEdit1->text()) <= v.DBEdit1->textRoom());
        v.Label6->show();
        v.DBEdit1->setFittedText(QString());
        v.Panel3->layout()->activate();
        const QRect line = inWindow(v.Label6, &v);
        QVERIFY2(window.contains(line) && line.top() >= top && line.bottom() < bottom, qPrintable(rectText(line)));
        QVERIFY(textfit::lineWidth(v.Label6->font(), v.Label6->text()) <= line.width());
        v.Label6->hide();

        // A weighed item's line under a long designation, both whole between the strips; the
        // designation as tall as ever where the screen has room under it for the line.
        m_kiosk->scan(QStringLiteral("2100123004829"));
        QVERIFY(v.weighedLine->isVisible());
        v.DBEdit1->setFittedText(designation);
        v.Panel3->layout()->activate();
        for (const QWidget *box : {static_cast<QWidget *>(v.DBEdit1), static_cast<QWidget *>(v.weighedLine)}) {
            const QRect r = inWindow(box, &v);
            QVERIFY2(window.contains(r) && r.top() >= top && r.bottom() < bottom,
                     qPrintable(box->objectName() + QStringLiteral(" ") + rectText(r)
                                + QStringLiteral(" between %1 and %2").arg(top).arg(bottom)));
        }
        QVERIFY(inWindow(v.weighedLine, &v).top() >= inWindow(v.DBEdit1, &v).bottom());
        if (l.weighedDesignationHeight < l.designationHeight)
            QCOMPARE(inWindow(v.weighedLine, &v).bottom() + 1, bottom);
        QVERIFY(v.DBEdit1->text().startsWith(designation.section(u' ', 0, 0)));
        QVERIFY(textfit::lineWidth(v.DBEdit1->font(), v.DBEdit1->text()) <= v.DBEdit1->textRoom());
        QVERIFY(v.weighedLine->text().startsWith(QStringLiteral(u"الوزن 0.482")));
        QVERIFY(textfit::lineWidth(v.weighedLine->font(), v.weighedLine->text()) <= v.weighedLine->textRoom());
        if (!shots.isEmpty() && (client == QSize(800, 480) || client == QSize(1366, 768)) && v.devicePixelRatioF() == 1)
            v.grab().save(QDir(shots).filePath(QStringLiteral("kiosk-weighed-%1x%2.png").arg(client.width()).arg(client.height())));
        // The next scan, of another code, has the designation's own height again.
        m_kiosk->scan(QStringLiteral("6130001000014"));
        QVERIFY(v.weighedLine->isHidden());
        QCOMPARE(v.DBEdit1->height(), l.designationHeight);

        // The footer's pieces side by side in the strip, the barcode field in its panel.
        const QList<QWidget *> pieces{v.cxImage4, v.Panel6, v.cxDBImage2, v.cxImage1};
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            QVERIFY2(v.Panel2->rect().contains(pieces[i]->geometry()), qPrintable(pieces[i]->objectName()));
            for (qsizetype j = i + 1; j < pieces.size(); ++j)
                QVERIFY2(!pieces[i]->geometry().intersects(pieces[j]->geometry()),
                         qPrintable(pieces[i]->objectName() + QStringLiteral(" over ") + pieces[j]->objectName()));
        }
        QVERIFY(v.Panel6->rect().contains(v.cxTextEdit1->geometry()));
        // A scanned code is seen whole, from 13 digits to the 50 the lookup takes.
        for (const QString &code : {QStringLiteral("6130001000014"), QString(50, u'8')}) {
            v.cxTextEdit1->setText(code);
            QVERIFY2(textfit::lineWidth(v.cxTextEdit1->font(), code) <= v.cxTextEdit1->textRoom(),
                     qPrintable(QStringLiteral("%1 characters at %2 px: %3 px wide, room for %4")
                                    .arg(code.size())
                                    .arg(v.cxTextEdit1->font().pixelSize())
                                    .arg(textfit::lineWidth(v.cxTextEdit1->font(), code))
                                    .arg(v.cxTextEdit1->textRoom())));
        }
        v.cxTextEdit1->setText(QString());

        // The idle tile whole in the idle panel, its texts whole in the tile.
        IdlePrompt &tile = *v.dxTileControl1;
        QVERIFY2(tile.rect().contains(tile.tileRect()), qPrintable(rectText(tile.tileRect())));
        for (int frame = 1; frame <= 2; ++frame)
            QVERIFY2(whiteAtTheSides(tile.renderFrame(frame)), qPrintable(QStringLiteral("frame %1").arg(frame)));

        // Pictures drawn for the screen's pixels: the banner at the scale times the pixel ratio.
        const qreal ratio = v.devicePixelRatioF();
        const QPixmap banner = qtcompat::pixmapOf(*v.cxDBImage1);
        QCOMPARE(banner.devicePixelRatio(), ratio);
        QCOMPARE(banner.size(), QSize(int(std::lround(l.banner.width() * ratio)), int(std::lround(l.banner.height() * ratio))));
        const QPixmap button = qtcompat::pixmapOf(*v.cxImage1);
        QCOMPARE(button.devicePixelRatio(), ratio);
        QVERIFY(QSizeF(button.size()) / ratio == QSizeF(button.size() / ratio));
        QVERIFY(button.height() / ratio <= v.cxImage1->height());
        const QImage scanner = tile.renderFrame(3);
        QCOMPARE(scanner.devicePixelRatio(), ratio);
        QCOMPARE(scanner.size(), tile.tileSize() * ratio);
    }

    // The shop information editor on a screen smaller than itself: whole on the screen, its
    // page scrolled to the save button.
    void editorFitsTheScreen()
    {
        TF_View &v = view();
        TFentet editor(*v.UniConnection2, &v);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const QRect available = editor.screen()->availableGeometry();
        QVERIFY2(available.contains(editor.frameGeometry()), qPrintable(rectText(editor.frameGeometry())));
        auto *scroll = editor.findChild<QScrollArea *>();
        QVERIFY(scroll);
        scroll->ensureWidgetVisible(editor.cxButton1);
        const QRect button = inWindow(editor.cxButton1, &editor);
        QVERIFY2(editor.rect().contains(button), qPrintable(rectText(button)));
        editor.close();
    }

};

QUELVANE_TEST_MAIN(TestLayout)
#include "tst_layout.moc"

