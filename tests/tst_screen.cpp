// The customer's screen on a real X server: the whole screen, and no screen saver.
#include "tests/KioskFixture.h"
#include "app/Startup.h"
#include "base/Settings.h"
#include "shell/platform/Platform.h"
#include "shell/QtCompatGui.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_connection_t *xConnection()
{
    return qtcompat::x11Connection();
}

// Whether the X server's screen saver is on now.
bool screenSaverOn(xcb_connection_t *c)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_screensaver_query_info_reply_t *info =
        xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, root), nullptr);
    const bool on = info && info->state == XCB_SCREENSAVER_STATE_ON;
    std::free(info);
    return on;
}

// Asks a window to close as a window manager does for its close button and for Alt+F4: the
// WM_DELETE_WINDOW message of the ICCCM.
void askToCloseAsTheWindowManagerDoes(QWidget &window)
{
    xcb_connection_t *c = xConnection();
    auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window.winId());
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

} // namespace

class TestScreen : public QObject
{
    Q_OBJECT

private slots:
    // Full screen: the window covers the screen, without a frame; a scan shows as designed.
    void fillsTheScreenWithoutAFrame()
    {
        QTemporaryDir shop;
        QProcess demo;
        demo.start(testbed::executable(QStringLiteral("quelvane-demo-db")), {shop.path()});
        QVERIFY(demo.waitForFinished(60000));
        QCOMPARE(demo.exitCode(), 0);
        QFile chTxt(QDir(shop.path()).filePath(QStringLiteral("Ch.txt")));
        QVERIFY(chTxt.open(QIODevice::ReadOnly));
        const QString line = QString::fromUtf8(chTxt.readAll()).remove(QChar(0xFEFF)).split(QRegularExpression(QStringLiteral("[\r\n]+"))).front();

        KioskUnderTest kiosk({line, line});
        settings::CustomerScreen screen;
        screen.fullScreen = true;
        showKioskWindow(*kiosk.view, screen);
        TF_View &v = *kiosk.view;
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        QTRY_COMPARE(v.frameGeometry(), v.screen()->geometry());
        QVERIFY(v.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(v.isFullScreen());
        QCOMPARE(kiosk.messages, QStringList());
        kiosk.scan(QStringLiteral("6130001000014"));
        QCOMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("110.00"));
        QTest::qWait(200);
        if (!qEnvironmentVariableIsEmpty("QUELVANE_SCREENSHOT_DIR")) {
            v.screen()->grabWindow(0).save(
                QDir(qEnvironmentVariable("QUELVANE_SCREENSHOT_DIR")).filePath(QStringLiteral("kiosk-full-screen.png")));
        }
    }

    // The locked customer's screen ignores a close asked through the window manager (its close
    // button, Alt+F4) and a plain close(); in the default mode the window closes as designed.
    void closedOnlyOnPurpose_data()
    {
        QTest::addColumn<bool>("fullScreen");
        QTest::newRow("full screen: stays") << true;
        QTest::newRow("maximised: closes") << false;
    }

    void closedOnlyOnPurpose()
    {
        QFETCH(bool, fullScreen);
        QTemporaryDir shop;
        const QString missing = shop.filePath(QStringLiteral("none.fdb"));
        KioskUnderTest kiosk({missing, missing});
        settings::CustomerScreen screen;
        screen.fullScreen = fullScreen;
        showKioskWindow(*kiosk.view, screen);
        TF_View &v = *kiosk.view;
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        askToCloseAsTheWindowManagerDoes(v);
        if (fullScreen) {
            QTest::qWait(500);
            QVERIFY(v.isVisible());
            v.close();
            QTest::qWait(100);
            QVERIFY(v.isVisible());
        } else {
            QTRY_VERIFY(!v.isVisible());
        }
    }

    // With the screen kept on, the X server's screen saver does not start; without, it does.
    void keepsTheScreenOn()
    {
        xcb_connection_t *c = xConnection();
        QVERIFY(c);
        xcb_get_screen_saver_reply_t *before = xcb_get_screen_saver_reply(c, xcb_get_screen_saver(c), nullptr);
        QVERIFY(before);
        const auto restore = qScopeGuard([c, before] {
            xcb_screensaver_suspend(c, 0);
            xcb_set_screen_saver(c, before->timeout, before->interval, before->prefer_blanking, before->allow_exposures);
            xcb_force_screen_saver(c, XCB_SCREEN_SAVER_RESET);
            xcb_flush(c);
            std::free(before);
        });
        xcb_set_screen_saver(c, 1, 0, XCB_BLANKING_PREFERRED, XCB_EXPOSURES_ALLOWED);
        xcb_force_screen_saver(c, XCB_SCREEN_SAVER_RESET);
        xcb_flush(c);
        QTRY_VERIFY_WITH_TIMEOUT(screenSaverOn(c), 5000); // the server's saver works here

        xcb_force_screen_saver(c, XCB_SCREEN_SAVER_RESET);
        xcb_flush(c);
        QVERIFY(platform::keepScreenOn());
        QTest::qWait(3000);
        QVERIFY(!screenSaverOn(c));
    }
};

QUELVANE_TEST_MAIN(TestScreen)
#include "tst_screen.moc"
