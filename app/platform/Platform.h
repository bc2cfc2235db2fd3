#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class QObject;
class QWidget;

// Everything that differs between the shop floor's Windows machines and the Linux machines we
// build and test on. One source file per system implements it; nothing else says #ifdef.
namespace platform {

// File name of the Firebird client library as the operating system's library search knows it.
QString defaultClientLibraryName();

// Name of the 8-bit code page that text without a byte-order mark, and text columns without a
// character set of their own, are read in when no setting names one.
QString defaultCodePageName();

// Converts between one 8-bit (or multi-byte) code page and Unicode.
class CodePage
{
public:
    virtual ~CodePage() = default;
    virtual QString toUnicode(const char *data, qsizetype size) const = 0;
    virtual QByteArray fromUnicode(const QString &text) const = 0;
};

// Returns nullptr when the system does not know the code page.
std::unique_ptr<CodePage> openCodePage(const QString &name);

// Reads a whole file, sharing it with other readers but not with writers. On failure throws
// OsError carrying the operating system's own text for the error.
QByteArray readFileDenyingWriters(const QString &path);

// Hands a premultiplied 32-bit picture to the window system as the window's whole content, so that
// it stays drawn without the program painting (a layered window on Windows, the window's
// background pixmap on X11). Elsewhere the window paints the picture itself.
void showLayered(QWidget &window, const QImage &premultiplied);

// The splash picture stored in the program itself: the raw-data resource "LOGO" on Windows, the
// compiled-in resource elsewhere. Empty when missing.
QByteArray logoResource();

// The marker through which copies of the program within one user session find each other. It
// disappears with the last copy that holds it, however that copy ends.
class InstanceMarker
{
public:
    virtual ~InstanceMarker() = default;
    // Whether another copy held the marker when this one was opened.
    virtual bool previousCopyRuns() const = 0;
    // First copy: a later copy's restore request calls onRestore on the user-interface thread.
    virtual void serve(QWidget &mainWindow, std::function<void()> onRestore) = 0;
    // Later copy: asks the first copy to restore itself and come to the front, waiting for it at
    // most timeoutMs. No other data passes.
    virtual void activatePreviousCopy(int timeoutMs) = 0;
};

// Opens the marker named with the program identity; nullptr when it cannot be created or opened.
std::unique_ptr<InstanceMarker> openInstanceMarker(const QString &identity);

// Ends the program in order when the system asks it to (SIGTERM or SIGINT on Linux).
// holdTerminationSignals comes first, before any thread starts; quitOnTerminationSignals then
// takes them on the calling (user-interface) thread.
void holdTerminationSignals();
void quitOnTerminationSignals(QObject *context, std::function<void()> quit);

class OsError : public std::exception
{
public:
    explicit OsError(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

} // namespace platform
