/*
 * Turns failures into messages for the user, through a replaceable reporter that is a modal
 * message box until another is set. guarded() runs a piece of work, passes its exception to
 * report() and tells the caller whether the work finished.
 */
#include "app/ErrorReport.h"

#include "app/Error.h"
#include "app/QuitRequest.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace errorreport {

namespace {

void showMessageBox(const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    box.exec();
}

Reporter &installedReporter()
{
    static Reporter reporter = showMessageBox;
    return reporter;
}

} // namespace

QString boxText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString applicationTitle()
{
    const QString path = QCoreApplication::applicationFilePath();
    // Only the last suffix is cut: "kiosk.1.2.exe" gives "kiosk.1.2".
    return path.isEmpty() ? QStringLiteral("quelvane") : QFileInfo(path).completeBaseName();
}

void setReporter(Reporter reporter)
{
    // An empty reporter would throw when report() calls it, so it brings the message box back.
    installedReporter() = reporter ? std::move(reporter) : Reporter(showMessageBox);
}

Reporter currentReporter()
{
    return installedReporter();
}

void report(const QString &message)
{
    // A box opened while a quit request waits closes at once, as the request ends its loop.
    if (quitrequest::pending())
        return;
    installedReporter()(applicationTitle(), boxText(message));
}

bool guarded(const std::function<void()> &body)
{
    // Exceptions of other types pass through to the caller.
    try {
        body();
        return true;
    } catch (const Error &e) {
        report(e.message());
    } catch (const std::exception &e) {
        report(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

} // namespace errorreport
