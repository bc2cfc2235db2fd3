#include "kiosk/KioskControls.h"

#include "kiosk/BarcodeLookup.h"

#include <QKeyEvent>
#include <QLocale>
#include <QPainter>

BarcodeEdit::BarcodeEdit(QWidget *parent) : QLineEdit(parent)
{
    setMaxLength(lookup::MaxCodeLength);
}

void BarcodeEdit::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QChar key = enter ? QChar(13) : (event->text().isEmpty() ? QChar() : event->text().front());
    if (!key.isNull() && onKeyPress)
        onKeyPress(key);

    const QString upper = event->text().toUpper();
    if (upper != event->text()) {
        QKeyEvent converted(event->type(), event->key(), event->modifiers(), upper, event->isAutoRepeat(),
                            ushort(event->count()));
        QLineEdit::keyPressEvent(&converted);
        event->setAccepted(converted.isAccepted());
        return;
    }
    QLineEdit::keyPressEvent(event);
}

QString formatPrice(double value, QChar decimalPoint)
{
    QString text = QString::number(value, 'f', 2);
    if (text == QLatin1String("-0.00"))
        text = QStringLiteral("0.00");
    text.replace(u'.', decimalPoint);
    return text;
}

CurrencyEdit::CurrencyEdit(QWidget *parent) : QLineEdit(parent) {}

void CurrencyEdit::setValue(std::optional<double> value)
{
    m_value = value;
    setText(value ? formatPrice(*value, QLocale().decimalPoint().front()) : QString());
}

RoundRectShape::RoundRectShape(QColor fill, QColor outline, int penWidth, QWidget *parent)
    : QWidget(parent), m_fill(fill), m_outline(outline), m_penWidth(penWidth)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RoundRectShape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_outline, m_penWidth));
    p.setBrush(m_fill);
    // The corner ellipse is a quarter of the shorter side.
    const qreal ellipse = std::min(width(), height()) / 4;
    const qreal inset = m_penWidth / 2.0;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), ellipse / 2, ellipse / 2);
}

QWidget *makePanel(QWidget *parent, const QString &name, QColor background)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, background);
    panel->setPalette(pal);
    return panel;
}
