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
#include <QSlider>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>

namespace picturezoom {

int fittingPercent(QSize picture, QSize box)
{
    if (picture.isEmpty() || box.isEmpty())
        return 100;
    const double fits = std::min(double(box.width()) / picture.width(), double(box.height()) / picture.height());
    return std::clamp(int(std::floor(fits * 100)), 1, 100);
}

int openingPercent(Fit fit, QSize picture, QSize box)
{
    return fit == Fit::Stretch ? fittingPercent(picture, box) : 100;
}

QRect shownRect(Fit fit, QSize picture, QSize box, int percent)
{
    if (percent == openingPercent(fit, picture, box)) {
        if (fit == Fit::Stretch)
            return QRect(QPoint(0, 0), box);
        return QRect(QPoint((box.width() - picture.width()) / 2, (box.height() - picture.height()) / 2), picture);
    }
    const QSize zoomed(std::max(1, int(std::lround(picture.width() * percent / 100.0))),
                       std::max(1, int(std::lround(picture.height() * percent / 100.0))));
    return QRect(QPoint((box.width() - zoomed.width()) / 2, (box.height() - zoomed.height()) / 2), zoomed);
}

} // namespace picturezoom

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
    if (!stored.isEmpty() && stored == m_bytes)
        return;
    m_bytes = stored;
    m_image = picture::decodeStored(stored);
    resetZoom();
    update();
    emit editValueChanged();
}

void PictureBox::setPicture(const QImage &image, const QByteArray &encoded)
{
    m_image = image;
    m_bytes = encoded;
    resetZoom();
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
    const QRect inside = rect().adjusted(1, 1, -1, -1);
    if (!m_image.isNull()) {
        p.save();
        p.setClipRect(inside);
        const QRect shown = picturezoom::shownRect(m_fit, m_image.size(), size(), m_zoom);
        // Stretched, the picture fills the box within its border.
        p.drawImage(shown == rect() ? inside : shown, m_image);
        p.restore();
    }
    if (m_border == Border::Single) {
        p.setPen(QColor(0xA0, 0xA0, 0xA0));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    } else {
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, this);
        frame.midLineWidth = 0;
        frame.state |= QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_Frame, &frame, &p, this);
    }
}

void PictureBox::setBorder(Border border)
{
    m_border = border;
    update();
}

void PictureBox::setZoomTrackBar(int maxPercent, bool hints)
{
    m_maxZoom = maxPercent;
    if (!m_zoomBar) {
        m_zoomBar = new QSlider(Qt::Horizontal, this);
        m_zoomBar->setObjectName(QStringLiteral("zoom"));
        m_zoomBar->setFocusPolicy(Qt::NoFocus);
        m_zoomBar->setLayoutDirection(Qt::LeftToRight);
        m_zoomBar->hide();
        connect(m_zoomBar, &QSlider::valueChanged, this, [this](int percent) {
            m_zoom = percent;
            if (m_zoomBar->property("hints").toBool())
                m_zoomBar->setToolTip(QStringLiteral("%1 %").arg(percent));
            update();
        });
    }
    m_zoomBar->setProperty("hints", hints);
    resetZoom();
    placeZoomBar();
}

void PictureBox::resetZoom()
{
    if (m_image.isNull()) {
        m_zoom = 0;
        if (m_zoomBar)
            m_zoomBar->hide();
        return;
    }
    m_zoom = picturezoom::openingPercent(m_fit, m_image.size(), size());
    if (!m_zoomBar)
        return;
    const QSignalBlocker quiet(m_zoomBar);
    const int fitting = picturezoom::fittingPercent(m_image.size(), size());
    m_zoomBar->setRange(std::min(fitting, m_maxZoom), std::max(std::min(fitting, m_maxZoom), m_maxZoom));
    m_zoomBar->setValue(m_zoom);
    if (m_zoomBar->property("hints").toBool())
        m_zoomBar->setToolTip(QStringLiteral("%1 %").arg(m_zoom));
}

void PictureBox::placeZoomBar()
{
    if (!m_zoomBar)
        return;
    const int height = m_zoomBar->sizeHint().height();
    m_zoomBar->setGeometry(4, this->height() - height - 3, width() - 8, height);
}

void PictureBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    resetZoom();
    placeZoomBar();
}

bool PictureBox::event(QEvent *event)
{
    // The bar over the picture while the pointer is over it, out of the way otherwise.
    if (m_zoomBar) {
        if (event->type() == QEvent::Enter && !m_image.isNull() && m_zoomBar->minimum() < m_zoomBar->maximum())
            m_zoomBar->show();
        else if (event->type() == QEvent::Leave)
            m_zoomBar->hide();
    }
    return QWidget::event(event);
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
