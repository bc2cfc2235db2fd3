#include "shell/ErrorReport.h"

#include "base/Error.h"
#include "shell/InputHold.h"
#include "shell/QtCompatGui.h"
#include "shell/QuitRequest.h"
#include "base/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

namespace errorreport {

namespace {

int &autoCloseSetting()
{
    static int milliseconds = DefaultAutoCloseMilliseconds;
    return milliseconds;
}

// Takes the keys typed into a message box. The first character ends the box, and it and the
// keys after it are kept to be handed on; an Enter on its own only closes the box. The box stays
// up until the scan is over (its Enter, or a moment without a key), so that no key of a burst
// reaches a window the box has just left, before the window system moves the focus back.
class ScanCatcher : public QObject
{
public:
    // How long the box waits for a scan's next key: a scanner types one every few milliseconds.
    static constexpr int QuietMilliseconds = 100;

    explicit ScanCatcher(QDialog &box) : m_box(box)
    {
        m_quiet.setSingleShot(true);
        m_quiet.setInterval(QuietMilliseconds);
        QObject::connect(&m_quiet, &QTimer::timeout, &m_box, [box = &m_box] { box->done(QMessageBox::Ok); });
    }

    std::vector<std::unique_ptr<QKeyEvent>> keys;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->window() != &m_box)
            return false;
        if (inputqueue::waitsItsTurn(event))
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const bool character = !key->text().isEmpty() && key->text().front().isPrint();
        if (!enter && !character)
            return keys.empty() ? false : true; // Esc, Tab and the like work on the box as usual
        if (event->type() == QEvent::KeyPress) {
            if (character || !keys.empty())
                keys.emplace_back(qtcompat::copyOf(*key));
            if (enter) {
                // Closed on the loop's next turn: keys handed in together all land here, in order.
                m_quiet.stop();
                QMetaObject::invokeMethod(&m_box, [box = &m_box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
            } else {
                m_quiet.start();
            }
        }
        return true;
    }

private:
    QDialog &m_box;
    QTimer m_quiet;
};

} // namespace

void setAutoCloseMilliseconds(int milliseconds)
{
    autoCloseSetting() = milliseconds;
}

int autoCloseMilliseconds()
{
    return autoCloseSetting();
}

void showMessageBox(const QString &caption, const QString &text)
{
    const QPointer<QWidget> typedInto = QApplication::focusWidget();
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, &box, [&box] { box.done(QMessageBox::Ok); });
    closer.start(autoCloseMilliseconds());
    ScanCatcher catcher(box);
    qApp->installEventFilter(&catcher);
    box.exec();
    qApp->removeEventFilter(&catcher);

    // The scan typed while the box was up is handled where it was typed, before any key typed
    // after it; a box that came up before anything had the focus leaves the choice to the queue,
    // once the box is gone (whatever has the focus then, else the barcode field).
    if (!catcher.keys.empty())
        inputqueue::handOnFirst(std::move(catcher.keys), typedInto.data());
}

namespace {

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
    return path.isEmpty() ? QStringLiteral("quelvane") : QFileInfo(path).completeBaseName();
}

void setReporter(Reporter reporter)
{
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
    qCWarning(lcKiosk).noquote() << "message box:" << message;
    installedReporter()(applicationTitle(), boxText(message));
}

bool guarded(const std::function<void()> &body)
{
    try {
        body();
        return true;
    } catch (const std::exception &e) {
        report(messageOf(e));
    }
    return false;
}

} // namespace errorreport
