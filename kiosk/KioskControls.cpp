#include "kiosk/KioskControls.h"

#include "base/QtCompat.h"
#include "kiosk/BarcodeLookup.h"
#include "kiosk/TextFit.h"

#include <QImageReader>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <cmath>
#include <utility>

namespace {
// What a line edit keeps free on either side of its text.
constexpr int LineEditMargin = 2;
} // namespace

BarcodeEdit::BarcodeEdit(QWidget *parent) : QLineEdit(parent)
{
    setMaxLength(lookup::MaxCodeLength);
    connect(this, &QLineEdit::textChanged, this, &BarcodeEdit::fitText);
}

void BarcodeEdit::setDesignFont(const QFont &font, int smallestPixelSize)
{
    m_designFont = font;
    m_smallestPixelSize = smallestPixelSize;
    setFont(font);
    m_designHeight = sizeHint().height();
    fitText();
}

int BarcodeEdit::textRoom() const
{
    // A line edit scrolls a text that takes more than its room less one, the cursor's width.
    return contentsRect().width() - 2 * LineEditMargin - 1 - style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
}

void BarcodeEdit::fitText()
{
    if (m_designFont.pixelSize() <= 0)
        return;
    const QFont fitted = textfit::fitToWidth(m_designFont, text(), textRoom(), m_smallestPixelSize).font;
    if (font() != fitted)
        setFont(fitted);
}

void BarcodeEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    fitText();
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
    // Enter ends the code here: a line edit would let it go on to the window, where nothing wants it.
    if (enter)
        event->accept();
}

void BarcodeEdit::setHint(const QString &hint)
{
    m_hint = hint;
    update();
}

void BarcodeEdit::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    if (m_hint.isEmpty() || !text().isEmpty() || hasFocus())
        return;
    constexpr int Margin = 2;
    const QRect room = contentsRect().adjusted(Margin, 0, -Margin, 0);
    const textfit::Fitted fitted = textfit::fitToWidth(font(), m_hint, room.width(), 8);
    QPainter painter(this);
    painter.setFont(fitted.font);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(room, Qt::AlignCenter, fitted.shown);
}

QString formatPrice(double value, QChar decimalPoint)
{
    // The shortest text that reads back as the value is the decimal the database stored (a price
    // has far fewer than 15 digits): 1.005 and 1.025 go up alike instead of as their binary
    // neighbours happen to lie.
    if (const std::optional<Decimal> exact = Decimal::fromShortest(value))
        return lookup::formatPrice(*exact, decimalPoint);
    QString text = QString::number(value, 'f', 2);
    text.replace(u'.', decimalPoint);
    return text;
}

FittingLineEdit::FittingLineEdit(QWidget *parent) : QLineEdit(parent) {}

void FittingLineEdit::setDesignFont(const QFont &font, int smallestPixelSize)
{
    m_designFont = font;
    m_smallestPixelSize = smallestPixelSize;
    fit();
}

void FittingLineEdit::setFittedText(const QString &text)
{
    m_fullText = text;
    fit();
}

int FittingLineEdit::textRoom() const
{
    // A line edit scrolls a text that takes more than its room less one.
    return contentsRect().width() - 2 * LineEditMargin - 1;
}

void FittingLineEdit::paintEvent(QPaintEvent *event)
{
    if (isEnabled()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // A line only shown (the designation) is drawn as a label draws its text: centred on the
    // line's own box. A line edit keeps its font's baseline and raises the text by what another
    // font's ascent adds; on Windows an Arabic font's glyphs then rose behind the price box.
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    painter.setPen(palette().color(QPalette::Text));
    painter.setFont(font());
    // Read in its own direction whatever the window's: an Arabic line's ellipsis at its left end.
    painter.setLayoutDirection(textfit::baseDirection(text()));
    const QRect room = contentsRect().adjusted(LineEditMargin, 0, -LineEditMargin, 0);
    if (const std::optional<qreal> top = textfit::shownLineTop(font(), text(), room.height())) {
        const QRectF line(room.left(), room.top() + *top, room.width(), room.height());
        const int horizontal = int(alignment() & Qt::AlignHorizontal_Mask);
        painter.drawText(line, horizontal | Qt::AlignTop | Qt::TextDontClip, text());
    } else {
        painter.drawText(room, int(alignment()), text());
    }
}

void FittingLineEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    // Shown and edited lines fit their box's height by different measures.
    if (event->type() == QEvent::EnabledChange && !m_fullText.isEmpty())
        fit();
}

int FittingLineEdit::textHeightRoom() const
{
    // A line taller than this is centred above the box's top edge and loses its upper part.
    return contentsRect().height();
}

void FittingLineEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    fit();
}

void FittingLineEdit::fit()
{
    const textfit::Fitted fitted =
        textfit::fitToBox(m_designFont, m_fullText, textRoom(), textHeightRoom(), m_smallestPixelSize,
                          isEnabled() ? textfit::LineUse::Edited : textfit::LineUse::Shown);
    if (font() != fitted.font)
        setFont(fitted.font);
    // setText, unlike clear() or typing, keeps no undo history.
    setText(fitted.shown);
}

CurrencyEdit::CurrencyEdit(QWidget *parent) : FittingLineEdit(parent)
{
    setReadOnly(true);
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void CurrencyEdit::setValue(std::optional<Decimal> value)
{
    m_value = value;
    setFittedText(value ? lookup::formatPrice(*value, qtcompat::decimalPoint(QLocale())) : QString());
}

void CurrencyEdit::setValue(double value)
{
    const std::optional<Decimal> exact = Decimal::fromShortest(value);
    m_value = exact;
    setFittedText(formatPrice(value, qtcompat::decimalPoint(QLocale())));
}

void CurrencyEdit::keyPressEvent(QKeyEvent *event)
{
    if (onTyping)
        onTyping(event);
    else
        event->ignore();
}

RoundRectShape::RoundRectShape(QColor fill, QColor outline, QWidget *parent)
    : QWidget(parent), m_fill(fill), m_outline(outline)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RoundRectShape::setPenWidth(int penWidth)
{
    m_penWidth = penWidth;
    update();
}

void RoundRectShape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_penWidth > 0)
        p.setPen(QPen(m_outline, m_penWidth));
    else
        p.setPen(Qt::NoPen);
    p.setBrush(m_fill);
    // The corner ellipse is a quarter of the shorter side.
    const qreal ellipse = std::min(width(), height()) / 4;
    const qreal inset = m_penWidth / 2.0;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), ellipse / 2, ellipse / 2);
}

FrameAnimation::FrameAnimation(const QString &fileName, QWidget *parent)
    : QWidget(parent), m_fileName(fileName), m_timer(new QTimer(this)), m_release(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &FrameAnimation::next);
    // The decoded frames are only needed to scale them anew: once the box has kept its size for a
    // while they are let go (about 1 MB each), and read again at a later resize.
    m_release->setSingleShot(true);
    m_release->setInterval(ReleaseAfterMilliseconds);
    connect(m_release, &QTimer::timeout, this, [this] { m_frames = {}; });
}

void FrameAnimation::load()
{
    if (std::exchange(m_loaded, true))
        return;
    decode();
    if (m_delays.size() > 1)
        m_timer->start(m_delays.front());
    scaleFrames();
    update();
}

void FrameAnimation::decode()
{
    QImageReader reader(m_fileName);
    std::vector<int> delays;
    for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
        const QImage frame = reader.read();
        if (frame.isNull())
            break;
        m_frames.push_back(frame);
        delays.push_back(std::max(20, reader.nextImageDelay()));
    }
    if (m_delays.empty())
        m_delays = std::move(delays);
}

void FrameAnimation::showEvent(QShowEvent *)
{
    load();
}

void FrameAnimation::next()
{
    m_current = (m_current + 1) % frameCount();
    m_timer->start(m_delays[size_t(m_current)]);
    update();
}

void FrameAnimation::resizeEvent(QResizeEvent *)
{
    scaleFrames();
}

void FrameAnimation::scaleFrames()
{
    m_scaled.clear();
    if (size().isEmpty() || !m_loaded)
        return;
    if (m_frames.empty())
        decode();
    const qreal ratio = devicePixelRatioF();
    const QSize size(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
    for (const QImage &frame : m_frames) {
        QPixmap pixmap = QPixmap::fromImage(frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        m_scaled.push_back(pixmap);
    }
    m_release->start();
}

void FrameAnimation::paintEvent(QPaintEvent *)
{
    // Moved to a screen of another pixel ratio: the frames are scaled for it.
    if (!m_scaled.empty() && m_scaled.front().devicePixelRatio() != devicePixelRatioF())
        scaleFrames();
    if (size_t(m_current) < m_scaled.size())
        QPainter(this).drawPixmap(0, 0, m_scaled[size_t(m_current)]);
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
