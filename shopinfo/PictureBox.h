#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>

class QMenu;

// A picture box bound to a picture column: shows the picture, offers the usual context menu (cut,
// copy, paste, delete, load from a file, save to a file) and raises editValueChanged after every
// change of its picture, whether the user made it or the data set passed a stored value in.
class PictureBox : public QWidget
{
    Q_OBJECT

public:
    enum class Fit { Stretch, OwnSize };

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

signals:
    void editValueChanged();
    // The user began a change: the record's column is to be written by the next save.
    void userChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void changeByUser(const QImage &image, const QByteArray &encoded);

    Fit m_fit;
    QImage m_image;
    QByteArray m_bytes;
};
