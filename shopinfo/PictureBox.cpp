/*
 * Holds one picture twice, as a decoded image for painting and as its encoded bytes for storing,
 * and replaces the two together. The user's loads, pastes and deletions go through changeByUser,
 * which announces userChanged and then calls setPicture; a value from the data set goes through
 * loadStored and raises editValueChanged alone. A listener may answer editValueChanged by calling
 * setPicture with a reworked picture, but that raises the signal again, so it has to disconnect
 * itself meanwhile.
 */
#include "shopinfo/PictureBox.h"

#include "shopinfo/PictureNormalisation.h"
#include "shell/Translations.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QMenu>
#include <QPainter>

PictureBox::PictureBox(Fit fit, QWidget *parent) : QWidget(parent), m_fit(fit)
{
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xE6, 0xFF, 0xFF));
    setPalette(pal);
}

void PictureBox::loadStored(const QByteArray &stored)
{
    // Equal bytes are not decoded again. An empty value skips this test, so it clears the box and
    // raises editValueChanged even when the box was empty already.
    if (!stored.isEmpty() && stored == m_bytes)
        return;
    m_bytes = stored;
    m_image = picture::decodeStored(stored);
    update();
    emit editValueChanged();
}

void PictureBox::setPicture(const QImage &image, const QByteArray &encoded)
{
    m_image = image;
    m_bytes = encoded;
    update();
    emit editValueChanged();
}

void PictureBox::changeByUser(const QImage &image, const QByteArray &encoded)
{
    // The order matters: a listener can mark the record as changed before editValueChanged reaches
    // it with the new picture.
    emit userChanged();
    setPicture(image, encoded);
}

bool PictureBox::loadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    const QImage image = picture::decodeStored(bytes);
    if (image.isNull())
        return false;
    changeByUser(image, bytes);
    return true;
}

void PictureBox::pasteImage(const QImage &image)
{
    if (!image.isNull())
        changeByUser(image, picture::encodePng(image));
}

void PictureBox::deletePicture()
{
    changeByUser(QImage(), QByteArray());
}

void PictureBox::cutPicture()
{
    copyPicture();
    deletePicture();
}

void PictureBox::copyPicture() const
{
    if (!m_image.isNull())
        QApplication::clipboard()->setImage(m_image);
}

bool PictureBox::saveToFile(const QString &path) const
{
    if (m_bytes.isEmpty())
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(m_bytes) == m_bytes.size();
}

void PictureBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_image.isNull()) {
        if (m_fit == Fit::Stretch) {
            p.drawImage(rect().adjusted(1, 1, -1, -1), m_image);
        } else {
            // The picture is centred at its own size; one larger than the box starts at a negative
            // offset and is clipped on both sides. A picture 116 high in a box 110 high starts at
            // y = -3 and loses three rows at the top and three at the bottom.
            const QRect target(QPoint((width() - m_image.width()) / 2, (height() - m_image.height()) / 2), m_image.size());
            p.drawImage(target, m_image);
        }
    }
    p.setPen(hasFocus() ? QColor(0x82, 0xB9, 0x00) : QColor(0xA0, 0xA0, 0xA0));
    // drawRect draws its outline one pixel beyond the rectangle's width and height, so without the
    // -1 the right and bottom edges would fall outside the box.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void PictureBox::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    fillContextMenu(menu);
    menu.exec(event->globalPos());
}

void PictureBox::fillContextMenu(QMenu &menu)
{
    // Qt's own words for these actions, which its translations carry in the machine's language.
    using translations::qtText;
    const bool has = !isEmpty();
    menu.addAction(qtText("QLineEdit", "Cu&t"), this, &PictureBox::cutPicture)->setEnabled(has);
    menu.addAction(qtText("QLineEdit", "&Copy"), this, &PictureBox::copyPicture)->setEnabled(has);
    menu.addAction(qtText("QLineEdit", "&Paste"), this, [this] { pasteImage(QApplication::clipboard()->image()); })
        ->setEnabled(!QApplication::clipboard()->image().isNull());
    menu.addAction(qtText("QLineEdit", "Delete"), this, &PictureBox::deletePicture)->setEnabled(has);
    menu.addSeparator();
    menu.addAction(qtText("QFileDialog", "Open") + QStringLiteral("..."), this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                          QStringLiteral("*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff"));
        if (!path.isEmpty())
            loadFromFile(path);
    });
    menu.addAction(qtText("QFileDialog", "Save As") + QStringLiteral("..."), this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("*.png"));
        if (!path.isEmpty())
            saveToFile(path);
    })->setEnabled(has);
}
