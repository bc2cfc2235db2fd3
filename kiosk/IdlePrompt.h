#pragma once

#include "kiosk/KioskDesign.h"

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

class QPainter;

class QTimer;

// The idle prompt: one large tile cycling through an Arabic invitation to scan, the same in
// French, and a picture of a scanner, each still for 3000 ms, with a 1000 ms slide to the right
// between them. It takes no input; hiding its panel neither pauses nor restarts it.
class IdlePrompt : public QWidget
{
    Q_OBJECT

public:
    static constexpr int TileWidth = kioskdesign::Tile.width();
    static constexpr int TileHeight = kioskdesign::Tile.height();
    static constexpr int FrameCount = 3;

    // Each frame still for frameInterval, then a slide of slideDuration to the next.
    explicit IdlePrompt(int frameInterval = 3000, int slideDuration = 1000, QWidget *parent = nullptr);

    // The frame on show: 0 before the tile was first drawn (which displays frame 1), else 1 to 3.
    int currentFrame() const { return m_current; }
    bool inTransition() const { return m_incoming != 0; }
    int transitionOffset() const { return m_offset; }
    QTimer *frameTimer() const { return m_frameTimer; }

    // One tick of the frame timer: starts the slide to the next frame.
    void advance();
    // Moves a running slide to the given elapsed time; at the end the next frame is on show.
    void stepTransition(int elapsedMs);

    // The tile's factor against its design size (the window's layout gives it).
    void setScale(double scale);
    double scale() const { return m_scale; }
    QSize tileSize() const;
    QRect tileRect() const;
    // The tile drawn with one frame, text included, at the tile's size and the screen's pixel ratio.
    QImage renderFrame(int frame) const;
    // The same into a picture of the tile's size, kept from one slide to the next: the kiosk
    // slides every few seconds all day, and two pictures of almost 2 MB made and freed at each
    // slide (or at each paint) would leave the allocator holding more or less at any moment.
    void renderFrameInto(QImage &image, int frame) const;

signals:
    // A frame came on show at the end of a slide.
    void frameShown(int frame);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onAnimationTick();
    // A still frame is drawn straight into the widget, at the tile's place.
    void drawFrame(QPainter &p, const QRect &tile, int frame) const;
    // The scanner's picture for the tile's scale and the screen's pixel ratio.
    const QImage &scannerPicture() const;

    int m_slideDuration;
    int m_current = 0;
    int m_incoming = 0;
    int m_offset = 0;
    QImage m_outgoingImage;
    QImage m_incomingImage;
    double m_scale = 1;
    QImage m_scanner;
    mutable QImage m_scaledScanner;
    QTimer *m_frameTimer;
    QTimer *m_animationTimer;
    QElapsedTimer m_clock;
};

namespace idleprompt {

// The frame after the given one: none and 3 are followed by 1.
int nextFrame(int current);

// The slide's offset at t in [0, 1]: W × (1 − (1 − t)⁶), rounded to the nearest integer.
int slideOffset(double t, int width);

} // namespace idleprompt
