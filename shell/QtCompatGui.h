#pragma once

// What differs between Qt 6 and Qt 5.15 in the window-system modules (base/QtCompat.h has the
// rest).

#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>

#if defined(Q_OS_LINUX)
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
struct xcb_connection_t;
#else
#include <QX11Info>
#endif
#endif

namespace qtcompat {

inline bool hasFontFamily(const QString &family)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QFontDatabase::hasFamily(family);
#else
    return QFontDatabase().hasFamily(family);
#endif
}

// A copy of a key event, to be sent again later; the caller owns it.
inline QKeyEvent *copyOf(const QKeyEvent &key)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return static_cast<QKeyEvent *>(key.clone());
#else
    return new QKeyEvent(key);
#endif
}

// Before the application is made: Qt 5 behaves as Qt 6 does by default.
// - The screen's scaling (Windows' 125 %, 150 % ...) is a device pixel ratio, as fine as the
//   screen's own: the design's pixels are logical ones, laid out at that ratio.
// - The end of the user's session (a log-off, a shutdown) is not answered by closing every window
//   first, asking Windows to cancel it when one refuses (the locked customer's screen does): the
//   kiosk would hold a shutdown up. It ends on its own signal.
inline void behaveAsQt6()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QGuiApplication::setFallbackSessionManagementEnabled(false);
    QT_WARNING_POP
#endif
}

// The picture a label shows; a null one when it shows none.
inline QPixmap pixmapOf(const QLabel &label)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return label.pixmap();
#else
    return label.pixmap(Qt::ReturnByValue);
#endif
}

#if defined(Q_OS_LINUX)
// The application's connection to the X server; nullptr on another platform plugin.
inline xcb_connection_t *x11Connection()
{
    if (!qGuiApp)
        return nullptr;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
#else
    return QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
#endif
}
#endif

} // namespace qtcompat
