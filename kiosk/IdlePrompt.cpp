#include "kiosk/IdlePrompt.h"

#include "shell/Fonts.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace idleprompt {

int nextFrame(int current)
{
    return (current <= 0 || current >= IdlePrompt::FrameCount) ? 1 : current + 1;
}

int slideOffset(double t, int width)
{
    t = std::clamp(t, 0.0, 1.0);
    return int(std::lround(width * (1.0 - std::pow(1.0 - t, 6))));
}

} // namespace idleprompt

namespace {

const QString ArabicPrompt = QStringLiteral(u"مرر المنتج أمام الماسح الضوئي\r\nليظهر سعر المنتج");
const QString FrenchPrompt = QStringLiteral("Passer le produit devant le scanner\r\nPour afficher le prix du produit");
constexpr int TextMargin = 6;

} // namespace

IdlePrompt::IdlePrompt(int frameInterval, int slideDuration, QWidget *parent)
    : QWidget(parent), m_slideDuration(slideDuration), m_scanner(QStringLiteral(":/kiosk/scanner.jpg")),
      m_frameTimer(new QTimer(this)), m_animationTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("dxTileControl1"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_frameTimer->setInterval(frameInterval);
    connect(m_frameTimer, &QTimer::timeout, this, &IdlePrompt::advance);
    m_animationTimer->setInterval(15);
    connect(m_animationTimer, &QTimer::timeout, this, &IdlePrompt::onAnimationTick);
    m_frameTimer->start();
}

QRect IdlePrompt::tileRect() const
{
    return QRect((width() - TileWidth) / 2, (height() - TileHeight) / 2, TileWidth, TileHeight);
}

void IdlePrompt::drawFrame(QPainter &p, const QRect &tile, int frame) const
{
    p.fillRect(tile, Qt::white);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRect textBox = tile.adjusted(TextMargin, TextMargin, -TextMargin, -TextMargin);
    if (frame == 1 || frame == 2) {
        p.setFont(fonts::designFont(QStringLiteral("Calibri"), 64, true));
        p.setPen(frame == 1 ? QColor(0xD5, 0x00, 0x00) : QColor(0x34, 0x82, 0x0F));
        QString text = frame == 1 ? ArabicPrompt : FrenchPrompt;
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        p.drawText(textBox, Qt::AlignCenter, text);
    } else if (frame == 3 && !m_scanner.isNull()) {
        p.drawImage(QPoint(tile.left() + (TileWidth - m_scanner.width()) / 2,
                           tile.top() + (TileHeight - m_scanner.height()) / 2),
                    m_scanner);
    }
}

QImage IdlePrompt::renderFrame(int frame) const
{
    QImage image(TileWidth, TileHeight, QImage::Format_RGB32);
    renderFrameInto(image, frame);
    return image;
}

void IdlePrompt::renderFrameInto(QImage &image, int frame) const
{
    if (image.size() != QSize(TileWidth, TileHeight))
        image = QImage(TileWidth, TileHeight, QImage::Format_RGB32);
    QPainter p(&image);
    drawFrame(p, image.rect(), frame);
}

void IdlePrompt::advance()
{
    if (m_incoming != 0)
        return;
    if (m_current == 0) {
        // Not drawn yet: frame 1 simply goes on show.
        m_current = 1;
        update();
        return;
    }
    const int next = idleprompt::nextFrame(m_current);
    if (next == m_current)
        return;
    m_frameTimer->stop();
    renderFrameInto(m_outgoingImage, m_current);
    renderFrameInto(m_incomingImage, next);
    m_incoming = next;
    m_offset = 0;
    m_clock.start();
    m_animationTimer->start();
}

void IdlePrompt::stepTransition(int elapsedMs)
{
    if (m_incoming == 0)
        return;
    m_offset = idleprompt::slideOffset(std::min(1.0, double(elapsedMs) / m_slideDuration), TileWidth);
    if (elapsedMs >= m_slideDuration) {
        m_current = m_incoming;
        m_incoming = 0;
        m_offset = 0;
        m_animationTimer->stop();
        m_frameTimer->start();
        emit frameShown(m_current);
    }
    update();
}

void IdlePrompt::onAnimationTick()
{
    stepTransition(int(m_clock.elapsed()));
}

void IdlePrompt::paintEvent(QPaintEvent *)
{
    if (m_current == 0)
        m_current = 1;
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRect tile = tileRect();
    if (m_incoming != 0) {
        p.setClipRect(tile);
        p.drawImage(tile.left() + m_offset, tile.top(), m_outgoingImage);
        p.drawImage(tile.left() + m_offset - TileWidth, tile.top(), m_incomingImage);
    } else {
        p.setClipRect(tile);
        drawFrame(p, tile, m_current);
    }
}
