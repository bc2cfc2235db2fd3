#pragma once

#include "base/Decimal.h"

#include <QLineEdit>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

// The barcode field: letters turn to upper case as they are typed, at most 50 characters, and a
// key-press handler sees each character (Enter as character 13) before the field takes it.
class BarcodeEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit BarcodeEdit(QWidget *parent = nullptr);
    std::function<void(QChar &key)> onKeyPress;

    // The hint shown while the field is empty and has not the focus, whole: in a smaller font
    // when the field's own is too wide for it.
    void setHint(const QString &hint);
    QString hint() const { return m_hint; }

    // The code is seen whole: the font shrinks from the design font as far as the smallest size
    // for a long code; a code wider still scrolls as a line edit does.
    void setDesignFont(const QFont &font, int smallestPixelSize);
    const QFont &designFont() const { return m_designFont; }
    // The field's height for its design font.
    int designHeight() const { return m_designHeight; }
    // The width a line of text may take without scrolling.
    int textRoom() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitText();

    QString m_hint;
    QFont m_designFont;
    int m_smallestPixelSize = 1;
    int m_designHeight = 0;
};

// A one-line box whose text is always seen from its first character: the font shrinks from the
// design font just enough for the text to fit, and only below the smallest size is the end of the
// text cut. Setting the text keeps no undo history.
class FittingLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit FittingLineEdit(QWidget *parent = nullptr);

    // The font of texts that fit, and the smallest pixel size the box goes down to.
    void setDesignFont(const QFont &font, int smallestPixelSize);
    const QFont &designFont() const { return m_designFont; }

    void setFittedText(const QString &text);
    const QString &fullText() const { return m_fullText; }
    // The width a line of text may take without scrolling, and the height it may take whole.
    int textRoom() const;
    int textHeightRoom() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fit();

    QFont m_designFont;
    int m_smallestPixelSize = 1;
    QString m_fullText;
};

// The price box: one value shown whole with two decimals in the regional format, or nothing.
// It can have the focus but takes no typing: a key that reaches it goes to onTyping instead.
class CurrencyEdit : public FittingLineEdit
{
    Q_OBJECT

public:
    explicit CurrencyEdit(QWidget *parent = nullptr);
    std::optional<Decimal> value() const { return m_value; }
    void setValue(std::optional<Decimal> value);
    // A binary number, as its shortest decimal text.
    void setValue(double value);

    std::function<void(QKeyEvent *event)> onTyping;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::optional<Decimal> m_value;
};

// A binary number as a price: its shortest decimal text, formatted as lookup::formatPrice does.
QString formatPrice(double value, QChar decimalPoint);

// A rectangle with rounded corners, drawn below its siblings.
class RoundRectShape : public QWidget
{
    Q_OBJECT

public:
    // Drawn without an outline until its pen is set.
    RoundRectShape(QColor fill, QColor outline, QWidget *parent = nullptr);
    void setPenWidth(int penWidth);
    int penWidth() const { return m_penWidth; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    QColor m_outline;
    int m_penWidth = 0;
};

// A looping animation stretched into its box. Its frames are decoded and scaled to the box once
// (again only when the box changes size), so playing it costs almost nothing on a kiosk that runs
// all day. Decoding takes a good part of a second: it waits for load(), called while the splash
// is up, or for the first showing.
class FrameAnimation : public QWidget
{
    Q_OBJECT

public:
    FrameAnimation(const QString &fileName, QWidget *parent = nullptr);
    void load();
    int frameCount() const { return int(m_delays.size()); }
    // Whether the decoded frames are still held (they are let go once the box keeps its size).
    bool holdsDecodedFrames() const { return !m_frames.empty(); }
    static constexpr int ReleaseAfterMilliseconds = 5000;
    void setReleaseAfter(int milliseconds) { m_release->setInterval(milliseconds); }
    int currentFrame() const { return m_current; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void next();
    void decode();
    void scaleFrames();

    QString m_fileName;
    bool m_loaded = false;
    std::vector<QImage> m_frames;
    std::vector<int> m_delays;
    std::vector<QPixmap> m_scaled;
    QTimer *m_timer;
    QTimer *m_release;
    int m_current = 0;
};

// A panel that fills its background with one colour.
QWidget *makePanel(QWidget *parent, const QString &name, QColor background);
