#pragma once

#include "kiosk/EditorPin.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// Asks for the editor's code before the shop information editor opens. Closes by itself when
// nobody types for a while, so that a kiosk left with it open returns to its customers.
class EditorPinDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int DefaultIdleCloseMilliseconds = 20000;

    explicit EditorPinDialog(EditorPin &pin, QWidget *parent = nullptr,
                             int idleCloseMilliseconds = DefaultIdleCloseMilliseconds);

    QLineEdit *code = nullptr;
    QLabel *status = nullptr;
    QPushButton *ok = nullptr;

private:
    void tryCode();
    void showLock();

    EditorPin &m_pin;
    QTimer *m_idle = nullptr;
    QTimer *m_lockTick = nullptr;
};

// Asks for the code when one is set; true when the editor may open.
bool mayOpenEditor(EditorPin &pin, QWidget *parent);
