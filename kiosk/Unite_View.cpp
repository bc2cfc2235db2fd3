#include "kiosk/Unite_View.h"

#include "base/Error.h"
#include "base/Log.h"
#include "base/Settings.h"
#include "shell/ErrorReport.h"
#include "shell/IdlePointer.h"
#include "shell/InputHold.h"
#include "shell/QuitRequest.h"
#include "shell/SingleInstance.h"
#include "shell/SplashScreen.h"
#include "shell/platform/Platform.h"
#include "shell/Fonts.h"
#include "data/ChTxt.h"
#include "data/ConnectionSetup.h"
#include "data/DataSet.h"
#include "data/DatabaseThread.h"
#include "data/FailureHints.h"
#include "data/FieldLists.h"
#include "data/Table.h"
#include "data/UniConnection.h"
#include "kiosk/BarcodeLookup.h"
#include "kiosk/EditorPinDialog.h"
#include "kiosk/ScanWatch.h"
#include "base/UnknownCodes.h"
#include "kiosk/IdlePrompt.h"
#include "kiosk/KioskControls.h"
#include "shopinfo/PictureNormalisation.h"
#include "shopinfo/Uentet.h"

#include <QApplication>
#include <QScreen>
#include <QDir>
#include <QFile>
#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

TF_View *F_View = nullptr;

namespace {

// While the window's thread waits for the database, the window keeps painting and ticking and
// the customer's keys wait for the answer.
struct HeldInput : databasecall::WaitScope
{
    InputHold hold;
};

const QColor DarkBlue(0x27, 0x23, 0x6D);

QLabel *makePicture(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

// A picture that takes no input, drawn in its own colours (a disabled label would grey it).
void makeInert(QWidget *widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setFocusPolicy(Qt::NoFocus);
}

// Empties a line edit without an undo step: clear() records one, and a kiosk empties its field
// at every tick for months.
void emptyField(QLineEdit *field)
{
    field->setText(QString());
}

} // namespace

TF_View::TF_View(const KioskIntervals &intervals, QWidget *parent)
    : QWidget(parent), m_intervals(intervals), m_scanBurst(intervals.scanQuiet), m_freshResult(intervals.resultAtLeast),
      m_now()
{
    setClock(nullptr);
    setObjectName(QStringLiteral("F_View"));
    readScaleLabels();
    databasecall::setWaitScopeFactory([] { return std::make_unique<HeldInput>(); });
    createControls();
    auto *setUpKeys = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+S")), this);
    connect(setUpKeys, &QShortcut::activated, this, [this] { errorreport::guarded([this] { openSetUp(); }); });
    // A scan that a box took before anything had the focus is the barcode field's.
    inputqueue::setHome(cxTextEdit1);
    OneInstance1->loaded();
    try {
        FormCreate();
    } catch (const std::exception &e) {
        // The set-up stops at the first failure: the line it had come to.
        const int line = UniConnection1->database().isEmpty() ? 0 : UniConnection1->connected() ? 2 : 1;
        noteStartupFailure(e, line);
    }
}

TF_View::~TF_View()
{
    // Data sets close before their connections.
    ARTICLE_SEL_COMPTOIR->close();
    Entreprise->close();
    ENTET->close();
    UniConnection1.reset();
    UniConnection2.reset();
    databasecall::setWaitScopeFactory(nullptr);
}

void TF_View::createControls()
{
    setWindowTitle(QStringLiteral("ORVANTE"));
    setLayoutDirection(Qt::LeftToRight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, DarkBlue);
    setPalette(pal);
    // A restored window never larger than the screen it opens on.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        resize(kiosklayout::restoredClient(screen->availableGeometry().size()));
    else
        resize(kioskdesign::Client);

    UniConnection1 = std::make_unique<UniConnection>(QStringLiteral("UniConnection1"));
    UniConnection2 = std::make_unique<UniConnection>(QStringLiteral("UniConnection2"));
    ARTICLE_SEL_COMPTOIR = new Query(QStringLiteral("ARTICLE_SEL_COMPTOIR"), *UniConnection1,
                                     fieldlists::articleSelComptoir, this);
    Entreprise = new Query(QStringLiteral("Entreprise"), *UniConnection1, fieldlists::entreprise, this);
    Entreprise->setSQL(fieldlists::EntrepriseStatement);
    ENTET = new Table(QStringLiteral("ENTET"), QStringLiteral("ENTET"), *UniConnection2, fieldlists::entet, this);
    // The banner boxes show these two pictures; the logo and the company's LOGO are never read,
    // nor the lot's PHOTO and FULL_DESIGNATION, which nothing shows.
    ENTET->wantContent(QStringLiteral("IMAGE_HAUT"));
    ENTET->wantContent(QStringLiteral("IMAHE_BASE"));

    // Result panel, created first so that the strips and the idle panel lie above it.
    Panel3 = makePanel(this, QStringLiteral("Panel3"), DarkBlue);
    auto *resultColumn = new QVBoxLayout(Panel3);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    resultColumn->setSpacing(0);

    Panel4 = makePanel(Panel3, QStringLiteral("Panel4"), DarkBlue);
    Shape1 = new RoundRectShape(DarkBlue, QColor(0x40, 0x40, 0x40), Panel4);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Label7 = new QLabel(QStringLiteral(".DA"), Panel4);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->setStyleSheet(QStringLiteral("color: #27236D; background: transparent;"));
    Label7->setEnabled(false);
    cxCurrencyEdit1 = new CurrencyEdit(Panel4);
    cxCurrencyEdit1->setObjectName(QStringLiteral("cxCurrencyEdit1"));
    cxCurrencyEdit1->setFrame(false);
    cxCurrencyEdit1->setAlignment(Qt::AlignCenter);
    cxCurrencyEdit1->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: #27236D; color: #FFFF00; }"));
    // A scan that reaches the price box goes to the barcode field and is looked up as usual.
    cxCurrencyEdit1->onTyping = [this](QKeyEvent *event) {
        cxTextEdit1->setFocus();
        QCoreApplication::sendEvent(cxTextEdit1, event);
    };
    Shape1->lower();
    resultColumn->addWidget(Panel4);

    Label6 = new QLabel(lookup::NotRegistered, Panel3);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setAlignment(Qt::AlignCenter);
    Label6->setStyleSheet(QStringLiteral("color: #FF8080; background: transparent;"));
    Label6->hide();
    resultColumn->addWidget(Label6);

    DBEdit1 = new FittingLineEdit(Panel3);
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setFrame(false);
    DBEdit1->setAlignment(Qt::AlignCenter);
    DBEdit1->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: #27236D; color: #FFFFFF; }"));
    DBEdit1->setEnabled(false);
    resultColumn->addWidget(DBEdit1);
    weighedLine = new FittingLineEdit(Panel3);
    weighedLine->setObjectName(QStringLiteral("weighedLine"));
    weighedLine->setFrame(false);
    weighedLine->setAlignment(Qt::AlignCenter);
    weighedLine->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: #27236D; color: #FFFFFF; }"));
    weighedLine->setEnabled(false);
    weighedLine->hide();
    resultColumn->addWidget(weighedLine);
    resultColumn->addStretch();
    connect(ARTICLE_SEL_COMPTOIR, &DataSet::dataChanged, this, &TF_View::showDesignation);

    // Header strip.
    Panel1 = makePanel(this, QStringLiteral("Panel1"), Qt::white);
    cxDBImage1 = makePicture(Panel1, QStringLiteral("cxDBImage1"));
    makeInert(cxDBImage1);

    // Footer strip: animation and barcode field from the left, logo and picture from the right.
    Panel2 = makePanel(this, QStringLiteral("Panel2"), Qt::white);
    auto *footer = new QHBoxLayout(Panel2);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(0);
    cxImage1 = makePicture(Panel2, QStringLiteral("cxImage1"));
    cxImage1->installEventFilter(this);
    Panel6 = makePanel(Panel2, QStringLiteral("Panel6"), Qt::white);
    cxTextEdit1 = new BarcodeEdit(Panel6);
    cxTextEdit1->setObjectName(QStringLiteral("cxTextEdit1"));
    cxTextEdit1->setFrame(false);
    cxTextEdit1->setAlignment(Qt::AlignCenter);
    cxTextEdit1->setHint(QStringLiteral("Saisir le code à barre"));
    // White text, light grey while focused; the hint in the system's placeholder grey. The text
    // colours come from the palette: a style-sheet colour would paint the hint white on white too.
    cxTextEdit1->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: white; }"
                                              "QLineEdit:focus { color: #C0C0C0; }"));
    QPalette fieldColours = cxTextEdit1->palette();
    fieldColours.setColor(QPalette::Text, Qt::white);
    fieldColours.setColor(QPalette::PlaceholderText, QApplication::palette().color(QPalette::PlaceholderText));
    cxTextEdit1->setPalette(fieldColours);
    cxTextEdit1->onKeyPress = [this](QChar &key) {
        m_scanBurst.keyTyped(m_now(), key == QChar(13));
        errorreport::guarded([&] { cxTextEdit1KeyPress(cxTextEdit1, key); });
    };
    cxImage4 = new FrameAnimation(QStringLiteral(":/kiosk/scanning.gif"), Panel2);
    cxImage4->setObjectName(QStringLiteral("cxImage4"));
    makeInert(cxImage4);
    cxDBImage2 = makePicture(Panel2, QStringLiteral("cxDBImage2"));
    cxDBImage2->setScaledContents(true);
    makeInert(cxDBImage2);
    footer->addWidget(cxImage4);
    footer->addWidget(Panel6);
    footer->addStretch();
    footer->addWidget(cxDBImage2);
    footer->addWidget(cxImage1);

    // Idle panel, above everything between the strips.
    Panel5 = makePanel(this, QStringLiteral("Panel5"), Qt::white);
    Panel5->setEnabled(false);
    dxTileControl1 = new IdlePrompt(m_intervals.idleFrame, m_intervals.idleSlide, Panel5);
    connect(ENTET, &DataSet::dataChanged, this, &TF_View::cxDBImage1PropertiesEditValueChanged);

    // Only the barcode field and the price box take the focus, in that order.
    cxCurrencyEdit1->setFocusPolicy(Qt::StrongFocus);
    setTabOrder(cxTextEdit1, cxCurrencyEdit1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(m_intervals.reset);
    m_clock.start();
    connect(Timer1, &QTimer::timeout, this, [this] { errorreport::guarded([this] { Timer1Timer(); }); });
    // What the monitoring says of the servers stays true while nobody scans.
    auto *serverCheck = new QTimer(this);
    serverCheck->setInterval(m_intervals.serverCheck);
    connect(serverCheck, &QTimer::timeout, this, [this] {
        UniConnection1->checkInBackground();
        UniConnection2->checkInBackground();
    });
    serverCheck->start();

    OneInstance1 = new SingleInstanceGuard(*this);

    // When restored from maximised, the window sits centred on the desktop.
    move(desktopCentredPosition(desktopRect(), size()));
    layOut();
}

void TF_View::layOut()
{
    const kiosklayout::Layout l = kiosklayout::layoutFor(size());
    const bool rescaled = l.scale != m_layout.scale || devicePixelRatioF() != m_layoutRatio;
    m_layout = l;
    if (rescaled)
        applyScale();
    // The room under the designation moves with the window's height, at one scale too.
    DBEdit1->setFixedHeight(weighedLine->isHidden() ? l.designationHeight : l.weighedDesignationHeight);
    Panel1->setGeometry(l.header);
    Panel2->setGeometry(l.footer);
    Panel5->setGeometry(l.idle);
    dxTileControl1->setGeometry(Panel5->rect());
    dxTileControl1->setScale(l.tileScale);
    cxDBImage1->setGeometry(Panel1->rect());
    Panel3->setGeometry(l.result);
}

void TF_View::applyScale()
{
    const kiosklayout::Layout &l = m_layout;
    m_layoutRatio = devicePixelRatioF();
    qCInfo(lcKiosk).noquote() << QStringLiteral("laid out for a client area of %1 x %2 at a pixel ratio of %3: the design at %4 %")
                                     .arg(width()).arg(height()).arg(m_layoutRatio).arg(qRound(l.scale * 100));
    Panel4->setFixedHeight(l.priceRowHeight);
    setFont(fonts::designFont(l.windowFont));
    Shape1->setGeometry(l.frame);
    Shape1->setPenWidth(l.framePen);
    Label7->setGeometry(l.suffix);
    Label7->setFont(fonts::designFont(l.suffixFont));
    cxCurrencyEdit1->setGeometry(l.priceBox);
    cxCurrencyEdit1->setDesignFont(fonts::designFont(l.priceFont), l.smallestPriceFont);
    Label6->setFixedHeight(l.notRegisteredHeight);
    Label6->setFont(fonts::designFont(l.notRegisteredFont));
    DBEdit1->setDesignFont(fonts::designFont(l.designationFont), l.smallestDesignationFont);
    weighedLine->setFixedHeight(l.weighedLineHeight);
    weighedLine->setDesignFont(fonts::designFont(l.weighedLineFont), l.smallestWeighedLineFont);
    cxImage4->setFixedWidth(l.animationWidth);
    Panel6->setFixedWidth(l.barcodePanelWidth);
    cxDBImage2->setFixedWidth(l.footerPictureWidth);
    cxImage1->setFixedWidth(l.buttonWidth);
    cxTextEdit1->setDesignFont(fonts::designFont(l.barcodeFont), l.smallestBarcodeFont);
    cxTextEdit1->setGeometry(l.barcodeFieldAt.x(), l.barcodeFieldAt.y(), l.barcodeFieldWidth, cxTextEdit1->designHeight());
    showButtonPicture();
    if (ENTET->isActive())
        cxDBImage1PropertiesEditValueChanged();
}

void TF_View::showButtonPicture()
{
    // At its own size, or shrunk in proportion when larger than its box; drawn from the large
    // picture at any other scale or pixel ratio, so it stays sharp.
    const QSize box = m_layout.buttonBox;
    const double scale = m_layout.scale;
    const qreal ratio = devicePixelRatioF();
    QPixmap button(QStringLiteral(":/kiosk/shopinfo-button.png"));
    if (button.isNull()) {
        cxImage1->setPixmap(button);
        return;
    }
    if (scale == 1 && ratio == 1) {
        if (button.width() > box.width() || button.height() > box.height())
            button = button.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        cxImage1->setPixmap(button);
        return;
    }
    QSize shown(kiosklayout::scaled(button.width(), scale), kiosklayout::scaled(button.height(), scale));
    if (shown.width() > box.width() || shown.height() > box.height())
        shown = shown.scaled(box, Qt::KeepAspectRatio);
    const QImage large(QStringLiteral(":/kiosk/shopinfo-button-large.png"));
    const QSize pixels(int(std::lround(shown.width() * ratio)), int(std::lround(shown.height() * ratio)));
    QPixmap sharp = QPixmap::fromImage((large.isNull() ? button.toImage() : large)
                                           .scaled(pixels.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    sharp.setDevicePixelRatio(ratio);
    cxImage1->setPixmap(sharp);
}

void TF_View::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

bool TF_View::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // A move to a screen of another pixel ratio, or the ratio's change: the pictures drawn anew.
    if ((event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::Paint
         || event->type() == QEvent::Show)
        && m_layoutRatio != 0 && devicePixelRatioF() != m_layoutRatio)
        QTimer::singleShot(0, this, &TF_View::layOut);
    return handled;
}

void TF_View::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        try {
            FormShow();
        } catch (const std::exception &e) {
            // The company record opens first, on the first line, the shop header on the second.
            const int line = Entreprise->isActive() ? 2 : 1;
            noteStartupFailure(e, line);
        }
        // Once the window is on the screen.
        QTimer::singleShot(0, this, &TF_View::reportStartupFailures);
    }
}

void TF_View::readScaleLabels()
{
    scalelabels::Patterns labels = scalelabels::parse(settings::scaleLabels());
    m_scaleLabels = std::move(labels.patterns);
    // A wrong pattern is said at the start, with the others; the right ones are read all the same.
    for (const QString &problem : labels.problems) {
        qCWarning(lcKiosk).noquote() << "QUELVANE_SCALE_LABELS:" << problem << "It is not used.";
        m_startupFailures.push_back({problem, QStringLiteral("QUELVANE_SCALE_LABELS holds the patterns of the scale's"
                                                             " labels; codes of this one are not read as labels"),
                                     -1, QString()});
    }
}

void TF_View::noteStartupFailure(const std::exception &failure, int line)
{
    UniConnection *connection = line == 1 ? UniConnection1.get() : line == 2 ? UniConnection2.get() : nullptr;
    // A connection the set-up never came to fails for the reason already noted.
    if (connection && connection->database().isEmpty()
        && std::any_of(m_startupFailures.begin(), m_startupFailures.end(), [](const StartupFailure &f) { return f.line >= 0; }))
        return;
    const QString message = messageOf(failure);
    for (const StartupFailure &noted : m_startupFailures)
        if (noted.message == message)
            return; // both lines naming the same missing thing: one cause
    const QString hint = failurehint::forFailure(failure);
    m_startupFailures.push_back({message, hint, line, connection ? connection->database() : QString()});
}

void TF_View::reportStartupFailures()
{
    // A fresh install: the set-up window rather than "Cannot open file".
    if (m_openSetUp && !QFile::exists(QDir(m_startDirectory).filePath(QLatin1String(chtxt::FileName)))) {
        std::erase_if(m_startupFailures, [](const StartupFailure &failure) { return failure.line == 0; });
        QTimer::singleShot(0, this, &TF_View::openSetUpNow);
    }
    for (const StartupFailure &failure : std::exchange(m_startupFailures, {})) {
        QString text = failure.message;
        if (failure.line > 0)
            text += QStringLiteral("\n\nCh.txt line %1: %2")
                        .arg(failure.line)
                        .arg(failure.database.isEmpty() ? QStringLiteral("(none)") : failure.database);
        if (!failure.hint.isEmpty())
            text += (failure.line > 0 ? QStringLiteral("\n") : QStringLiteral("\n\n")) + QStringLiteral("Hint: ") + failure.hint;
        errorreport::report(text);
    }
}

void TF_View::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        errorreport::guarded([this] { FormActivate(); });
}

bool TF_View::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cxImage1 && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        errorreport::guarded([this] { cxImage1Click(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TF_View::FormCreate()
{
    m_startDirectory = QDir::currentPath();
    QImage logo;
    if (!logo.loadFromData(platform::logoResource(), "PNG"))
        throw Error(QStringLiteral("Resource LOGO not found"));
    splash = std::make_unique<TSplash>(logo);
    splash->Show(true);
    // The splash stays drawn by the window system while this thread decodes the footer's
    // animation, then sleeps what is left of its time.
    QElapsedTimer shown;
    shown.start();
    cxImage4->load();
    QThread::msleep(ulong(std::max<qint64>(0, m_intervals.splash - shown.elapsed())));
    splash->Close();
    logo = QImage();
    setUpConnections(*UniConnection1, *UniConnection2, m_startDirectory);
}

void TF_View::FormShow()
{
    // The display returns to idle from the first showing on, whatever failed before: a kiosk that
    // started before its database server must not keep the last screen for the rest of its run.
    // A data set that could not be opened is opened again at later ticks.
    std::exception_ptr failure;
    try {
        Entreprise->open();
        ENTET->open();
    } catch (...) {
        failure = std::current_exception();
    }
    Panel5->show();
    if (m_idlePointer)
        m_idlePointer->hide();
    Timer1->start();
    if (failure)
        std::rethrow_exception(failure);
}

void TF_View::reopenClosedDataSets()
{
    if (Entreprise->isActive() && ENTET->isActive())
        return;
    try {
        // A set-up that stopped early (Ch.txt missing, the first database down) is done again. One
        // whose first connection works is left alone: a Ch.txt without a usable second line was
        // said once, and reading it again would only detach and attach the lookups' connection.
        if (UniConnection2->database().isEmpty() && !UniConnection1->connected())
            setUpConnections(*UniConnection1, *UniConnection2, m_startDirectory);
        for (DataSet *dataSet : {static_cast<DataSet *>(Entreprise), static_cast<DataSet *>(ENTET)}) {
            if (!dataSet->isActive())
                dataSet->open();
        }
    } catch (const std::exception &) {
        // Still down: tried again at the next tick, without a message box for each try.
    }
}

void TF_View::closeEvent(QCloseEvent *event)
{
    if (m_closedOnlyOnPurpose && !quitrequest::pending() && !databasecall::interrupted()) {
        qCInfo(lcKiosk) << "a request to close the customer's screen was ignored";
        event->ignore();
        return;
    }
    // The window's close ends the program: a call waiting for a server that does not answer is
    // cut off now rather than left to hold the ending up for its whole bound, and the failure it
    // then reports opens no box.
    if (databasecall::inProgress()) {
        qCInfo(lcKiosk) << "the window was closed during a database call: the call is given up";
        quitrequest::post();
        databasecall::interruptAll();
    }
    QWidget::closeEvent(event);
}

void TF_View::FormActivate()
{
    cxTextEdit1->setFocus();
}

void TF_View::cxTextEdit1KeyPress(QObject *, QChar &key)
{
    Panel5->hide();
    Panel3->show();
    Label6->hide();
    if (key != QChar(13))
        return;
    const QString code = cxTextEdit1->text();
    if (code.isEmpty())
        return;
    // Nothing of the previous customer's item stays beside this code, however long the answer takes.
    clearResult();
    lookup::Outcome outcome;
    ScanWatch watch(code);
    try {
        outcome = lookup::lookUp(*ARTICLE_SEL_COMPTOIR, code, m_scaleLabels);
        watch.answered(outcome.found, outcome.labelKey);
    } catch (...) {
        // The next scan replaces the failed code instead of being appended to it.
        cxTextEdit1->selectAll();
        throw;
    }
    // A reset tick may have fallen while the answer was awaited.
    Panel5->hide();
    Panel3->show();
    cxCurrencyEdit1->setValue(outcome.price);
    if (outcome.weighed)
        showWeighedLine(lookup::weighedLine(*outcome.weighed));
    if (outcome.found) {
        cxTextEdit1->selectAll();
        cxTextEdit1->setFocus();
    } else {
        Label6->show();
        emptyField(cxTextEdit1);
        cxTextEdit1->setFocus();
    }
    m_freshResult.shown(m_now());
}

void TF_View::Timer1Timer()
{
    // A tick in the middle of a scanner's burst would cut the code in two, and one right after a
    // result would take it away before it is read: this one lets the screen be.
    const qint64 now = m_now();
    if (m_scanBurst.underway(now) || m_freshResult.fresh(now))
        return;
    // A tick while a lookup waits for its answer returns the display to idle and leaves the code,
    // whose result comes in its time, and the database, which is busy with it.
    if (!databasecall::inProgress()) {
        reopenClosedDataSets();
        emptyField(cxTextEdit1);
    }
    clearResult();
    Panel5->show();
    Panel3->hide();
    if (m_idlePointer)
        m_idlePointer->hide();
    // A touch on the price box must not leave the kiosk deaf to the scanner.
    if (isActiveWindow())
        cxTextEdit1->setFocus();
}

void TF_View::setClock(std::function<qint64()> now)
{
    m_now = now ? std::move(now) : std::function<qint64()>([this] { return m_clock.elapsed(); });
}

void TF_View::clearResult()
{
    m_freshResult.cleared();
    cxCurrencyEdit1->setValue(std::nullopt);
    DBEdit1->setFittedText(QString());
    showWeighedLine(QString());
}

void TF_View::showWeighedLine(const QString &text)
{
    if (text.isEmpty() && weighedLine->isHidden())
        return;
    weighedLine->setFittedText(text);
    weighedLine->setVisible(!text.isEmpty());
    DBEdit1->setFixedHeight(text.isEmpty() ? m_layout.designationHeight : m_layout.weighedDesignationHeight);
}

void TF_View::setEditorPin(const QString &pin, const QString &stateFile)
{
    m_editorPin = EditorPin(pin, stateFile);
}

void TF_View::setTechnicianPin(const QString &pin, const QString &stateFile)
{
    m_technicianPin = EditorPin(pin, stateFile);
}

void TF_View::openSetUp()
{
    if (!m_openSetUp)
        return;
    EditorPin *pin = m_technicianPin.required() ? &m_technicianPin : m_editorPin.required() ? &m_editorPin : nullptr;
    if (!pin && QFile::exists(QDir(m_startDirectory).filePath(QLatin1String(chtxt::FileName)))) {
        qCInfo(lcKiosk) << "the set-up window was asked for: no technician's or editor's code is set, and Ch.txt is"
                           " there: it opens only with quelvane --setup";
        return;
    }
    const QString prompt = pin == &m_technicianPin ? QStringLiteral(u"أدخل رمز التقني\nEntrez le code du technicien") : QString();
    if (pin && !mayOpenEditor(*pin, this, [this](const QString &scanned) { typeScan(scanned); }, prompt)) {
        cxTextEdit1->setFocus();
        return;
    }
    openSetUpNow();
}

void TF_View::openSetUpNow()
{
    if (!m_openSetUp || databasecall::inProgress())
        return;
    const QString scanned = m_openSetUp();
    cxTextEdit1->setFocus();
    if (!scanned.isEmpty())
        typeScan(scanned);
}

void TF_View::setUpAgain()
{
    ARTICLE_SEL_COMPTOIR->close();
    Entreprise->close();
    ENTET->close();
    UniConnection1->settingsChanged();
    UniConnection2->settingsChanged();
    m_startupFailures.clear();
    readScaleLabels();
    try {
        setUpConnections(*UniConnection1, *UniConnection2, m_startDirectory);
    } catch (const std::exception &e) {
        noteStartupFailure(e, UniConnection1->database().isEmpty() ? 0 : UniConnection1->connected() ? 2 : 1);
    }
    try {
        if (UniConnection1->connected())
            Entreprise->open();
        if (UniConnection2->connected())
            ENTET->open();
    } catch (const std::exception &e) {
        noteStartupFailure(e, Entreprise->isActive() ? 2 : 1);
    }
    qCInfo(lcKiosk) << "set up again from the saved set-up";
    reportStartupFailures();
}

void TF_View::setPointerHiddenWhileIdle(bool on)
{
    delete m_idlePointer;
    m_idlePointer = on ? new IdlePointer(this) : nullptr;
    if (m_idlePointer && Panel5->isVisible())
        m_idlePointer->hide();
}

bool TF_View::pointerHidden() const
{
    return m_idlePointer && m_idlePointer->hidden();
}

void TF_View::cxImage1Click()
{
    // A scan typed into the code dialog or the editor is a customer's: it is looked up as any other.
    const bool mayOpen = mayOpenEditor(m_editorPin, this, [this](const QString &scanned) { typeScan(scanned); });
    if (!mayOpen) {
        cxTextEdit1->setFocus();
        return;
    }
    // A new editor each time, freed when it closes.
    auto editor = std::make_unique<TFentet>(*UniConnection2, this);
    editor->setIdleCloseMilliseconds(m_editorIdleCloseMilliseconds);
    Fentet = editor.get();
    editor->exec();
    const QString scanned = editor->scannedCode();
    const bool closedByItsUser = !editor->gaveBack();
    Fentet = nullptr;
    editor.reset();
    cxTextEdit1->setFocus();
    // The customer's scan first. The header, which the editor may have changed, is read again
    // after it, quietly, as the ticks open a data set that is closed: its database failing is no
    // reason to lose the scan.
    if (!scanned.isEmpty())
        typeScan(scanned);
    QTimer::singleShot(0, this, [this, closedByItsUser] { rereadHeader(closedByItsUser); });
}

void TF_View::rereadHeader(bool sayFailure)
{
    // Never from within another call's wait (the scan's lookup): once that is over.
    if (databasecall::inProgress()) {
        QTimer::singleShot(100, this, [this, sayFailure] { rereadHeader(sayFailure); });
        return;
    }
    ENTET->close();
    if (sayFailure)
        errorreport::guarded([this] { ENTET->open(); });
    else
        reopenClosedDataSets();
}

void TF_View::typeScan(const QString &code)
{
    cxTextEdit1->setFocus();
    emptyField(cxTextEdit1);
    std::vector<std::unique_ptr<QKeyEvent>> keys;
    for (const QChar c : code)
        keys.push_back(std::make_unique<QKeyEvent>(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c)));
    keys.push_back(std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    inputqueue::handOnFirst(std::move(keys), cxTextEdit1);
}

void TF_View::showDesignation()
{
    DBEdit1->setFittedText(ARTICLE_SEL_COMPTOIR->hasCurrentRow()
                         ? ARTICLE_SEL_COMPTOIR->fieldByName(QStringLiteral("DESIGNATION")).asString()
                         : QString());
}

void TF_View::cxDBImage1PropertiesEditValueChanged()
{
    // Both banner boxes show the first row of ENTET, normalised for display only.
    auto show = [this](QLabel *box, const char *column) {
        const QByteArray stored = ENTET->hasCurrentRow() ? ENTET->fieldByName(QLatin1String(column)).asBytes() : QByteArray();
        const QImage picture = picture::decodeStored(stored);
        if (picture.isNull()) {
            box->setPixmap(QPixmap());
            return;
        }
        // Drawn for the screen's pixels: sharp at any scale and pixel ratio.
        const qreal ratio = devicePixelRatioF();
        const QSize pixels(int(std::lround(m_layout.banner.width() * ratio)), int(std::lround(m_layout.banner.height() * ratio)));
        QPixmap shown = QPixmap::fromImage(picture::normalise(picture, pixels));
        shown.setDevicePixelRatio(ratio);
        box->setPixmap(shown);
    };
    show(cxDBImage1, "IMAGE_HAUT");
    show(cxDBImage2, "IMAHE_BASE");
}
