// The shop information editor on a real X server with a window manager's frame: the whole
// window (title bar and borders) on the screen's available area, at the screen's size and
// scaling that with-window-manager.sh gives it.
#include "tests/KioskFixture.h"
#include "tests/X11Screen.h"
#include "app/Startup.h"
#include "base/Settings.h"
#include "shell/QtCompatGui.h"
#include "shopinfo/EditorLayout.h"
#include "shopinfo/Uentet.h"

#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

QMargins frameOf(const QWidget &w)
{
    const QRect inner = w.geometry();
    const QRect outer = w.frameGeometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

using x11screen::onTheServer;
using x11screen::windowManagerRunning;
using x11screen::workArea;

QString rectText(const QRect &r)
{
    return QStringLiteral("%1x%2 at (%3, %4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// A widget's rectangle in another's coordinates.
QRect inside(const QWidget *widget, const QWidget *other)
{
    return QRect(widget->mapTo(other, QPoint(0, 0)), widget->size());
}

// The screen as the shop sees it, for the documentation.
void photograph(QScreen *screen, const QString &what)
{
    const QString dir = qEnvironmentVariable("QUELVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QString on = qEnvironmentVariable("QUELVANE_SCREEN");
    on.replace(QLatin1String(" at "), QLatin1String("-at-"));
    // Everything the server was asked to draw drawn.
    QCoreApplication::processEvents();
    xcb_connection_t *c = qtcompat::x11Connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    screen->grabWindow(0).save(QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(what, on)));
}

} // namespace

class TestEditorFrame : public QObject
{
    Q_OBJECT

    QTemporaryDir m_demoDir;
    QString m_db;

private slots:
    void initTestCase()
    {
        QTRY_VERIFY_WITH_TIMEOUT(windowManagerRunning(), 20000);
        // The pointer in a corner, away from the editor (a picture box shows its zoom bar under it).
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
        m_db = makeDemoShop(m_demoDir.path());
        QVERIFY(!m_db.isEmpty());
    }

    // Over the kiosk, maximised (framed) or full screen: the editor's frame inside the available
    // area; the page whole without a scroll bar wherever it fits, else scrolled from its right
    // side; the save button in sight wherever the height holds the page; the design's fixed size.
    void wholeOnTheScreen_data()
    {
        QTest::addColumn<bool>("fullScreen");
        QTest::newRow("kiosk maximised") << false;
        QTest::newRow("kiosk full screen") << true;
    }

    void wholeOnTheScreen()
    {
        QFETCH(bool, fullScreen);
        KioskUnderTest kiosk({m_db, m_db});
        settings::CustomerScreen customer;
        customer.fullScreen = fullScreen;
        showKioskWindow(*kiosk.view, customer);
        TF_View &v = *kiosk.view;
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        if (!fullScreen)
            QTRY_VERIFY(!frameOf(v).isNull());

        TFentet editor(*v.UniConnection2, &v);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // The frame as the server has it (Qt's own idea of it may come late, or not at all).
        const QRect area = workArea();
        QVERIFY(!area.isEmpty());
        QTRY_VERIFY(!onTheServer(editor).margins().isNull());
        QTRY_VERIFY2(area.contains(onTheServer(editor).frame),
                     qPrintable(rectText(onTheServer(editor).frame) + QStringLiteral(" on ") + rectText(area)));
        QCOMPARE(kiosk.messages, QStringList());

        const qreal ratio = editor.devicePixelRatioF();
        const QMargins frame = onTheServer(editor).margins();
        const QSize room(int((area.width() - frame.left() - frame.right()) / ratio),
                         int((area.height() - frame.top() - frame.bottom()) / ratio));
        const QSize page = editordesign::Page;
        auto *scroll = editor.findChild<QScrollArea *>();
        QVERIFY(scroll);
        const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
        // A pixel to spare at a fractional scaling, where edges are rounded.
        const int spare = 2 + (ratio == std::floor(ratio) ? 0 : 2);
        const bool fits = room.width() >= page.width() + spare && room.height() >= page.height() + spare;
        // A fixed size; at a fractional scaling the window's pixels, rounded back, may come out a
        // hair (less than a screen pixel) smaller.
        QCOMPARE(editor.minimumSize(), editor.maximumSize());
        const QSize short_ = editor.minimumSize() - editor.size();
        QVERIFY2(short_.width() >= 0 && short_.width() <= 1 && short_.height() >= 0 && short_.height() <= 1,
                 qPrintable(rectText(editor.geometry())));
        if (fits) {
            QCOMPARE(editor.minimumSize(), page);
            QVERIFY(!scroll->horizontalScrollBar()->isVisible());
            QVERIFY(!scroll->verticalScrollBar()->isVisible());
        }
        // A scroll bar exactly where the page does not fit what is seen of it (a pixel short of it
        // where the scaling rounds the window's size down).
        const QRect seen = scroll->viewport()->rect();
        const bool narrow = scroll->horizontalScrollBar()->isVisible();
        const bool low = scroll->verticalScrollBar()->isVisible();
        QVERIFY2(narrow ? seen.width() < page.width() : seen.width() >= page.width() - 1, qPrintable(rectText(seen)));
        QVERIFY2(low ? seen.height() < page.height() : seen.height() >= page.height() - 1, qPrintable(rectText(seen)));
        // Where the screen is wide enough, the page is seen across its whole width.
        if (room.width() >= page.width() + bar + spare)
            QVERIFY(!narrow);
        if (!low)
            QVERIFY2(seen.contains(inside(editor.cxButton1, scroll->viewport())),
                     qPrintable(rectText(inside(editor.cxButton1, scroll->viewport()))));
        // The page reads from the right: its right side is in sight first, with the name's label.
        QVERIFY2(seen.contains(inside(editor.Label4, scroll->viewport())), qPrintable(rectText(inside(editor.Label4, scroll->viewport()))));
        QCOMPARE(inside(editor.findChild<QWidget *>(QStringLiteral("page")), scroll->viewport()).right(), seen.right());
        if (!fullScreen)
            photograph(editor.screen(), QStringLiteral("editor"));
        if (narrow) {
            // Scrolled to its far end the page shows its left side: the name box's left edge.
            QScrollBar *across = scroll->horizontalScrollBar();
            QCOMPARE(across->layoutDirection(), Qt::RightToLeft);
            across->setValue(across->maximum());
            QCOMPARE(inside(editor.cxDBTextEdit1, scroll->viewport()).left(), editor.cxDBTextEdit1->x());
        }
        editor.close();
    }

    // A long Arabic designation on the kiosk, for the documentation's pictures.
    void longDesignation()
    {
        if (qEnvironmentVariableIsEmpty("QUELVANE_SCREENSHOT_DIR"))
            QSKIP("a picture only");
        KioskUnderTest kiosk({m_db, m_db});
        showKioskWindow(*kiosk.view, settings::CustomerScreen());
        TF_View &v = *kiosk.view;
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        QTRY_VERIFY(!frameOf(v).isNull());
        kiosk.scan(QStringLiteral("6130001000014"));
        QCOMPARE(kiosk.messages, QStringList());
        const QString designation = QStringLiteral(u"زيت زيتون بكر ممتاز من مزارع الشمال في عبوة زجاجية محكمة الإغلاق سعة لتر واحد مع غطاء "
                                                   u"للحفظ بعيدا عن الضوء والحرارة يستعمل للطبخ والسلطات إنتاج تعاونية فلاحية");
        v.DBEdit1->setFittedText(designation);
        QVERIFY(v.DBEdit1->text().endsWith(QChar(0x2026)));
        photograph(v.screen(), QStringLiteral("kiosk-long-arabic-designation"));
    }
};

QUELVANE_TEST_MAIN(TestEditorFrame)
#include "tst_editorframe.moc"
