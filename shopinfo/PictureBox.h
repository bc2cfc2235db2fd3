#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>

class QMenu;
class QSlider;

namespace picturezoom {

// How a picture box shows its picture: stretched over the box, or at its own size, centred.
enum class Fit { Stretch, OwnSize };

// The zoom, in percent of the picture's own size, at which the whole picture fits the box
// (never above 100).
int fittingPercent(QSize picture, QSize box);
// The zoom the box opens with: the fitting one for a stretched picture, 100 % for one shown at its
// own size.
int openingPercent(Fit fit, QSize picture, QSize box);
// Where the picture is drawn in the box at a zoom: at the box's own showing (stretched over it,
// or at its own size) when the zoom is the opening one, else at that zoom, centred.
QRect shownRect(Fit fit, QSize picture, QSize box, int percent);

} // namespace picturezoom

// A picture box bound to a picture column: shows the picture, offers the usual context menu (cut,
// copy, paste, delete, load from a file, save to a file) and raises editValueChanged after every
// change of its picture, whether the user made it or the data set passed a stored value in.
class PictureBox : public QWidget
{
    Q_OBJECT

public:
    using Fit = picturezoom::Fit;
    enum class Border { Single, Default };

    explicit PictureBox(Fit fit, QWidget *parent = nullptr);

    bool isEmpty() const { return m_image.isNull(); }
    const QImage &image() const { return m_image; }
    // The encoded bytes of the picture held (as loaded, or as re-encoded).
    const QByteArray &bytes() const { return m_bytes; }

    // The data set passes a stored value in. It is loaded only when it differs from the bytes
    // held; undecodable bytes leave the box empty.
    void loadStored(const QByteArray &stored);
    // Replaces the picture without it counting as the user's change.
    void setPicture(const QImage &image, const QByteArray &encoded);

    // The user's changes.
    bool loadFromFile(const QString &path);
    void pasteImage(const QImage &image);
    void deletePicture();
    void cutPicture();
    void copyPicture() const;
    bool saveToFile(const QString &path) const;

    // The box's context menu: cut, copy, paste, delete, open a file, save as.
    void fillContextMenu(QMenu &menu);

    // A single line around the box, or the style's own frame.
    void setBorder(Border border);
    Border border() const { return m_border; }
    // A zoom track bar along the box's bottom, shown while the pointer is over a picture: from the
    // zoom at which the picture fits the box up to `maxPercent` of its own size. `hints` shows
    // the zoom beside the bar.
    void setZoomTrackBar(int maxPercent, bool hints);
    QSlider *zoomTrackBar() const { return m_zoomBar; }
    int zoomPercent() const { return m_zoom; }

signals:
    void editValueChanged();
    // The user began a change: the record's column is to be written by the next save.
    void userChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void changeByUser(const QImage &image, const QByteArray &encoded);
    // The zoom back at the box's own showing, the bar's range for the picture held.
    void resetZoom();
    void placeZoomBar();

    Border m_border = Border::Single;
    QSlider *m_zoomBar = nullptr;
    int m_maxZoom = 100;
    int m_zoom = 0; // percent; 0 while the box holds no picture

    Fit m_fit;
    QImage m_image;
    QByteArray m_bytes;
};
