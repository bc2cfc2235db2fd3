#pragma once

// What differs between the two Qt majors the kiosk builds with: Qt 6 (Linux, Windows 10 and 11)
// and Qt 5.15 (Windows 7 and 8.1). Everything else is the same code.

#include <QAbstractNativeEventFilter>
#include <QFile>
#include <QLocale>
#include <QTextStream>
#include <QtGlobal>

namespace qtcompat {

// What a native event filter hands back as the message's result.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
using NativeEventResult = qintptr;
#else
using NativeEventResult = long;
#endif

// Opens a file, creating it with these permissions when it is not there (never readable by
// others for a moment, as it would be when created first and restricted after).
bool openCreating(QFile &file, QIODevice::OpenMode mode, QFileDevice::Permissions permissions);

// The locale's decimal separator as one character (Qt 6 gives a string).
inline QChar decimalPoint(const QLocale &locale)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString point = locale.decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.front();
#else
    return locale.decimalPoint();
#endif
}

// Has the stream read and write UTF-8, as Qt 6's streams do by default (Qt 5's follow the
// system's locale: code page 1256 on an Arabic Windows).
inline void useUtf8(QTextStream &stream)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    stream.setEncoding(QStringConverter::Utf8);
#else
    stream.setCodec("UTF-8");
#endif
}

// Where Qt's own translations are installed.
QString translationsFolder();

} // namespace qtcompat
