// X11 side of the layered splash: the picture becomes the window's background pixmap, which the X
// server draws on every exposure without asking the program.
#include "shell/platform/Platform.h"

#include "shell/QtCompatGui.h"

#include <QFile>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace platform {

void showLayered(QWidget &window, const QImage &premultiplied)
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb") || premultiplied.isNull())
        return;
    xcb_connection_t *c = qtcompat::x11Connection();
    if (!c)
        return;
    const auto w = xcb_window_t(window.winId());
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (!geometry)
        return;
    const uint8_t depth = geometry->depth;
    std::free(geometry);
    if (depth != 24 && depth != 32)
        return;

    const QImage image = premultiplied.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, depth, pixmap, w, uint16_t(image.width()), uint16_t(image.height()));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // Rows in pieces that stay below the core protocol's request size.
    const int rowsPerRequest = std::max(1, 200000 / int(image.bytesPerLine()));
    for (int y = 0; y < image.height(); y += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, image.height() - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(image.width()), uint16_t(rows), 0, int16_t(y), 0,
                      depth, uint32_t(rows * image.bytesPerLine()), image.constScanLine(y));
    }
    const uint32_t background = pixmap;
    xcb_change_window_attributes(c, w, XCB_CW_BACK_PIXMAP, &background);
    xcb_clear_area(c, 0, w, 0, 0, 0, 0);
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pixmap); // the window keeps its own reference
    xcb_flush(c);
}

QByteArray logoResource()
{
    QFile logo(QStringLiteral(":/app/LOGO.png"));
    return logo.open(QIODevice::ReadOnly) ? logo.readAll() : QByteArray();
}

bool displayReachable(QString *why)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return true; // offscreen, wayland, ...: Qt's own checks
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty() && platform.isEmpty() && !qgetenv("WAYLAND_DISPLAY").isEmpty())
        return true;
    if (display.isEmpty()) {
        *why = QStringLiteral("no display to show the kiosk on (DISPLAY is not set)");
        return false;
    }
    xcb_connection_t *c = xcb_connect(display.constData(), nullptr);
    const bool reached = c && !xcb_connection_has_error(c);
    if (c)
        xcb_disconnect(c);
    if (!reached)
        *why = QStringLiteral("the display %1 cannot be reached").arg(QString::fromLocal8Bit(display));
    return reached;
}

bool keepScreenOn()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    xcb_connection_t *c = qtcompat::x11Connection();
    if (!c)
        return false;
    // Suspends the server's screen saver and its display power management for as long as this
    // connection lives.
    xcb_generic_error_t *error = xcb_request_check(c, xcb_screensaver_suspend_checked(c, 1));
    std::free(error);
    return error == nullptr;
}

} // namespace platform
