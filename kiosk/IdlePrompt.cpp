/*
 * Cycles three frames in a centred tile, sliding from one to the next. The frame timer calls
 * advance(), which renders both frames into pictures and starts the animation timer; each tick
 * then goes through stepTransition() to a repaint, until the slide ends and the frame timer starts
 * again. A non-zero m_incoming marks a running slide, and paintEvent() chooses by it between
 * copying the two pictures and drawing the still frame directly.
 */
#include "kiosk/IdlePrompt.h"

#include "kiosk/KioskLayout.h"
#include "kiosk/TextFit.h"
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
    // The curve starts fast and settles gently: at t = 0.5 and width 400 the offset is 400 × (1 −
    // 1/64) = 393.75, rounded to 394.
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
    // Qt need not clear the background first, as paintEvent() fills the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_frameTimer->setInterval(frameInterval);
    connect(m_frameTimer, &QTimer::timeout, this, &IdlePrompt::advance);
    // This sets only how often the slide is redrawn; its position comes from m_clock, so a late
    // tick skips ahead and the slide does not run longer for it.
    m_animationTimer->setInterval(15);
    connect(m_animationTimer, &QTimer::timeout, this, &IdlePrompt::onAnimationTick);
    m_frameTimer->start();
}

void IdlePrompt::setScale(double scale)
{
    if (scale == m_scale)
        return;
    m_scale = scale;
    m_scaledScanner = QImage();
    update();
}

QSize IdlePrompt::tileSize() const
{
    return QSize(kiosklayout::scaled(TileWidth, m_scale), kiosklayout::scaled(TileHeight, m_scale));
}

QRect IdlePrompt::tileRect() const
{
    const QSize tile = tileSize();
    return QRect((width() - tile.width()) / 2, (height() - tile.height()) / 2, tile.width(), tile.height());
}

const QImage &IdlePrompt::scannerPicture() const
{
    const qreal ratio = devicePixelRatioF();
    if (m_scale == 1 && ratio == 1)
        return m_scanner;
    // Drawn afresh from the large picture for each scale and pixel ratio, so it stays sharp.
    const QSize wanted(int(std::lround(m_scanner.width() * m_scale * ratio)),
                       int(std::lround(m_scanner.height() * m_scale * ratio)));
    // The scaled picture is kept until the scale or the pixel ratio changes. The large one is
    // loaded only for this step and not held; if it cannot be loaded, the small one is scaled
    // instead.
    if (m_scaledScanner.size() != wanted || m_scaledScanner.devicePixelRatio() != ratio) {
        const QImage large(QStringLiteral(":/kiosk/scanner-large.jpg"));
        m_scaledScanner = (large.isNull() ? m_scanner : large)
                              .scaled(wanted.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaledScanner.setDevicePixelRatio(ratio);
    }
    return m_scaledScanner;
}

void IdlePrompt::drawFrame(QPainter &p, const QRect &tile, int frame) const
{
    p.fillRect(tile, Qt::white);
    p.setRenderHint(QPainter::TextAntialiasing);
    const int margin = kiosklayout::scaled(TextMargin, m_scale);
    const QRect textBox = tile.adjusted(margin, margin, -margin, -margin);
    if (frame == 1 || frame == 2) {
        QString text = frame == 1 ? ArabicPrompt : FrenchPrompt;
        // The lines are split and drawn at a bare line feed, so no carriage return may remain.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        QFont font = fonts::designFont(kioskdesign::TileFont.at(kiosklayout::scaled(kioskdesign::TileFont.pixels, m_scale)));
        if (m_scale != 1) {
            // Rounded sizes do not shrink a line exactly as its box: the widest line kept whole.
            for (const QString &line : text.split(u'\n'))
                font = textfit::fitToWidth(font, line, textBox.width(), 6).font;
        }
        p.setFont(font);
        p.setPen(frame == 1 ? QColor(0xD5, 0x00, 0x00) : QColor(0x34, 0x82, 0x0F));
        p.drawText(textBox, Qt::AlignCenter, text);
    } else if (frame == 3 && !m_scanner.isNull()) {
        const QImage &scanner = scannerPicture();
        // Size in logical pixels, as the tile is measured: a picture 300 pixels wide at ratio 1.5
        // takes 200, and in a tile of 400 starts 100 from its left edge.
        const QSizeF shown = QSizeF(scanner.size()) / scanner.devicePixelRatio();
        p.drawImage(QPointF(tile.left() + std::floor((tile.width() - shown.width()) / 2),
                            tile.top() + std::floor((tile.height() - shown.height()) / 2)),
                    scanner);
    }
}

QImage IdlePrompt::renderFrame(int frame) const
{
    QImage image;
    renderFrameInto(image, frame);
    return image;
}

void IdlePrompt::renderFrameInto(QImage &image, int frame) const
{
    const qreal ratio = devicePixelRatioF();
    const QSize tile = tileSize();
    const QSize pixels(int(std::lround(tile.width() * ratio)), int(std::lround(tile.height() * ratio)));
    // The buffer is made anew only when its size in device pixels changes: a 400 × 200 tile at
    // ratio 1.5 needs 600 × 300. The ratio is set before the painter opens, so drawFrame() can
    // work in logical coordinates.
    if (image.size() != pixels)
        image = QImage(pixels, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    QPainter p(&image);
    drawFrame(p, QRect(QPoint(0, 0), tile), frame);
}

void IdlePrompt::advance()
{
    // A tick during a slide is ignored, so the frames being shown are not replaced halfway.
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
    // Stopped for the length of the slide, so that each frame's still time is counted from the
    // slide's end.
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
    m_offset = idleprompt::slideOffset(std::min(1.0, double(elapsedMs) / m_slideDuration), tileSize().width());
    if (elapsedMs >= m_slideDuration) {
        // The state is settled before the signal goes out: a receiver finds the new current frame
        // and no transition.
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
    // The first paint puts frame 1 on show, so the next tick already slides to frame 2; only a
    // tile not yet painted takes the other branch in advance().
    if (m_current == 0)
        m_current = 1;
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRect tile = tileRect();
    if (m_incoming != 0) {
        p.setClipRect(tile);
        // The incoming picture follows one tile width to the left of the outgoing one: at width
        // 400 and offset 394 they lie at −6 and 394 from the tile's left edge. The clip hides what
        // sticks out on either side.
        p.drawImage(tile.left() + m_offset, tile.top(), m_outgoingImage);
        p.drawImage(tile.left() + m_offset - tile.width(), tile.top(), m_incomingImage);
    } else {
        p.setClipRect(tile);
        drawFrame(p, tile, m_current);
    }
}
