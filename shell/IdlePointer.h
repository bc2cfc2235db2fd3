#pragma once

#include <QObject>

// The mouse pointer of a kiosk: hidden while the kiosk is idle, back as soon as the mouse moves.
class IdlePointer : public QObject
{
public:
    explicit IdlePointer(QObject *parent = nullptr);
    ~IdlePointer() override;

    // Hides the pointer until the mouse moves.
    void hide();
    bool hidden() const { return m_hidden; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show();

    bool m_hidden = false;
};
