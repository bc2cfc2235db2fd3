/*
 * Shows the set-up's choices as a dialog of fields, with the findings of the last test below them.
 * fill() puts a Choices into the fields and choices() reads them back; testing, saving and making
 * the kiosk's login all start from what choices() returns. test() keeps its result in m_report and
 * the choices it tried in m_tested; save() tests again when the fields no longer match these, and
 * createIndexes() works from them alone. While a database call runs setBusy() holds the buttons
 * back, and a wish to close waits until the call is over. An event filter on the whole application
 * watches the keys, to restart the idle timer and to tell a scanned barcode from typing.
 */
#include "app/SetupWindow.h"

#include "app/IndexAdvice.h"
#include "base/Error.h"
#include "base/Log.h"
#include "base/Settings.h"
#include "base/platform/System.h"
#include "data/ConnectionSetup.h"
#include "data/FailureHints.h"
#include "data/KioskLogin.h"
#include "data/TextEncoding.h"
#include "data/UniConnection.h"
#include "shell/Fonts.h"
#include "shell/ScanBurst.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The window's own words: "Arabic — French", as every text of the window.
QString both(const QString &arabic, const QString &french)
{
    // The English is left empty because the window shows the other two languages only.
    return Wording{QString(), arabic, french}.bilingual();
}

// Takes the literals as they stand in the code: u"" for the Arabic, plain UTF-8 for the French.
QString both(const char16_t *arabic, const char *french)
{
    return both(QString::fromUtf16(arabic), QString::fromUtf8(french));
}

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// One finding of the findings: its Arabic right to left, then its French left to right, each a
// paragraph of its own (a finding runs over lines: the two halves of one line would wrap into
// each other); a server's own message, the same in every language, once.
QString paragraph(const Wording &text, const QString &style = QString(), const QString &mark = QString())
{
    const auto one = [&](const QString &words, const char *direction) {
        // A hint's arrow points into its line's text, whichever way it reads.
        QString leading = mark;
        // The Arabic runs the other way, so an arrow left as it was would point away from its
        // text.
        if (qstrcmp(direction, "rtl") == 0)
            leading.replace(u'→', u'←');
        // The four texts go in with one call to arg(), which fills all the places in a single
        // pass: a "%1" inside a server's message stays as it is.
        return QStringLiteral("<p dir='%1' style='margin-top:0; margin-bottom:1px;%2'>%3%4</p>")
            .arg(QLatin1String(direction), style.isEmpty() ? QString() : u' ' + style,
                 leading.isEmpty() ? QString() : leading + u' ', escaped(words));
    };
    if (!text.translated())
        return one(text.english, "ltr");
    return one(text.arabic, "rtl") + one(text.french, "ltr");
}

// A short line of the findings (the count of problems): "Arabic — French", as the window's labels.
QString line(const Wording &text, const QString &style = QString())
{
    return QStringLiteral("<p dir='rtl' style='margin-top:0; margin-bottom:1px;%1'>%2</p>")
        .arg(style.isEmpty() ? QString() : u' ' + style, escaped(text.bilingual()));
}

// The findings' colours and weights.
const QString Problem = QStringLiteral("color:#C00000;");
const QString Passed = QStringLiteral("color:#107010;");
const QString Note = QStringLiteral("color:#505050;");
const QString Overridden = QStringLiteral("color:#C06000;");
const QString Heading = QStringLiteral("font-weight:bold;");

// A question with the window's own answers (the standard buttons would be in the system's language).
QString askText(QWidget *parent, const QString &label, QLineEdit::EchoMode echo, const QString &text, bool *ok)
{
    QInputDialog dialog(parent);
    // A window of its own takes the application's font, not its parent's: the window's, for
    // words and a field as large as the window's own.
    dialog.setFont(parent->font());
    dialog.setWindowTitle(parent->windowTitle());
    dialog.setLabelText(label);
    dialog.setTextEchoMode(echo);
    dialog.setTextValue(text);
    dialog.setOkButtonText(both(u"موافق", "OK"));
    dialog.setCancelButtonText(both(u"إلغاء", "Annuler"));
    *ok = dialog.exec() == QDialog::Accepted;
    // The text comes back after a cancel too; only *ok tells the two apart, so callers look at it
    // first.
    return dialog.textValue();
}

bool sameTest(const setup::Choices &a, const setup::Choices &b)
{
    return setup::chTxtLines(a) == setup::chTxtLines(b) && a.user == b.user && a.password == b.password
        && a.codePage == b.codePage;
}

// The same rule as setup::test(), so the sample and the window's own connections use the page the
// test used.
QString codePageOf(const setup::Choices &choices)
{
    return settings::codePageName(choices.codePage.trimmed().isEmpty() ? platform::defaultCodePageName() : choices.codePage);
}

} // namespace

// Builds the fields, connects them, and only then fills them from what is saved. The clock has to
// run before the event filter is installed, as the filter reads it at each key.
SetupWindow::SetupWindow(QWidget *parent, const QString &folder) : QDialog(parent), m_folder(folder)
{
    setObjectName(QStringLiteral("SetupWindow"));
    setWindowTitle(QStringLiteral(u"Quelvane — إعداد / Configuration"));
    setModal(true);
    QFont font = fonts::designFont(QStringLiteral("Calibri"), 15, false);
#if defined(Q_OS_WIN) && QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 5 on Windows takes the Naskh face's line from its Windows ascent and descent, four times
    // its size: every label, field and button with Arabic in it as tall, the rows far apart. The
    // window's Arabic in DejaVu Sans, whose line is its size there too.
    font.setFamilies({font.families().front(), QStringLiteral("DejaVu Sans")});
#endif
    setFont(font);
    m_clock.start();

    // Has no parent yet; the scroll area below takes ownership of it in setWidget().
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    // The helpers below share this count by reference. label() stays on its row so that a field
    // can go beside it, and the last widget of a row moves the count on.
    int row = 0;
    auto label = [&](const QString &text) {
        auto *l = new QLabel(text, page);
        grid->addWidget(l, row, 0);
        return l;
    };
    auto heading = [&](const QString &text) {
        auto *l = new QLabel(QStringLiteral("<b>%1</b>").arg(escaped(text)), page);
        grid->addWidget(l, row++, 0, 1, 4);
    };
    // Creates one line's three fields and hands them back through the member pointers. The name
    // makes the object names: "line1" gives "line1Host", "line1Port" and "line1Database".
    auto lineFields = [&](QLineEdit *&host, QSpinBox *&port, QLineEdit *&database, const QString &name) {
        label(both(u"الخادم", "Serveur"));
        host = new QLineEdit(page);
        host->setObjectName(name + QStringLiteral("Host"));
        host->setPlaceholderText(QStringLiteral("caisse-pc / 192.168.1.10"));
        grid->addWidget(host, row, 1);
        grid->addWidget(new QLabel(both(u"المنفذ", "Port"), page), row, 2);
        port = new QSpinBox(page);
        port->setObjectName(name + QStringLiteral("Port"));
        port->setRange(0, 65535);
        // The lowest value, 0, is shown as this text: the field reads 3050 while its value stays
        // 0, and connectionString() then writes no port.
        port->setSpecialValueText(QStringLiteral("3050"));
        grid->addWidget(port, row++, 3);
        label(both(u"قاعدة البيانات", "Base de données"));
        database = new QLineEdit(page);
        database->setObjectName(name + QStringLiteral("Database"));
        database->setPlaceholderText(QStringLiteral("C:\\Caisse\\SHOP.FDB"));
        grid->addWidget(database, row++, 1, 1, 3);
    };
    heading(both(u"السطر 1: الأسعار", "Ligne 1 : les prix"));
    lineFields(host1, port1, database1, QStringLiteral("line1"));
    heading(both(u"السطر 2: معلومات المحل", "Ligne 2 : l'en-tête du magasin"));
    sameLine = new QCheckBox(both(u"مثل السطر 1", "la même que la ligne 1"), page);
    sameLine->setObjectName(QStringLiteral("sameLine"));
    grid->addWidget(sameLine, row++, 0, 1, 4);
    lineFields(host2, port2, database2, QStringLiteral("line2"));
    // Captures only the window, not the constructor's locals, because the connection below calls
    // it long after the constructor has returned.
    auto followLine1 = [this] {
        for (QWidget *w : {static_cast<QWidget *>(host2), static_cast<QWidget *>(port2), static_cast<QWidget *>(database2)})
            w->setEnabled(!sameLine->isChecked());
    };
    connect(sameLine, &QCheckBox::toggled, this, followLine1);

    heading(both(u"الدخول", "Connexion"));
    label(both(u"المستخدم", "Utilisateur"));
    user = new QLineEdit(page);
    user->setObjectName(QStringLiteral("user"));
    grid->addWidget(user, row++, 1, 1, 3);
    label(both(u"كلمة المرور", "Mot de passe"));
    password = new QLineEdit(page);
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    grid->addWidget(password, row++, 1, 1, 3);
    label(both(u"صفحة الترميز", "Page de code"));
    codePage = new QComboBox(page);
    codePage->setObjectName(QStringLiteral("codePage"));
    codePage->setEditable(true);
    // The empty first entry stands for the machine's own page. The box is editable, so a page that
    // is not listed can be typed.
    codePage->addItems({QString(), QStringLiteral("1256"), QStringLiteral("1252"), QStringLiteral("UTF8")});
    codePage->lineEdit()->setPlaceholderText(
        both(QStringLiteral(u"صفحة الجهاز (%1)").arg(Wording::ltr(platform::defaultCodePageName())),
             QStringLiteral(u"celle de la machine (%1)").arg(platform::defaultCodePageName())));
    grid->addWidget(codePage, row++, 1, 1, 3);
    label(both(u"عينة", "Aperçu"));
    sample = new QLabel(page);
    sample->setObjectName(QStringLiteral("sample"));
    sample->setWordWrap(true);
    sample->setTextFormat(Qt::RichText);
    sample->setText(both(u"بعد الاختبار", "après le test"));
    grid->addWidget(sample, row++, 1, 1, 3);

    heading(both(u"الرموز", "Codes"));
    label(both(u"رمز المحرر", "Code de l'éditeur"));
    editorCode = new QLineEdit(page);
    editorCode->setObjectName(QStringLiteral("editorCode"));
    editorCode->setEchoMode(QLineEdit::Password);
    grid->addWidget(editorCode, row++, 1, 1, 3);
    label(both(u"رمز التقني", "Code du technicien"));
    technicianCode = new QLineEdit(page);
    technicianCode->setObjectName(QStringLiteral("technicianCode"));
    technicianCode->setEchoMode(QLineEdit::Password);
    grid->addWidget(technicianCode, row++, 1, 1, 3);

    heading(both(u"الشاشة", "Écran"));
    fullScreen = new QCheckBox(both(u"ملء الشاشة", "plein écran"), page);
    fullScreen->setObjectName(QStringLiteral("fullScreen"));
    hidePointer = new QCheckBox(both(u"إخفاء المؤشر", "pointeur caché"), page);
    hidePointer->setObjectName(QStringLiteral("hidePointer"));
    keepScreenOn = new QCheckBox(both(u"الشاشة تبقى مضاءة", "écran toujours allumé"), page);
    keepScreenOn->setObjectName(QStringLiteral("keepScreenOn"));
    grid->addWidget(fullScreen, row, 0);
    grid->addWidget(hidePointer, row, 1);
    grid->addWidget(keepScreenOn, row++, 2, 1, 2);
    label(both(u"ملصقات الميزان", "Étiquettes de balance"));
    scaleLabels = new QLineEdit(page);
    scaleLabels->setObjectName(QStringLiteral("scaleLabels"));
    scaleLabels->setPlaceholderText(QStringLiteral("QUELVANE_SCALE_LABELS"));
    grid->addWidget(scaleLabels, row++, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    // The rows at their natural height and the room left below them, wherever the fields take less
    // than the pane (a grid otherwise shares it out between its rows).
    grid->setRowStretch(row, 1);

    auto *scroll = new QScrollArea(this);
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    findings = new QTextBrowser(this);
    findings->setObjectName(QStringLiteral("findings"));
    findings->setMinimumHeight(90);

    testButton = new QPushButton(both(u"اختبار", "Tester"), this);
    testButton->setObjectName(QStringLiteral("test"));
    saveButton = new QPushButton(both(u"حفظ", "Enregistrer"), this);
    saveButton->setObjectName(QStringLiteral("save"));
    indexesButton = new QPushButton(both(u"إنشاء الفهارس", "Créer les index"), this);
    indexesButton->setObjectName(QStringLiteral("indexes"));
    indexesButton->hide();
    loginButton = new QPushButton(both(u"مستخدم الكشك", "Login du kiosque"), this);
    loginButton->setObjectName(QStringLiteral("kioskLogin"));
    auto *closeButton = new QPushButton(both(u"إغلاق", "Fermer"), this);
    // In a dialog Enter presses an auto-default button, and a scanner may end its code with Enter:
    // a scan could otherwise start a test or a save.
    for (QPushButton *b : {testButton, saveButton, indexesButton, loginButton, closeButton})
        b->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(testButton);
    buttons->addWidget(saveButton);
    buttons->addWidget(indexesButton);
    buttons->addWidget(loginButton);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    // The technician moves the line between the fields and the findings to read more of either.
    split = new QSplitter(Qt::Vertical, this);
    split->addWidget(scroll);
    split->addWidget(findings);
    // Neither pane can be dragged down to nothing, so the fields and the findings both stay in
    // reach.
    split->setChildrenCollapsible(false);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    auto *column = new QVBoxLayout(this);
    column->addWidget(split, 1);
    column->addLayout(buttons);

    connect(testButton, &QPushButton::clicked, this, [this] { test(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(indexesButton, &QPushButton::clicked, this, &SetupWindow::createIndexes);
    connect(closeButton, &QPushButton::clicked, this, &SetupWindow::reject);
    connect(loginButton, &QPushButton::clicked, this, &SetupWindow::askForKioskLogin);

    // Runs once and starts over at each key and each press of the mouse in the window, so it fires
    // only after a whole interval without either.
    m_idle = new QTimer(this);
    m_idle->setSingleShot(true);
    m_idle->setInterval(DefaultIdleCloseMilliseconds);
    connect(m_idle, &QTimer::timeout, this, [this] {
        qCInfo(lcKiosk) << "the set-up window closed itself after" << m_idle->interval() / 1000 << "s without a key, saving nothing";
        // During a database call this only notes the wish to close; setBusy() carries it out
        // afterwards.
        reject();
    });
    m_idle->start();
    // Read again here from the bytes the test read: no database call at each change.
    connect(codePage, &QComboBox::currentTextChanged, this, &SetupWindow::showSample);
    // Installed on the application because a key goes to the field that has the focus, not to the
    // dialog. The destructor takes it off again.
    qApp->installEventFilter(this);

    fill(setup::current(folder));
    // Called by hand as well: toggled() is sent only when the tick changes, and filling in a box
    // that already stood right sends nothing.
    followLine1();
    // The password saved is never shown: the field stays empty, and empty keeps it.
    m_passwordSaved = !settings::value("ISC_PASSWORD").isEmpty() || !settings::fileValue(settings::ProtectedPasswordName).isEmpty();
    password->setPlaceholderText(m_passwordSaved ? both(u"محفوظة، تبقى كما هي", "enregistré : inchangé") : QString());
    for (QLineEdit *code : {editorCode, technicianCode})
        code->setPlaceholderText(both(u"فارغ: يبقى كما هو", "vide : inchangé"));
    resize(PreferredSize);
}

// Done at each showing and not in the constructor: the size depends on the screen the parent is on
// by then.
void SetupWindow::showEvent(QShowEvent *event)
{
    fitOnScreen();
    QDialog::showEvent(event);
}

void SetupWindow::fitOnScreen()
{
    // The parent's screen comes first, so the window opens where the kiosk is and not on another
    // monitor.
    QScreen *onScreen = parentWidget() ? parentWidget()->screen() : screen();
    if (!onScreen)
        return;
    // Whole on the screen's free area (a taskbar's strip left out), its frame included: the frame
    // the window manager drew once it did, an ordinary title bar and border before.
    const QRect inner = geometry(), outer = frameGeometry();
    // The frame's width on each side: with the inside at (108, 132) and the frame at (100, 100), 8
    // on the left and 32 on top.
    QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                   outer.bottom() - inner.bottom());
    // No height on top means no title bar has been drawn yet, so the usual widths stand in for it.
    if (frame.top() <= 0)
        frame = QMargins(8, 32, 8, 8);
    // The room left for the inside: a free area of 1024 x 768 less 8, 32, 8 and 8 leaves 1008 x
    // 728, and each side of the window is cut down to that where it is larger.
    const QRect area = onScreen->availableGeometry().marginsRemoved(frame);
    const QSize client = PreferredSize.boundedTo(area.size());
    resize(client);
    QRect placed(QPoint(0, 0), client);
    placed.moveCenter(area.center());
    // move() places a window by its frame's corner, while the rectangle centred above is the
    // inside, so the frame's left and top are taken off.
    move(placed.topLeft() - QPoint(frame.left(), frame.top()));
}

SetupWindow::~SetupWindow()
{
    qApp->removeEventFilter(this);
}

// Starts the timer anew, so the new interval counts in full from now.
void SetupWindow::setIdleCloseMilliseconds(int milliseconds)
{
    m_idle->setInterval(milliseconds);
    m_idle->start();
}

// Leaves the password and the two codes alone: their fields show nothing of what is saved.
void SetupWindow::fill(const setup::Choices &choices)
{
    host1->setText(choices.first.host);
    port1->setValue(choices.first.port);
    database1->setText(choices.first.database);
    sameLine->setChecked(!choices.second);
    const setup::Line second = choices.second.value_or(choices.first);
    host2->setText(second.host);
    port2->setValue(second.port);
    database2->setText(second.database);
    user->setText(choices.user);
    codePage->setCurrentText(choices.codePage);
    fullScreen->setChecked(choices.fullScreen);
    hidePointer->setChecked(choices.hidePointer);
    keepScreenOn->setChecked(choices.keepScreenOn);
    scaleLabels->setText(choices.scaleLabels);
}

// The window's one way from fields to choices. The password and the codes are taken as typed,
// blanks included, and the other texts are trimmed.
setup::Choices SetupWindow::choices() const
{
    setup::Choices choices;
    choices.first = {host1->text().trimmed(), port1->value(), database1->text().trimmed()};
    if (!sameLine->isChecked())
        choices.second = setup::Line{host2->text().trimmed(), port2->value(), database2->text().trimmed()};
    choices.user = user->text().trimmed();
    // An empty field keeps a saved password by leaving it unset. When none is saved, the empty
    // password is given as such, and is what the test then tries.
    if (!password->text().isEmpty() || !m_passwordSaved)
        choices.password = password->text();
    choices.codePage = codePage->currentText().trimmed();
    // An empty field leaves the code unset, so the saved one stays; the same goes for the
    // technician's below.
    if (!editorCode->text().isEmpty())
        choices.editorCode = editorCode->text();
    if (!technicianCode->text().isEmpty())
        choices.technicianCode = technicianCode->text();
    choices.fullScreen = fullScreen->isChecked();
    choices.hidePointer = hidePointer->isChecked();
    choices.keepScreenOn = keepScreenOn->isChecked();
    choices.scaleLabels = scaleLabels->text().trimmed();
    return choices;
}

// Goes around each stretch of database work. The close button is not held back: reject() notes the
// wish and the closing follows here.
void SetupWindow::setBusy(bool busy)
{
    m_busy = busy;
    for (QPushButton *b : {testButton, saveButton, indexesButton, loginButton})
        b->setEnabled(!busy);

    if (busy)
        return;
    // Closes from the event loop and not from here, as the caller still has work to do on the
    // window. If it turns busy again before that, as test() does for its second connection,
    // reject() puts the closing off once more.
    if (!m_scanned.isEmpty() || m_closeWhenDone)
        QTimer::singleShot(0, this, &SetupWindow::reject);
}

// Leaves a report in m_report when the check ran, and none when the choices were refused; save()
// tells the two apart by that. The findings pane shows the outcome either way.
const technician::CheckReport &SetupWindow::test()
{
    const setup::Choices tried = choices();
    if (const std::vector<Wording> refused = setup::refusals(tried); !refused.empty()) {
        // An older report must not outlive a refusal, or save() would go by a test of other
        // choices.
        m_report.reset();
        QString html;
        for (const Wording &why : refused)
            html += paragraph(why, Problem, QStringLiteral(u"✗"));
        findings->setHtml(html);
        // Static because the function returns a reference, which has to outlive the call.
        static const technician::CheckReport none;
        return none;
    }
    setBusy(true);
    findings->setHtml(line({QString(), QStringLiteral(u"جارٍ الاختبار…"), QStringLiteral(u"Test en cours…")}));
    QElapsedTimer took;
    took.start();
    m_report = setup::test(tried);
    // Set before showReport(), which reads it to name the settings the environment overrides.
    m_tested = tried;
    showReport(*m_report, took.elapsed());
    // The findings are what the technician reads now: the larger part of the window.
    const int height = split->height();
    // A third for the fields and the rest for the findings: 500 becomes 166 and 334, and taking
    // the rest by subtraction loses no pixel to the division.
    split->setSizes({height / 3, height - height / 3});
    setBusy(false);
    indexesButton->setVisible(m_report->firstAttached && !m_report->missingIndexes.empty());
    // Forgets the designations of the test before, so that the sample cannot show those of another
    // database.
    m_designationsRead = false;
    m_designations.reset();
    if (m_report->firstAttached) {
        setBusy(true);
        try {
            UniConnection first(QStringLiteral("UniConnection1"));
            first.setOwnLogin(tried.user, tried.password ? *tried.password : settings::password(), codePageOf(tried));
            first.setDatabase(setup::chTxtLines(tried).front());
            m_designations = first.run([](const Attachment &a) { return textencoding::designationBytes(a); });
            // Set only after the read has succeeded. It tells "not read" from "read, with nothing
            // for the code page to change", where m_designations is empty as well.
            m_designationsRead = true;
        } catch (const std::exception &e) {
            sample->setText(paragraph(wordingOf(e)));
        }
        setBusy(false);
    }
    showSample();
    return *m_report;
}

// Builds the pane from top to bottom: the count of problems and the time, then each part with its
// passes before its problems, a problem's hint right below it, and the notes and environment
// warnings last.
void SetupWindow::showReport(const technician::CheckReport &report, qint64 milliseconds)
{
    // Seconds with one decimal: 1234 ms are shown as 1.2.
    const QString took = QString::number(double(milliseconds) / 1000.0, 'f', 1);
    const qsizetype problems = report.problems();
    const Wording summary = problems == 0
                              ? Wording{QString(), QStringLiteral(u"لا توجد أي مشكلة (خلال %1 ث)"),
                                        QStringLiteral(u"Aucun problème (en %1 s)")}
                                    .arg(took)
                              : Wording{QString(), QStringLiteral(u"عدد المشاكل: %1 (خلال %2 ث)"),
                                        QStringLiteral(u"Problèmes : %1 (en %2 s)")}
                                    .arg(qint64(problems))
                                    .arg(took);
    QString html = line(summary, Heading + (problems == 0 ? Passed : Problem));
    const QString gap = QStringLiteral("<p style='margin:0; font-size:6pt'>&nbsp;</p>");
    for (const technician::CheckedPart &part : report.lines) {
        html += gap + paragraph(part.heading, Heading);
        for (const Wording &checked : part.checked)
            html += paragraph(checked, Passed, QStringLiteral(u"✓"));
        for (const technician::Finding &finding : part.problems) {
            html += paragraph(finding.text, Problem, QStringLiteral(u"✗"));
            if (!finding.hint.isEmpty())
                html += paragraph(finding.hint, QString(), QStringLiteral(u"→"));
        }
    }
    if (!report.notes.empty())
        html += gap;
    for (const Wording &note : report.notes)
        html += paragraph(note, Note);
    // Goes by the choices tested and not by the fields, so the warnings belong to the same test as
    // the findings above them.
    for (const QString &name : setup::overriddenByEnvironment(m_tested))
        html += paragraph(setup::environmentOverrides(name), Overridden);
    findings->setHtml(html);
}

// Has three outcomes: nothing read yet, designations the code page does not touch, or their bytes
// decoded in the page now chosen. Only the last can be garbled.
void SetupWindow::showSample()
{
    if (!m_designationsRead) {
        sample->setText(both(u"بعد الاختبار", "après le test"));
        // Takes away the red an earlier verdict may have left on the label.
        sample->setStyleSheet(QString());
        return;
    }
    setup::Choices now = choices();
    const QString pageName = codePageOf(now);
    if (!m_designations) {
        sample->setText(both(u"للتسميات ترميز خاص بها: صفحة الترميز لا تغير شيئًا",
                             "les désignations ont leur propre jeu de caractères : la page de code n'y change rien"));
        sample->setStyleSheet(QString());
        return;
    }
    const textencoding::Verdict verdict = textencoding::examine(*m_designations, pageName);
    std::vector<QString> shown = verdict.sample;
    // Without a sample in the verdict, the first three designations are shown instead. The minimum
    // keeps a shorter list within its bounds, and bytes that cannot be decoded leave the list
    // empty.
    if (shown.empty()) {
        const std::vector<QByteArray> first(m_designations->begin(),
                                            m_designations->begin() + std::min<size_t>(3, m_designations->size()));
        shown = textencoding::decodeAll(first, pageName).value_or(std::vector<QString>{});
    }
    QStringList texts;
    for (size_t i = 0; i < shown.size() && i < 3; ++i)
        texts << shown.at(i).trimmed();
    // The designations as read, left to right (garbled or not they are Latin letters, or Arabic
    // ones that the line's own direction lays out); then the verdict, each language a paragraph.
    QString text = QStringLiteral("<p dir='ltr' style='margin:0'>%1: %2</p>")
                       .arg(escaped(pageName), texts.isEmpty() ? escaped(both(u"لا توجد تسميات", "aucune désignation"))
                                                               : escaped(texts.join(QStringLiteral(" · "))));
    // Garbled, with no page to suggest: the technician is asked to choose. With a suggestion, the
    // branch below names it.
    if (verdict.garbled && verdict.setting.isEmpty())
        text += paragraph({QString(), QStringLiteral(u"التسميات تبدو مشوهة في صفحة الترميز هذه: اختر التي يكتب بها برنامج المحل"),
                           QStringLiteral(u"les désignations semblent illisibles dans cette page de code : choisissez celle du"
                                          u" logiciel du magasin")});
    else if (verdict.garbled) {
        // Shown twice over, as the value to choose and as the setting to write: for a value of
        // 1256, "1256 (QUELVANE_CODEPAGE=1256)".
        const QString setting = QStringLiteral("QUELVANE_CODEPAGE=%1").arg(verdict.setting);
        text += paragraph(Wording{QString(), QStringLiteral(u"التسميات تبدو مشوهة في صفحة الترميز هذه: اختر %1 (%2)"),
                                  QStringLiteral(u"les désignations semblent illisibles dans cette page de code : choisissez %1 (%2)")}
                              .arg(verdict.setting)
                              .arg(setting));
    }
    sample->setText(text);
    sample->setStyleSheet(verdict.garbled ? QStringLiteral("color: #C00000;") : QString());
}

// Asks the name and then the password; a cancel at either question leaves the database and the
// fields as they were.
void SetupWindow::askForKioskLogin()
{
    bool ok = false;
    const QString name = askText(this, both(u"اسم مستخدم الكشك", "Nom du login du kiosque"), QLineEdit::Normal,
                                 QStringLiteral("QUELVANE_KIOSK"), &ok);
    if (!ok)
        return;
    const QString secret = askText(this, both(u"كلمة مروره", "Son mot de passe"), QLineEdit::Password, QString(), &ok);
    if (!ok)
        return;
    makeKioskLogin(name, secret);
}

// Connects with the login now in the fields, which must be one allowed to create another, and
// makes the new login with it. When that succeeds the fields hold the new login, but nothing is
// saved: that stays with save().
bool SetupWindow::makeKioskLogin(const QString &name, const QString &secret)
{
    // Name and password are checked before any connection, and the password only once the name has
    // passed, so one refusal is shown at a time.
    Wording refusal = kiosklogin::refusalOfName(name);
    if (refusal.isEmpty())
        refusal = kiosklogin::refusalOfPassword(secret);
    if (!refusal.isEmpty()) {
        findings->setHtml(paragraph(refusal, Problem, QStringLiteral(u"✗")));
        return false;
    }
    const setup::Choices admin = choices();
    const QStringList lines = setup::chTxtLines(admin);
    setBusy(true);
    QString html;
    bool made = false;
    try {
        UniConnection first(QStringLiteral("UniConnection1"));
        UniConnection second(QStringLiteral("UniConnection2"));
        const QString adminPassword = admin.password ? *admin.password : settings::password();
        first.setOwnLogin(admin.user, adminPassword, codePageOf(admin));
        second.setOwnLogin(admin.user, adminPassword, codePageOf(admin));
        configureAndConnect(first, lines.at(0));
        if (lines.at(1).trimmed() != lines.at(0).trimmed())
            configureAndConnect(second, lines.at(1));
        for (const Wording &line : kiosklogin::makeOn(first, second.connected() ? &second : nullptr, name, secret))
            html += paragraph(line, Passed, QStringLiteral(u"✓"));
        html += paragraph({QString(), QStringLiteral(u"الحقول تحمل الآن مستخدم الكشك: اختبر ثم احفظ"),
                           QStringLiteral(u"les champs portent maintenant le login du kiosque : testez, puis enregistrez")});
        // Puts in the form canonicalName() gives, which need not be the one typed.
        user->setText(kiosklogin::canonicalName(name));
        password->setText(secret);
        // The last report was made with the other login, so it is dropped and save() has to test
        // with the new one.
        m_report.reset();
        made = true;
    } catch (const std::exception &e) {
        Wording said = wordingOf(e);
        // A server's message may quote the text that failed, the password with it, so it is masked
        // in all three languages before it is shown.
        for (QString *text : {&said.english, &said.arabic, &said.french})
            text->replace(secret, QStringLiteral("***"));
        html += paragraph(said, Problem, QStringLiteral(u"✗"));
        if (const Wording hint = failurehint::wordingFor(e); !hint.isEmpty())
            html += paragraph(hint, QString(), QStringLiteral(u"→"));
    }
    setBusy(false);
    findings->setHtml(html);
    return made;
}

// Works from the last test and not from the fields, which may have changed since: the missing
// indexes belong to the database that was tested.
void SetupWindow::createIndexes()
{
    // The button can still be there after makeKioskLogin() has dropped the report, and a press
    // then does nothing.
    if (!m_report || m_report->missingIndexes.empty())
        return;
    setBusy(true);
    QString html;
    try {
        UniConnection first(QStringLiteral("UniConnection1"));
        first.setOwnLogin(m_tested.user, m_tested.password ? *m_tested.password : settings::password(), codePageOf(m_tested));
        first.setDatabase(setup::chTxtLines(m_tested).front());
        for (const indexadvice::Index &index : m_report->missingIndexes) {
            // Each index has a try of its own, so one that fails is reported and the next is still
            // created. The outer try is for what fails before the loop.
            try {
                // The server gets the statement without its last character; the findings show it
                // whole.
                first.run([statement = index.statement().chopped(1)](const Attachment &a) { return a.execute(statement); });
                html += paragraph(Wording::as(index.statement()), Passed, QStringLiteral(u"✓"));
            } catch (const std::exception &e) {
                html += paragraph(Wording::as(index.statement()), Problem, QStringLiteral(u"✗"));
                html += paragraph(wordingOf(e), Problem);
                if (const Wording hint = failurehint::wordingFor(e); !hint.isEmpty())
                    html += paragraph(hint, QString(), QStringLiteral(u"→"));
            }
        }
    } catch (const std::exception &e) {
        html += paragraph(wordingOf(e), Problem, QStringLiteral(u"✗"));
        if (const Wording hint = failurehint::wordingFor(e); !hint.isEmpty())
            html += paragraph(hint, QString(), QStringLiteral(u"→"));
    }
    findings->setHtml(html);
    // Hidden whether the indexes were made or not; the next test brings the button back if some
    // are still missing.
    indexesButton->hide();
    setBusy(false);
}

// Returns true only once both files are written, and the window is then closed as accepted. On
// false it stays open, with the reason in the findings.
bool SetupWindow::save()
{
    const setup::Choices chosen = choices();
    // A test made with the same lines, login and code page is used again, so saving right after
    // testing does not connect twice.
    if (!m_report || !sameTest(chosen, m_tested))
        test();
    // The test was refused and has already shown why.
    if (!m_report)
        return false;
    if (!m_report->firstUsable()) {
        // Each language a line of its own, as in the findings.
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        paragraph({QString(), QStringLiteral(u"السطر 1 لا يعمل: لن يعرض الكشك أي سعر. أتحفظ رغم ذلك؟"),
                                   QStringLiteral(u"La ligne 1 ne marche pas : le kiosque n'affichera aucun prix."
                                                  u" Enregistrer quand même ?")}),
                        QMessageBox::NoButton, this);
        box.setFont(font());
        box.setTextFormat(Qt::RichText);
        QPushButton *yes = box.addButton(both(u"احفظ رغم ذلك", "Enregistrer quand même"), QMessageBox::AcceptRole);
        // Not saving is the default, so an Enter pressed without reading writes nothing.
        box.setDefaultButton(box.addButton(both(u"لا تحفظ", "Ne pas enregistrer"), QMessageBox::RejectRole));
        box.exec();
        // Anything but the one button counts as no, closing the box included.
        if (box.clickedButton() != yes) {
            findings->append(paragraph({QString(), QStringLiteral(u"لم يُكتب شيء"), QStringLiteral(u"Rien n'a été écrit")},
                                       Problem));
            return false;
        }
    }
    Wording why;
    if (!setup::save(chosen, &why, m_folder)) {
        findings->append(paragraph(Wording{QString(), QStringLiteral(u"لم يُكتب شيء: "), QStringLiteral(u"Rien n'a été écrit : ")}
                                       + why,
                                   Problem));
        return false;
    }
    // The secrets do not stay in the fields once they have been written.
    password->clear();
    editorCode->clear();
    technicianCode->clear();
    // The callback may be empty. It runs before the window closes, with the new files already in
    // place.
    if (saved)
        saved();
    accept();
    return true;
}

// Keeps the code in m_scanned. During a database call that is all it does, and setBusy() closes
// the window once it finds a code there.
void SetupWindow::closeForScan(const QString &code)
{
    qCInfo(lcKiosk) << "a barcode was scanned into the set-up window: it closes, saving nothing";
    m_scanned = code;
    // Queued because this runs inside the event filter, while the key is still being delivered to
    // a field.
    if (!m_busy)
        QTimer::singleShot(0, this, &SetupWindow::reject);
}

// The close button, Escape, the idle timer and a scan all end here, so this one check covers them.
void SetupWindow::reject()
{
    if (m_busy) {
        // Never from within a database call's wait: once it is over.
        m_closeWhenDone = true;
        return;
    }
    QDialog::reject();
}

// Sees the events of the whole application and passes on those of other windows untouched. Keys in
// this window are gathered into a burst; when Enter follows, the burst's length and speed decide
// between a scan and typing.
bool SetupWindow::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    // isAncestorOf() stops at the window's edge, so a question box opened over this one, a window
    // of its own, is not included.
    const bool ours = widget && (widget == this || isAncestorOf(widget));
    if (!ours)
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress)
        m_idle->start();
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    m_idle->start();
    auto *key = static_cast<QKeyEvent *>(event);
    const qint64 now = m_clock.elapsed();
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // Two conditions: the burst itself was fast enough for its length, and Enter came soon
        // after its last character. With 13 characters from 1000 to 1120 ms, looksScanned() gets
        // 13 and 120. Enter pressed by hand some time after a scan is thus not taken for the
        // scanner's.
        if (ScanBurst::looksScanned(m_burst.size(), m_burstLast - m_burstFirst) && now - m_burstLast <= ScanBurst::ScannerKeyMilliseconds * 4) {
            // The scanner's code is no field's text: put the field back as it was.
            if (m_burstField)
                m_burstField->setText(m_beforeBurst);
            // Has to come before the burst is cleared: the code is passed by reference and copied
            // inside, and the other way round an empty one would be kept.
            closeForScan(m_burst);
            m_burst.clear();
            return true;
        }
        // Enter ends the burst even when it was typed, so the next key starts a new one.
        m_burst.clear();
        // Enter in a field moves on; it never presses a button by itself.
        return qobject_cast<QLineEdit *>(watched) != nullptr;
    }
    const QString text = key->text();
    // Shift, arrows and other keys without a printable character neither add to the burst nor end
    // it, so a code with capitals stays in one piece.
    if (!text.isEmpty() && text.at(0).isPrint()) {
        auto *field = qobject_cast<QLineEdit *>(watched);
        // A pause longer than a scanner makes, or a change of field, starts a new burst.
        if (now - m_burstLast > ScanBurst::ScannerKeyMilliseconds || field != m_burstField) {
            m_burst.clear();
            m_burstFirst = now;
            m_burstField = field;
            // The filter runs before the field gets the key, so this is the text without the
            // burst's first character: a field holding "SHOP" when "123" is scanned into it gets
            // "SHOP" back.
            m_beforeBurst = field ? field->text() : QString();
        }
        m_burst += text;
        m_burstLast = now;
    }
    // The key still goes to its field; the burst is only a copy kept on the side until Enter
    // decides.
    return QDialog::eventFilter(watched, event);
}
