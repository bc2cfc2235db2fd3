#include "shopinfo/Uentet.h"

#include "shell/ErrorReport.h"
#include "base/Log.h"
#include "shell/Fonts.h"
#include "data/DatabaseThread.h"
#include "data/FieldLists.h"
#include "data/Table.h"
#include "data/Firebird.h"
#include "base/Metrics.h"
#include "shopinfo/PictureBox.h"
#include "shopinfo/PictureNormalisation.h"
#include "shell/ScanBurst.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include <cmath>
#include <utility>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include "shopinfo/EditorLayout.h"

#include <QStyle>

TFentet *Fentet = nullptr;

namespace {

const QString EditorStyle = QStringLiteral(
    "QLineEdit:focus, QPlainTextEdit:focus { border: 1px solid #82B900; background: #DBFF88; }");

// Turns the boxes' line breaks into the stored form. The text must have bare line feeds: a CR LF
// already in it would become CR CR LF. Each break adds a character, so "a", a break and "b" are 3
// characters shown and 4 stored.
QString storedText(const QString &shown)
{
    QString text = shown;
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return text;
}

QString shownText(const QString &stored)
{
    QString text = stored;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

Value textValue(const QString &text)
{
    return text.isEmpty() ? Value() : Value(text);
}

} // namespace

TFentet::TFentet(UniConnection &connection, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Fentet"));
    ENTET = new Table(QStringLiteral("ENTET"), QStringLiteral("ENTET"), connection, fieldlists::entet, this);
    createControls();
    // Connected after createControls because showRecord writes to the boxes without testing that
    // they exist. The event filter goes in last for the same reason: it uses m_idle.
    connect(ENTET, &DataSet::dataChanged, this, &TFentet::showRecord);
    m_clock.start();
    m_idle = new QTimer(this);
    m_idle->setSingleShot(true);
    m_idle->setInterval(DefaultIdleCloseMilliseconds);
    connect(m_idle, &QTimer::timeout, this, [this] { giveBack("left alone"); });
    // Every key and click of the session counts, in the editor and in the boxes it opens.
    qApp->installEventFilter(this);
}

TFentet::~TFentet()
{
    qApp->removeEventFilter(this);
    ENTET->close();
}

void TFentet::setIdleCloseMilliseconds(int milliseconds)
{
    m_idle->setInterval(milliseconds);
    if (m_idle->isActive())
        m_idle->start();
}

// Watches the events of the whole application and lets them pass, except the Enter that ends a
// scan. A run of characters is collected in m_run with the times of its first and last key, so
// that Enter can judge its length and speed.
bool TFentet::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        m_idle->start();
        return false;
    case QEvent::KeyPress:
        break;
    default:
        return false;
    }
    // A key reaches the window first, then its focus widget: each key counts once.
    if (!watched->isWidgetType() || !isVisible())
        return false;
    m_idle->start();
    const auto *key = static_cast<QKeyEvent *>(event);
    const qint64 now = m_clock.elapsed();
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter) {
        // The run's duration goes from its first to its last character, and Enter has to follow
        // within 100 ms. Thirteen characters from 0 to 120 ms with Enter at 130 ms give
        // looksScanned 13 and 120; with Enter at 300 ms the gap is 180 ms and the text counts as
        // typed.
        const bool scanned = ScanBurst::looksScanned(m_run.size(), m_runLast - m_runStart) && now - m_runLast <= 100;
        const QString run = std::exchange(m_run, QString());
        if (scanned) {
            m_scannedCode = run;
            giveBack("a barcode was scanned into it");
            return true; // the Enter saves nothing
        }
        return false;
    }
    if (key->text().isEmpty() || !key->text().front().isPrint())
        return false;
    if (watched != QApplication::focusWidget())
        return false; // the same key on its way through the window
    // A pause longer than ScannerKeyMilliseconds starts a new run, so text typed by hand earlier
    // is not counted into a scan.
    if (m_run.isEmpty() || now - m_runLast > ScanBurst::ScannerKeyMilliseconds) {
        m_run.clear();
        m_runStart = now;
    }
    m_run += key->text();
    m_runLast = now;
    return false;
}

void TFentet::giveBack(const char *why)
{
    if (!isVisible())
        return;
    qCInfo(lcEditor) << "closed without saving:" << why;
    m_gaveBack = true;
    ENTET->cancel();
    reject();
}

void TFentet::createControls()
{
    m_settle = new QTimer(this);
    m_settle->setInterval(3000);
    connect(m_settle, &QTimer::timeout, this, &TFentet::settleUnknownSave);
    setWindowTitle(QStringLiteral(u"معلومات المحل"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // The controls lie on a page of the design's size; on a screen smaller than the window the
    // page scrolls, so that every box and the save button stay within reach. The page reads
    // from the right: on a narrow screen it opens on its right side and scrolls from there.
    m_page = new QWidget;
    m_page->setObjectName(QStringLiteral("page"));
    m_page->setAutoFillBackground(true);
    m_page->setPalette(pal);
    m_page->setLayoutDirection(Qt::LeftToRight);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setBackgroundRole(QPalette::Window);
    m_scroll->setLayoutDirection(Qt::RightToLeft);
    m_scroll->setWidget(m_page);
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(m_scroll);

    auto label = [this](const QString &name, const QString &text) {
        auto *l = new QLabel(text, m_page);
        l->setObjectName(name);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setStyleSheet(QStringLiteral("color: #800000; background: #C9D7DE;"));
        return l;
    };
    auto line = [this](const QString &name) {
        auto *e = new QLineEdit(m_page);
        e->setObjectName(name);
        e->setStyleSheet(EditorStyle);
        return e;
    };
    auto box = [this](const QString &name, PictureBox::Fit fit) {
        auto *b = new PictureBox(fit, m_page);
        b->setObjectName(name);
        return b;
    };

    Label4 = label(QStringLiteral("Label4"), QStringLiteral(u"اسم المحل"));
    cxDBTextEdit1 = line(QStringLiteral("cxDBTextEdit1"));
    Label5 = label(QStringLiteral("Label5"), QStringLiteral(u"معلومات اضافية"));
    cxDBTextEdit2 = new QPlainTextEdit(m_page);
    cxDBTextEdit2->setObjectName(QStringLiteral("cxDBTextEdit2"));
    cxDBTextEdit2->setStyleSheet(EditorStyle);
    cxDBTextEdit2->setTabChangesFocus(true);
    Label6 = label(QStringLiteral("Label6"), QStringLiteral(u"العنوان"));
    cxDBTextEdit4 = line(QStringLiteral("cxDBTextEdit4"));
    Label7 = label(QStringLiteral("Label7"), QStringLiteral(u"الموبايل"));
    cxDBTextEdit6 = line(QStringLiteral("cxDBTextEdit6"));
    Label3 = label(QStringLiteral("Label3"), QStringLiteral(u"الصورة العلوية"));
    cxDBImage1 = box(QStringLiteral("cxDBImage1"), PictureBox::Fit::Stretch);
    Label8 = label(QStringLiteral("Label8"), QStringLiteral(u"شعار المحل"));
    Label10 = label(QStringLiteral("Label10"), QStringLiteral(u"الصورة السفلية"));
    cxDBImage3 = box(QStringLiteral("cxDBImage3"), PictureBox::Fit::OwnSize);
    cxDBImage2 = box(QStringLiteral("cxDBImage2"), PictureBox::Fit::OwnSize);
    cxButton1 = new QPushButton(QStringLiteral(u"حفظ التعديلات"), m_page);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    cxButton1->setCursor(Qt::PointingHandCursor);
    cxButton1->setAutoDefault(false);
    cxButton1->setStyleSheet(QStringLiteral("QPushButton { background: #BCFF62; border: 1px solid #7FAF3A; }"
                                            "QPushButton:pressed { background: #A6E84E; }"));
    layOut();

    setTabOrder(cxDBTextEdit1, cxDBTextEdit2);
    setTabOrder(cxDBTextEdit2, cxDBTextEdit4);
    setTabOrder(cxDBTextEdit4, cxDBTextEdit6);
    setTabOrder(cxDBTextEdit6, cxDBImage1);
    setTabOrder(cxDBImage1, cxButton1);
    setTabOrder(cxButton1, cxDBImage3);
    setTabOrder(cxDBImage3, cxDBImage2);

    // The name, address and phone are typed in capitals; the memo keeps case and lines.
    for (auto [edit, column] : {std::pair{cxDBTextEdit1, "NOM_SUPERET"}, std::pair{cxDBTextEdit4, "ADRESSE"},
                                std::pair{cxDBTextEdit6, "TELE"}}) {
        edit->setMaxLength(column == std::string_view("TELE") ? 100 : 200);
        connect(edit, &QLineEdit::textEdited, this, [this, edit = edit, column = column](const QString &typed) {
            const QString upper = typed.toUpper();
            if (upper != typed) {
                const int at = edit->cursorPosition();
                edit->setText(upper);
                edit->setCursorPosition(at);
            }
            errorreport::guarded([&] { textEditedByUser(column, upper); });
        });
    }
    connect(cxDBTextEdit2, &QPlainTextEdit::textChanged, this, [this] {
        if (m_showingRecord)
            return;
        QString text = storedText(cxDBTextEdit2->toPlainText());
        const int limit = ENTET->isActive() ? ENTET->boundSize(ENTET->indexOf(QStringLiteral("TITEL"))) : 200;
        if (text.size() > limit) {
            text.truncate(limit);
            QTextCursor cursor = cxDBTextEdit2->textCursor();
            m_showingRecord = true;
            cxDBTextEdit2->setPlainText(shownText(text));
            m_showingRecord = false;
            cursor.movePosition(QTextCursor::End);
            cxDBTextEdit2->setTextCursor(cursor);
        }
        errorreport::guarded([&] { textEditedByUser("TITEL", text); });
    });

    m_pictures = {{{cxDBImage1, "IMAGE_HAUT", editordesign::cxDBImage1Picture, &TFentet::cxDBImage1PropertiesEditValueChanged},
                   {cxDBImage2, "LOGE", editordesign::cxDBImage2Picture, &TFentet::cxDBImage2PropertiesEditValueChanged},
                   {cxDBImage3, "IMAHE_BASE", editordesign::cxDBImage3Picture, &TFentet::cxDBImage3PropertiesEditValueChanged}}};
    for (PictureColumn &p : m_pictures) {
        ENTET->wantContent(QLatin1String(p.column));
        connectPictureHandler(p, true);
        connect(p.box, &PictureBox::userChanged, this,
                [this, &p] { errorreport::guarded([&] { pictureChangedByUser(p); }); });
    }
    connect(cxButton1, &QPushButton::clicked, this, [this] { errorreport::guarded([this] { cxButton1Click(); }); });
}

void TFentet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_idle->start();
    // The available area may be learnt, or change, while the window is open (a window manager
    // that sets its work area after the kiosk started, a taskbar that moves): placed again then.
    disconnect(m_screenWatch);
    if (QScreen *onScreen = parentWidget() ? parentWidget()->screen() : screen())
        m_screenWatch = connect(onScreen, &QScreen::availableGeometryChanged, this, [this] {
            if (isVisible())
                placeOnScreen();
        });
    placeOnScreen();
    errorreport::guarded([this] { FormShow(); });
}

void TFentet::layOut()
{
    using namespace editordesign;
    setFont(fonts::designFont(WindowFont));
    m_page->setFixedSize(Page);
    for (auto [label, at] : {std::pair{Label4, Label4Rect}, std::pair{Label5, Label5Rect}, std::pair{Label6, Label6Rect},
                             std::pair{Label7, Label7Rect}, std::pair{Label3, Label3Rect}, std::pair{Label8, Label8Rect},
                             std::pair{Label10, Label10Rect}}) {
        label->setFont(fonts::designFont(LabelFont));
        label->setGeometry(at);
    }
    for (auto [edit, at] : {std::pair{cxDBTextEdit1, cxDBTextEdit1Line}, std::pair{cxDBTextEdit4, cxDBTextEdit4Line},
                            std::pair{cxDBTextEdit6, cxDBTextEdit6Line}}) {
        edit->setFont(fonts::designFont(EditorFont));
        edit->setGeometry(at.at.x(), at.at.y(), at.width, edit->sizeHint().height());
    }
    cxDBTextEdit2->setFont(fonts::designFont(EditorFont));
    cxDBTextEdit2->setGeometry(cxDBTextEdit2Rect);
    const auto border = [](Border b) { return b == Border::Single ? PictureBox::Border::Single : PictureBox::Border::Default; };
    cxDBImage1->setGeometry(cxDBImage1Rect);
    cxDBImage1->setBorder(border(cxDBImage1Border));
    cxDBImage1->setZoomTrackBar(cxDBImage1MaxZoom, false);
    cxDBImage3->setGeometry(cxDBImage3Rect);
    cxDBImage3->setBorder(border(cxDBImage3Border));
    cxDBImage3->setZoomTrackBar(cxDBImage3MaxZoom, cxDBImage3Hints);
    cxDBImage2->setGeometry(cxDBImage2Rect);
    cxDBImage2->setBorder(border(cxDBImage2Border));
    cxButton1->setFont(fonts::designFont(ButtonFont));
    cxButton1->setGeometry(cxButton1Rect);
    resize(Page);
}

namespace {

// A window's frame as the toolkit knows it; none while it does not know it yet (Qt 5 may tell
// a frame smaller than the window while the window manager frames it).
QMargins knownFrame(const QWidget &w)
{
    const QRect inner = w.geometry();
    const QRect outer = w.frameGeometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    const bool framed = frame.top() > 0 && frame.left() >= 0 && frame.right() >= 0 && frame.bottom() >= 0;
    return framed ? frame : QMargins();
}

} // namespace

QMargins TFentet::frameMargins() const
{
    return knownFrame(*this);
}

void TFentet::placeOnScreen()
{
    // Over the kiosk's middle, whole on the screen it opens on, its frame included. Until the
    // window manager has framed the window its frame is taken to be the kiosk's, or an
    // ordinary one; once the real frame is known the window is placed again.
    const QScreen *onScreen = parentWidget() ? parentWidget()->screen() : screen();
    if (!onScreen)
        return;
    const QPoint centre = parentWidget() ? parentWidget()->geometry().center() : onScreen->availableGeometry().center();
    QMargins frame = frameMargins();
    if (frame.isNull()) {
        const QWidget *kiosk = parentWidget() ? parentWidget()->window() : nullptr;
        const QMargins kioskFrame = kiosk && kiosk->isVisible() ? knownFrame(*kiosk) : QMargins();
        frame = editorlayout::expectedFrame(kioskFrame);
    }
    m_placedFrame = frame;
    const int bar = m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
    // A pixel kept free all round for the frame's own border line, which an X window manager
    // draws outside the margins it tells; at a fractional scaling the frame's and the area's
    // edges, rounded to whole pixels here, may each lie a pixel off: one more at the right and
    // the bottom.
    const qreal ratio = onScreen->devicePixelRatio();
    const int slack = ratio == std::floor(ratio) ? 0 : 1;
    const QRect available = onScreen->availableGeometry().adjusted(1, 1, -1 - slack, -1 - slack);
    const editorlayout::Placement placed = editorlayout::place(editordesign::Page, centre, available, frame, bar);
    m_scroll->setHorizontalScrollBarPolicy(placed.horizontalBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(placed.verticalBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setFixedSize(placed.client.size());
    move(placed.client.topLeft() - QPoint(frame.left(), frame.top()));
}

bool TFentet::event(QEvent *event)
{
    const bool handled = QDialog::event(event);
    // The window manager has framed the window: placed again for the frame it really has.
    // (A few times at most: Qt 5 may learn the frame in steps.)
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible() && m_framePlacings < 3) {
        const QMargins frame = frameMargins();
        if (!frame.isNull() && frame != m_placedFrame) {
            ++m_framePlacings;
            placeOnScreen();
        }
    }
    return handled;
}

void TFentet::keyPressEvent(QKeyEvent *event)
{
    // QDialog would close on a plain Escape and leave the begun edit without ENTET->cancel(), so
    // the key is swallowed here.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFentet::FormShow()
{
    ENTET->close();
    ENTET->open();
}

void TFentet::cxButton1Click()
{
    if (!ENTET->isActive())
        readRecordKeepingWhatWasTyped();
    ENTET->edit();
    ENTET->setFieldValue(ENTET->indexOf(QStringLiteral("CLE_ENTET")), qint32(1));
    // Only marked pictures are written. An unmarked box also holds re-encoded bytes, because
    // normalise runs on stored values as well, and writing those would change a column the user
    // never touched.
    for (PictureColumn &p : m_pictures) {
        if (p.markedByUser)
            ENTET->setFieldValue(ENTET->indexOf(QLatin1String(p.column)),
                                 p.box->isEmpty() ? Value() : Value(p.box->bytes()));
    }
    try {
        // The handlers are tried from the top, so Error stands last: placed earlier it would also
        // take any of the others derived from it and count them as refused. Each rethrows, which
        // leaves the marks up for the next try.
        ENTET->post();
    } catch (const Table::SaveOutcomeUnknown &) {
        // The save may or may not have gone through, so the picture marks stay up and the timer
        // asks again until it is known.
        metrics::editorSaved(metrics::SaveResult::Unknown);
        m_settle->start();
        throw;
    } catch (const fb::DbError &) {
        metrics::editorSaved(metrics::SaveResult::Failed);
        throw;
    } catch (const NoAnswer &) {
        metrics::editorSaved(metrics::SaveResult::Failed);
        throw;
    } catch (const Error &) {
        // Another program changed the record, or is changing it: nothing was saved.
        metrics::editorSaved(metrics::SaveResult::Refused);
        throw;
    }
    metrics::editorSaved(metrics::SaveResult::Saved);
    for (PictureColumn &p : m_pictures)
        p.markedByUser = false;
    qCInfo(lcEditor) << "shop header saved";
}

void TFentet::settleUnknownSave()
{
    if (databasecall::inProgress())
        return; // at the next turn
    try {
        // Only Saved lowers the picture marks; after the other two answers they stay, so the next
        // save writes those pictures again. Any of the answers stops the timer, while an exception
        // skips the stop and leaves it running.
        switch (ENTET->settleUnknownSave()) {
        case Table::Settled::Saved:
            for (PictureColumn &p : m_pictures)
                p.markedByUser = false;
            qCInfo(lcEditor) << "shop header saved after all: the save that got no answer went through";
            break;
        case Table::Settled::NotSaved:
            qCInfo(lcEditor) << "the save that got no answer did not go through: what was typed stays to be saved";
            break;
        case Table::Settled::ChangedElsewhere:
            qCWarning(lcEditor) << "after a save that got no answer, another program had changed the shop header";
            break;
        }
        m_settle->stop();
    } catch (const std::exception &) {
        // Still no answer: tried again at the next turn.
    }
}

void TFentet::readRecordKeepingWhatWasTyped()
{
    // The record could not be read when the editor opened (the database was out of reach): it is
    // read now, and what the boxes show, which is what the user typed, becomes the change.
    const std::map<QString, QString> typed = m_typedUnread;
    // The typed texts are forgotten only after open() has succeeded, so a read that fails keeps
    // them for the next try.
    ENTET->open();
    m_typedUnread.clear();
    editRecord([&] {
        for (const auto &[column, text] : typed)
            ENTET->setFieldValue(ENTET->indexOf(column), textValue(text));
    });
    // editRecord kept the boxes from being refreshed, so they are filled here: a typed phone
    // number is shown together with the stored name and address.
    showRecord();
}

void TFentet::cxDBImage1PropertiesEditValueChanged()
{
    normalise(m_pictures[0]);
}

void TFentet::cxDBImage2PropertiesEditValueChanged()
{
    normalise(m_pictures[1]);
}

void TFentet::cxDBImage3PropertiesEditValueChanged()
{
    normalise(m_pictures[2]);
}

void TFentet::connectPictureHandler(PictureColumn &picture, bool on)
{
    // Only the normalising connection is switched; userChanged stays connected. Calls must
    // alternate, as a second connection would run the handler twice.
    if (on)
        connect(picture.box, &PictureBox::editValueChanged, this,
                [this, &picture] { errorreport::guarded([&] { (this->*picture.handler)(); }); });
    else
        disconnect(picture.box, &PictureBox::editValueChanged, this, nullptr);
}

void TFentet::normalise(PictureColumn &picture)
{
    // An empty box stays empty; picture::normalise would turn it into a white picture.
    if (picture.box->isEmpty())
        return;
    // Off the box's notification while its picture is replaced, back on whatever happens.
    connectPictureHandler(picture, false);
    struct Reconnect
    {
        TFentet *self;
        PictureColumn &p;
        ~Reconnect() { self->connectPictureHandler(p, true); }
    } reconnect{this, picture};
    // A picture of 1360 by 258 becomes 680 by 129 for the first box. setPicture raises
    // editValueChanged, which would lead straight back here if the handler were still connected.
    const QImage normalised = picture::normalise(picture.box->image(), picture.size);
    picture.box->setPicture(normalised, picture::encodePng(normalised));
}

void TFentet::showRecord()
{
    if (m_showingRecord)
        return;
    m_showingRecord = true;
    auto text = [this](const char *column) {
        return ENTET->hasCurrentRow() ? ENTET->fieldByName(QLatin1String(column)).asString() : QString();
    };
    cxDBTextEdit1->setText(text("NOM_SUPERET"));
    cxDBTextEdit2->setPlainText(shownText(text("TITEL")));
    cxDBTextEdit4->setText(text("ADRESSE"));
    cxDBTextEdit6->setText(text("TELE"));
    if (ENTET->isActive()) {
        cxDBTextEdit1->setMaxLength(ENTET->boundSize(ENTET->indexOf(QStringLiteral("NOM_SUPERET"))));
        cxDBTextEdit4->setMaxLength(ENTET->boundSize(ENTET->indexOf(QStringLiteral("ADRESSE"))));
    }
    for (PictureColumn &p : m_pictures) {
        if (p.markedByUser)
            continue; // the user's picture stays until it is saved or dropped
        const QByteArray stored = ENTET->hasCurrentRow() ? ENTET->fieldByName(QLatin1String(p.column)).asBytes() : QByteArray();
        // loadStored raises editValueChanged, so a stored picture is normalised for display
        // without being marked. When the column holds the very bytes of the box, nothing is
        // loaded.
        p.box->loadStored(stored);
    }
    m_showingRecord = false;
}

void TFentet::beginEditing()
{
    if (ENTET->state() == Table::State::Browse)
        ENTET->edit();
}

void TFentet::editRecord(const std::function<void()> &change)
{
    // The editors already show what the user did: the record's changes are not shown back.
    m_showingRecord = true;
    // The flag drops even when the change throws; left up, it would block showRecord and make
    // textEditedByUser ignore further typing. Calls must not be nested, as the inner one would
    // drop the flag for the outer.
    struct Done
    {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_showingRecord};
    beginEditing();
    change();
}

void TFentet::textEditedByUser(const char *column, const QString &text)
{
    if (m_showingRecord)
        return;
    if (!ENTET->isActive()) {
        m_typedUnread[QLatin1String(column)] = text; // written once the record can be read
        return;
    }
    editRecord([&] { ENTET->setFieldValue(ENTET->indexOf(QLatin1String(column)), textValue(text)); });
}

void TFentet::pictureChangedByUser(PictureColumn &picture)
{
    if (!ENTET->isActive()) {
        picture.markedByUser = true; // written once the record can be read
        return;
    }
    // No bytes are taken here, because userChanged comes before the box holds the new picture;
    // cxButton1Click reads them once they are normalised.
    editRecord([&] { picture.markedByUser = true; });
}
