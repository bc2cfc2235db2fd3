#pragma once

#include "kiosk/EditorPin.h"

#include <QDialog>
#include <QElapsedTimer>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// Asks for the editor's code before the shop information editor opens. Closes by itself when
// nobody types for a while, so that a kiosk left with it open returns to its customers; a code
// the scanner typed into it is no code: the dialog closes and hands it on (scanned()).
class EditorPinDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int DefaultIdleCloseMilliseconds = 20000;

    // The prompt, in Arabic and French: the shop's code unless told otherwise.
    explicit EditorPinDialog(EditorPin &pin, QWidget *parent = nullptr,
                             int idleCloseMilliseconds = DefaultIdleCloseMilliseconds, const QString &prompt = QString());

    QLineEdit *code = nullptr;
    QLabel *status = nullptr;
    QPushButton *ok = nullptr;

    // A barcode the scanner typed while the dialog was up; the dialog is rejected.
    std::function<void(const QString &code)> scanned;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tryCode();
    void showLock();

    EditorPin &m_pin;
    QTimer *m_idle = nullptr;
    QTimer *m_lockTick = nullptr;
    bool m_lockShown = false;
    QElapsedTimer m_typing; // from the first key of what the field holds
    qint64 m_lastKeyAt = 0;
};

// Asks for the code when one is set; true when the editor may open. A scan typed into the dialog
// goes to onScan.
bool mayOpenEditor(EditorPin &pin, QWidget *parent, const std::function<void(const QString &)> &onScan = {},
                   const QString &prompt = QString());
