/*
 * Shows a modal code field and routes what is typed: Return or OK leads to tryCode(), which either
 * hands a scan on or lets EditorPin judge the code. The event filter times the keys so that a scan
 * can be told from typing. An idle timer rejects the dialog, and a one-second tick keeps the
 * lock's countdown current through showLock(). mayOpenEditor() runs it all and gives the caller a
 * plain yes or no.
 */
#include "kiosk/EditorPinDialog.h"

#include "shell/ScanBurst.h"
#include "shell/Fonts.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

EditorPinDialog::EditorPinDialog(EditorPin &pin, QWidget *parent, int idleCloseMilliseconds, const QString &promptText)
    : QDialog(parent), m_pin(pin)
{
    setObjectName(QStringLiteral("EditorPinDialog"));
    setWindowTitle(QStringLiteral(u"رمز الدخول — Code d'accès"));
    setModal(true);
    setFont(fonts::designFont(QStringLiteral("Calibri"), 16, false));
    auto *column = new QVBoxLayout(this);
    auto *prompt = new QLabel(promptText.isEmpty() ? QStringLiteral(u"أدخل رمز المحل\nEntrez le code du magasin") : promptText, this);
    prompt->setAlignment(Qt::AlignCenter);
    column->addWidget(prompt);
    code = new QLineEdit(this);
    code->setObjectName(QStringLiteral("code"));
    code->setEchoMode(QLineEdit::Password);
    code->setAlignment(Qt::AlignCenter);
    code->setMaxLength(64);
    // The filter sees a key before the field does, which eventFilter() relies on to find the field
    // still empty at the first key.
    code->installEventFilter(this);
    column->addWidget(code);
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("status"));
    status->setAlignment(Qt::AlignCenter);
    status->setStyleSheet(QStringLiteral("color: #C00000;"));
    status->setWordWrap(true);
    status->setMinimumHeight(2 * status->fontMetrics().lineSpacing());
    column->addWidget(status);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok = buttons->button(QDialogButtonBox::Ok);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &EditorPinDialog::tryCode);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_idle = new QTimer(this);
    m_idle->setSingleShot(true);
    m_idle->setInterval(idleCloseMilliseconds);
    connect(m_idle, &QTimer::timeout, this, &QDialog::reject);
    // textEdited comes only from the user's edits, not from setText(). While a lock disables the
    // field nothing restarts this timer, so at the default 20 s the dialog closes before a fresh
    // 60 s lock ends; the lock itself lives on in EditorPin.
    connect(code, &QLineEdit::textEdited, m_idle, qOverload<>(&QTimer::start));
    m_idle->start();
    m_lockTick = new QTimer(this);
    m_lockTick->setInterval(1000);
    connect(m_lockTick, &QTimer::timeout, this, &EditorPinDialog::showLock);
    // A lock from an earlier dialog, or from before a restart, shows at once.
    showLock();
    setMinimumWidth(360);
}

bool EditorPinDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Keys without text, such as Shift alone, do not count towards the typing time.
    if (watched == code && event->type() == QEvent::KeyPress && !static_cast<QKeyEvent *>(event)->text().isEmpty()) {
        if (code->text().isEmpty())
            m_typing.start();
        m_lastKeyAt = m_typing.isValid() ? m_typing.elapsed() : 0;
    }
    return QDialog::eventFilter(watched, event);
}

void EditorPinDialog::tryCode()
{
    const QString typed = code->text();
    // Typed at a scanner's speed: a customer's scan, looked up as any other and no wrong code;
    // unless it is the code itself (a code card, a keyboard macro), which is shown nowhere.
    if (m_typing.isValid() && ScanBurst::looksScanned(typed.size(), m_lastKeyAt)
        && !m_pin.matches(typed, EditorPin::Clock::now())) {
        code->setText(QString());
        // The dialog is closed before the callback runs, and the scan never reaches check(), so it
        // adds no wrong code.
        reject();
        if (scanned)
            scanned(typed);
        return;
    }
    const EditorPin::Verdict verdict = m_pin.check(typed, EditorPin::Clock::now());
    code->setText(QString());
    m_idle->start();
    if (verdict == EditorPin::Verdict::Accepted) {
        accept();
        return;
    }
    // Set before showLock(), which replaces it with the countdown if this attempt started a lock.
    status->setText(QStringLiteral(u"رمز خاطئ\nCode incorrect"));
    showLock();
}

void EditorPinDialog::showLock()
{
    const int seconds = m_pin.lockedSeconds(EditorPin::Clock::now());
    code->setEnabled(seconds == 0);
    ok->setEnabled(seconds == 0);
    if (seconds == 0) {
        m_lockTick->stop();
        if (m_lockShown) // a wrong code's word stays
            status->setText(QString());
        m_lockShown = false;
        code->setFocus();
        return;
    }
    m_lockShown = true;
    status->setText(QStringLiteral(u"محاولات كثيرة، انتظر %1 ث\nTrop d'essais : attendez %1 s").arg(seconds));
    // Starting a running timer would begin its second again.
    if (!m_lockTick->isActive())
        m_lockTick->start();
}

bool mayOpenEditor(EditorPin &pin, QWidget *parent, const std::function<void(const QString &)> &onScan,
                   const QString &prompt)
{
    if (!pin.required())
        return true;
    EditorPinDialog dialog(pin, parent, EditorPinDialog::DefaultIdleCloseMilliseconds, prompt);
    QString scan;
    // The scan is only stored here and handed to onScan once exec() has returned, outside the
    // dialog's event loop.
    dialog.scanned = [&scan](const QString &typed) { scan = typed; };
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (!scan.isEmpty() && onScan)
        onScan(scan);
    return accepted;
}
