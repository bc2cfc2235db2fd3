#include "app/SetupWindow.h"
#include "app/Startup.h"
#include "base/SecretCode.h"
#include "base/Settings.h"
#include "base/platform/System.h"
#include "data/FailureHints.h"
#include "data/UniConnection.h"
#include "kiosk/EditorPinDialog.h"
#include "shell/QtCompatGui.h"
#include "tests/KioskFixture.h"
#include "tests/X11Screen.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextBrowser>
#include <QScopeGuard>
#include <QLayout>
#include <QScrollArea>
#include <QTest>
#include <QInputDialog>
#include <QMessageBox>
#include <QTextDocumentFragment>
#include <QScreen>
#include <QRegularExpression>


#include <cstdlib>
#include <optional>

using testbed::Engine;
using testbed::TempDatabase;

namespace {

const QString TestPassword = qEnvironmentVariable("ISC_PASSWORD");

void fillFields(SetupWindow &window, const QString &connectionString, const QString &password)
{
    const setup::Line line = setup::Line::fromConnectionString(connectionString);
    window.host1->setText(line.host);
    window.port1->setValue(line.port);
    window.database1->setText(line.database);
    window.sameLine->setChecked(true);
    window.user->setText(QStringLiteral("SYSDBA"));
    window.password->setText(password);
}

// Under a window manager (tests/with-window-manager.sh): whether the window is whole on the
// screen's free area, its frame included, and its buttons whole inside it; what is wrong, if
// anything. Elsewhere nothing is framed: empty.
QString notWholeOnScreen(QWidget &window)
{
    if (qEnvironmentVariableIsEmpty("QUELVANE_SCREEN"))
        return {};
    if (!QTest::qWaitForWindowExposed(&window))
        return QStringLiteral("never shown");
    // Framed once the window manager has put it in a frame of its own (a bound for a busy
    // machine's openbox).
    QRect frame;
    if (!QTest::qWaitFor(
            [&] {
                frame = x11screen::onTheServer(window).frame;
                return frame.height() > window.height();
            },
            30000))
        return QStringLiteral("never framed");
    const QRect area = window.screen()->availableGeometry();
    if (!area.contains(frame))
        return QStringLiteral("the frame %1x%2 at (%3, %4) is not within the free area %5x%6")
            .arg(frame.width())
            .arg(frame.height())
            .arg(frame.x())
            .arg(frame.y())
            .arg(area.width())
            .arg(area.height());
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (!button->isVisibleTo(&window) || button->parentWidget() != &window)
            continue;
        if (!window.rect().contains(QRect(button->mapTo(&window, QPoint(0, 0)), button->size())))
            return QStringLiteral("the button \"%1\" is cut off").arg(button->text());
    }
    return {};
}

// The pictures the technician's guide shows, when asked for (QUELVANE_SCREENSHOT_DIR): under a
// window manager the whole screen as the technician sees it; elsewhere the window alone, at
// each size.
void photograph(QWidget &window, const QString &name)
{
    const QString dir = qEnvironmentVariable("QUELVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    if (QString on = qEnvironmentVariable("QUELVANE_SCREEN"); !on.isEmpty()) {
        on = on.section(u' ', 0, 0);
        QApplication::processEvents();
        window.screen()->grabWindow(0).save(QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(name, on)));
        return;
    }
    const QSize before = window.size();
    for (const QSize size : {QSize(1366, 768), QSize(800, 480)}) {
        window.resize(size);
        QApplication::processEvents();
        window.grab().save(QDir(dir).filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height())));
    }
    window.resize(before);
}

// Runs work once the modal window the kiosk opens is up.
void whenModalUp(std::function<void(QWidget *)> work)
{
    // The timer waiting to look again holds the look; the look itself only knows of it, or the
    // two would keep each other alive for ever.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [work, self = std::weak_ptr<std::function<void()>>(poll)] {
        if (QWidget *modal = QApplication::activeModalWidget())
            work(modal);
        else if (const auto again = self.lock())
            QTimer::singleShot(10, [again] { (*again)(); });
    };
    QTimer::singleShot(0, [poll] { (*poll)(); });
}

// The environment of the kiosk's own account: no login in it, the settings file the test's.
class OwnSettings
{
public:
    OwnSettings()
    {
        qunsetenv("ISC_USER");
        qunsetenv("ISC_PASSWORD");
        qputenv("QUELVANE_SETTINGS_FILE", QFile::encodeName(m_dir.filePath(QStringLiteral("quelvane.env"))));
        settings::load();
        installConnectionParameters();
    }
    ~OwnSettings()
    {
        qputenv("ISC_USER", "SYSDBA");
        qputenv("ISC_PASSWORD", TestPassword.toUtf8());
        qunsetenv("QUELVANE_SETTINGS_FILE");
        settings::load(QString());
        installConnectionParameters();
    }
    QString file() const { return m_dir.filePath(QStringLiteral("quelvane.env")); }

private:
    QTemporaryDir m_dir;
};

} // namespace

class TestSetupWindow : public QObject
{
    Q_OBJECT

private slots:
    // Test says what the fields lead to, each finding and its hint in Arabic and French, and the
    // window turns its event loop all the while (a hung server included, said within the attach
    // bound).
    void testsWhatTheFieldsSay_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("arabic");
        QTest::addColumn<QString>("french");
        QTest::newRow("a good server") << "" << QStringLiteral(u"لا توجد أي مشكلة") << QStringLiteral(u"Aucun problème");
        QTest::newRow("a wrong password") << "password" << QStringLiteral(u"رفض الخادم المستخدم أو كلمة المرور")
                                          << QStringLiteral(u"utilisateur ou mot de passe refusé par le serveur");
        QTest::newRow("a wrong path") << "path" << QStringLiteral(u"تحقق منه ومن أذونات المجلد")
                                      << QStringLiteral(u"le chemin désigne un fichier sur le disque du serveur");
        QTest::newRow("a hung server") << "hung" << QStringLiteral(u"لم يجب الخادم على الاتصال في الوقت المحدد")
                                       << QStringLiteral(u"le serveur n'a pas répondu à temps");
        // Arabic written in code page 1256 read in a Latin one: the setting and the value to set.
        QTest::newRow("Arabic read in code page 1252")
            << "codepage" << QStringLiteral(u"تُقرأ صحيحة بصفحة الترميز 1256: اضبط QUELVANE_CODEPAGE=1256")
            << QStringLiteral(u"elles se lisent bien dans la page de code 1256 : réglez QUELVANE_CODEPAGE=1256");
    }

    void testsWhatTheFieldsSay()
    {
        QFETCH(QString, fault);
        QFETCH(QString, arabic);
        QFETCH(QString, french);
        std::optional<testbed::PrivateServer> hung;
        if (fault == QLatin1String("hung"))
            hung.emplace(qEnvironmentVariable("QUELVANE_TEST_SPARE_PORT"));
        TempDatabase db(Engine::Server, posschema::createAll(), hung ? hung->address() : QString());
        fillTwoLots(db);
        if (fault == QLatin1String("codepage"))
            db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION,"
                                      " PRIX_DETAIL, ETAT_LOTS) values (3, 3, '6130000000017', ?, 95, 'Actif')"),
                       {QStringLiteral(u"حليب كامل الدسم 1 لتر")});
        if (hung)
            hung->pause();
        // Let go whatever the test finds: the database is dropped through it at the end.
        auto resume = qScopeGuard([&hung] {
            if (hung)
                hung->resume();
        });
        QTemporaryDir folder;
        SetupWindow window(nullptr, folder.path());
        QString line = db.connectionString();
        if (fault == QLatin1String("path"))
            line = testbed::serverAddress() + QStringLiteral(":/nowhere/SHOP.FDB");
        fillFields(window, line, fault == QLatin1String("password") ? QStringLiteral("not-the-password") : TestPassword);
        if (fault == QLatin1String("codepage"))
            window.codePage->setCurrentText(QStringLiteral("1252"));
        window.show();
        int turns = 0;
        QTimer turning;
        connect(&turning, &QTimer::timeout, [&turns] { ++turns; });
        turning.start(50);
        QTest::mouseClick(window.testButton, Qt::LeftButton);
        const QString text = window.findings->toPlainText();
        // Compared without the marks that keep a value left to right, and without the times
        // measured, which differ from one test to the next.
        const auto plain = [](QString words) {
            words.remove(QChar(0x2066)).remove(QChar(0x2069));
            return words.replace(QRegularExpression(QStringLiteral(u"\\d+(\\.\\d+)? (ms|مللي)")), QStringLiteral("#"));
        };
        const QString seen = plain(text);
        QVERIFY2(seen.contains(arabic) && seen.contains(french), qPrintable(text));
        QVERIFY2(fault.isEmpty() || !text.contains(QStringLiteral(u"Aucun problème")), qPrintable(text));
        // None of these is a table or column the database lacks.
        QVERIFY2(!text.contains(failurehint::missingColumn().french), qPrintable(text));
        // The window's notes point to its own button, not to the command line.
        QVERIFY2(!text.contains(QStringLiteral("--create-kiosk-login")), qPrintable(text));
        if (fault.isEmpty())
            QVERIFY2(text.contains(QStringLiteral(u"زر «مستخدم الكشك»")) && text.contains(QStringLiteral(u"le bouton « Login du kiosque »")),
                     qPrintable(text));
        // Every text of the report that has words of its own is shown in both languages, its
        // English nowhere; a server's message as the server says it.
        const technician::CheckReport report = setup::test(window.choices());
        std::vector<Wording> shown{report.notes.begin(), report.notes.end()};
        for (const technician::CheckedPart &part : report.lines) {
            shown.push_back(part.heading);
            shown.insert(shown.end(), part.checked.begin(), part.checked.end());
            for (const technician::Finding &finding : part.problems)
                shown.insert(shown.end(), {finding.text, finding.hint});
        }
        for (const QString &name : setup::overriddenByEnvironment(window.choices()))
            shown.push_back(setup::environmentOverrides(name));
        for (const Wording &each : shown) {
            if (each.isEmpty())
                continue;
            QVERIFY2(seen.contains(plain(each.arabic)) && seen.contains(plain(each.french)), qPrintable(each.english));
            QVERIFY2(!each.translated() || !seen.contains(plain(each.english)), qPrintable(each.english));
        }
        // And no line that is neither Arabic, nor the French of one, nor what a server or the
        // kiosk's start-up box says as it is.
        static const QRegularExpression arabicLetter(QStringLiteral(u"[\u0621-\u064A]"));
        for (QString shownLine : seen.split(u'\n', Qt::SkipEmptyParts)) {
            shownLine.remove(QRegularExpression(QStringLiteral(u"^[✓✗←→] ")));
            if (shownLine.trimmed().isEmpty() || shownLine.contains(arabicLetter))
                continue;
            const bool known = std::any_of(shown.begin(), shown.end(),
                                           [&](const Wording &each) { return plain(each.french) == shownLine; });
            QVERIFY2(known, qPrintable(shownLine));
        }
        if (hung)
            QVERIFY2(turns > 0, "the window froze while the server did not answer");
        const QString cut = notWholeOnScreen(window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
        photograph(window, QStringLiteral("setup-%1").arg(fault.isEmpty() ? QStringLiteral("good") : fault));
        // Nothing written by a test.
        QVERIFY(!QFile::exists(QDir(folder.path()).filePath(QStringLiteral("Ch.txt"))));
    }

    // The sample shows the first designations as the chosen code page reads them: Arabic stored
    // in code page 1256 and read in 1252 is garbled before the eyes of the technician.
    void sampleReadsInTheCodePageChosen()
    {
        TempDatabase db(Engine::Server);
        db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION, PRIX_DETAIL,"
                                  " ETAT_LOTS) values (1, 1, '6130000000017', ?, 95, 'Actif')"),
                   {QStringLiteral(u"حليب كامل الدسم 1 لتر")});
        db.execute(QStringLiteral("insert into ENTREPRISE values (1, 'Shop', null)"));
        QTemporaryDir folder;
        SetupWindow window(nullptr, folder.path());
        fillFields(window, db.connectionString(), TestPassword);
        window.codePage->setCurrentText(QStringLiteral("1256"));
        window.show();
        window.test();
        // What the label shows, its paragraphs a line each.
        const auto shown = [&window] { return QTextDocumentFragment::fromHtml(window.sample->text()).toPlainText(); };
        QTRY_VERIFY2(shown().contains(QStringLiteral(u"حليب كامل الدسم")), qPrintable(shown()));
        window.codePage->setCurrentText(QStringLiteral("1252"));
        QTRY_VERIFY2(shown().startsWith(QStringLiteral("CP1252")), qPrintable(shown()));
        QVERIFY(!shown().contains(QStringLiteral(u"حليب")));
        QVERIFY2(shown().contains(QStringLiteral(u"Í")), qPrintable(shown()));
        // Said as garbled, with the code page to set, in Arabic and in French.
        QVERIFY2(shown().contains(QStringLiteral(u"التسميات تبدو مشوهة")) && shown().contains(QStringLiteral(u"choisissez 1256"))
                     && shown().contains(QStringLiteral("QUELVANE_CODEPAGE=1256")),
                 qPrintable(shown()));
        // The sample in sight on a small screen too.
        auto *scroll = window.findChild<QScrollArea *>();
        QVERIFY(scroll);
        scroll->widget()->layout()->activate();
        if (qEnvironmentVariableIsEmpty("QUELVANE_SCREEN"))
            window.resize(800, 480);
        const QString cut = notWholeOnScreen(window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
        QApplication::processEvents();
        scroll->ensureWidgetVisible(window.sample);
        photograph(window, QStringLiteral("setup-codepage-1252"));
    }

    // A fresh install: the kiosk opens the set-up window instead of "Cannot open file"; once
    // saved, the running kiosk prices a scan with the saved login, without a restart.
    void savedSetUpIsTakenByTheRunningKiosk()
    {
        TempDatabase db(Engine::Server);
        fillTwoLots(db);
        const OwnSettings own;
        KioskUnderTest kiosk({}, false);
        int opened = 0;
        kiosk.view->setSetUpWindow([&] {
            ++opened;
            whenModalUp([&](QWidget *modal) {
                auto *window = qobject_cast<SetupWindow *>(modal);
                QVERIFY(window);
                fillFields(*window, db.connectionString(), TestPassword);
                window->editorCode->setText(QStringLiteral("80461379"));
                QTest::mouseClick(window->saveButton, Qt::LeftButton);
            });
            return openSetUpWindow(kiosk.view.get());
        });
        kiosk.show();
        QTRY_COMPARE(opened, 1);
        QTRY_VERIFY(kiosk.view->UniConnection1->connected());
        QCOMPARE(kiosk.messages, QStringList());
        kiosk.scan(QStringLiteral("1000000000017"));
        QCOMPARE(kiosk.view->cxCurrencyEdit1->value()->toString(), QStringLiteral("120.5"));
        // Nothing in clear: the code hashed; the password only in the owner-only settings file.
        const QByteArray saved = [&] {
            QFile f(own.file());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(!saved.contains("80461379"));
        QVERIFY(!kiosk.messages.join(u' ').contains(TestPassword));
        // Nor in any other file the kiosk writes: Ch.txt, its log and its state.
        QStringList written{QDir(kiosk.directory()).filePath(QStringLiteral("Ch.txt"))};
        const QDir state(platform::stateDirectory());
        for (const QString &name : state.entryList(QDir::Files))
            written << state.filePath(name);
        for (const QString &path : written) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            QVERIFY2(!bytes.contains(TestPassword.toUtf8()) && !bytes.contains("80461379"), qPrintable(path));
        }
        photograph(*kiosk.view, QStringLiteral("setup-kiosk-after-save"));
    }

    // The kiosk's own login made from the window with SYSDBA's: the fields take it, and the test
    // passes with it.
    void makesTheKiosksOwnLogin()
    {
        TempDatabase db(Engine::Server);
        fillTwoLots(db);
        QTemporaryDir folder;
        SetupWindow window(nullptr, folder.path());
        fillFields(window, db.connectionString(), TestPassword);
        window.show();
        // Asked by the window's button: the name, then the password, each in both languages.
        int asked = 0;
        const auto answer = [&asked, &window](QWidget *modal, const QString &said, const QString &text) {
            auto *dialog = qobject_cast<QInputDialog *>(modal);
            QVERIFY(dialog);
            // Closed whatever the checks find (a question left up would hold the test for ever),
            // and answered only when they pass.
            auto closed = qScopeGuard([dialog] { dialog->reject(); });
            QVERIFY2(dialog->labelText().contains(said), qPrintable(dialog->labelText()));
            // Asked in the window's own letters (a window of its own takes the application's
            // font otherwise), its field tall enough for them.
            QCOMPARE(dialog->font().pixelSize(), window.font().pixelSize());
            const auto *field = dialog->findChild<QLineEdit *>();
            QVERIFY(field);
            QVERIFY2(field->height() >= field->sizeHint().height(), qPrintable(QString::number(field->height())));
            const QString cut = notWholeOnScreen(*dialog);
            QVERIFY2(cut.isEmpty(), qPrintable(cut));
            ++asked;
            closed.dismiss();
            dialog->setTextValue(text);
            dialog->accept();
        };
        const auto awaitSecret = std::make_shared<std::function<void()>>();
        whenModalUp([&](QWidget *name) {
            if (notWholeOnScreen(*name).isEmpty())
                photograph(*name, QStringLiteral("setup-kiosk-login-name"));
            answer(name, QStringLiteral(u"Nom du login du kiosque"), QStringLiteral("qv_setup_kiosk"));
            // The set-up window, modal itself, is the modal one until the second question is up.
            // (It knows of itself only weakly: the test's own pointer holds it.)
            *awaitSecret = [&, self = std::weak_ptr<std::function<void()>>(awaitSecret)] {
                whenModalUp([&, self](QWidget *secret) {
                    if (secret != &window)
                        answer(secret, QStringLiteral(u"Son mot de passe"), QStringLiteral("kiosk-pw-1"));
                    else if (const auto again = self.lock())
                        QTimer::singleShot(10, [again] { (*again)(); });
                });
            };
            (*awaitSecret)();
        });
        QTest::mouseClick(window.loginButton, Qt::LeftButton);
        QCOMPARE(asked, 2);
        QCOMPARE(window.user->text(), QStringLiteral("QV_SETUP_KIOSK"));
        QVERIFY2(window.findings->toPlainText().contains(QStringLiteral(u"les champs portent maintenant le login du kiosque")),
                 qPrintable(window.findings->toPlainText()));
        photograph(window, QStringLiteral("setup-kiosk-login-made"));
        const technician::CheckReport &report = window.test();
        QVERIFY2(report.firstUsable() && report.problems() == 0, qPrintable(window.findings->toPlainText()));
        QVERIFY(!window.findings->toPlainText().contains(QStringLiteral("kiosk-pw-1")));
    }

    // A first line the kiosk cannot price with is written only when the technician says so.
    void anUnusableFirstLineIsSavedOnlyWhenConfirmed_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("not confirmed: nothing written") << false;
        QTest::newRow("confirmed: written") << true;
    }

    void anUnusableFirstLineIsSavedOnlyWhenConfirmed()
    {
        QFETCH(bool, confirmed);
        const OwnSettings own;
        QTemporaryDir folder;
        SetupWindow window(nullptr, folder.path());
        fillFields(window, testbed::serverAddress() + QStringLiteral(":/nowhere/SHOP.FDB"), TestPassword);
        int asked = 0;
        // The window's own box, asking in Arabic and French, with answers in both.
        whenModalUp([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            ++asked;
            // Closed whatever the checks find (as "not saved" unless answered below).
            auto closed = qScopeGuard([box] { box->reject(); });
            QVERIFY2(box->text().contains(QStringLiteral(u"لن يعرض الكشك أي سعر"))
                         && box->text().contains(QStringLiteral(u"Enregistrer quand même ?")),
                     qPrintable(box->text()));
            QAbstractButton *answer = nullptr;
            for (QAbstractButton *button : box->buttons()) {
                QVERIFY2(button->text().contains(QStringLiteral(u" — ")), qPrintable(button->text()));
                if (box->buttonRole(button) == (confirmed ? QMessageBox::AcceptRole : QMessageBox::RejectRole))
                    answer = button;
            }
            QVERIFY(answer);
            const QString cut = notWholeOnScreen(*box);
            QVERIFY2(cut.isEmpty(), qPrintable(cut));
            if (!confirmed)
                photograph(*box, QStringLiteral("setup-unusable-line-1"));
            closed.dismiss();
            answer->click();
        });
        window.show();
        QCOMPARE(window.save(), confirmed);
        QCOMPARE(asked, 1);
        QCOMPARE(QFile::exists(QDir(folder.path()).filePath(QStringLiteral("Ch.txt"))), confirmed);
        QCOMPARE(QFile::exists(own.file()), confirmed);
    }

    // A barcode scanned into any field closes the window, saving nothing, and is handed on whole;
    // the same characters typed by hand stay in the field.
    void aScanClosesTheWindow()
    {
        QTemporaryDir folder;
        SetupWindow window(nullptr, folder.path());
        window.show();
        window.host1->setText(QStringLiteral("caisse"));
        window.host1->setFocus();
        window.host1->end(false);
        QTest::keyClicks(window.host1, QStringLiteral("6130000000017"));
        QTest::keyClick(window.host1, Qt::Key_Return);
        QTRY_VERIFY(!window.isVisible());
        QCOMPARE(window.scannedCode(), QStringLiteral("6130000000017"));
        QCOMPARE(window.host1->text(), QStringLiteral("caisse"));
        QVERIFY(!QFile::exists(QDir(folder.path()).filePath(QStringLiteral("Ch.txt"))));

        SetupWindow byHand(nullptr, folder.path());
        byHand.show();
        byHand.host1->setFocus();
        QTest::keyClicks(byHand.host1, QStringLiteral("caisse-pc"), Qt::NoModifier, 80);
        QTest::keyClick(byHand.host1, Qt::Key_Return);
        QVERIFY(byHand.isVisible());
        QCOMPARE(byHand.host1->text(), QStringLiteral("caisse-pc"));
    }

    // Left alone, it closes by itself, saving nothing.
    void closesWhenLeftAlone()
    {
        QTemporaryDir folder;
        SetupWindow window(nullptr, folder.path());
        window.database1->setText(QStringLiteral("SHOP.FDB"));
        window.setIdleCloseMilliseconds(200);
        window.show();
        QSignalSpy rejected(&window, &QDialog::rejected);
        QVERIFY(rejected.wait(5000));
        QVERIFY(QDir(folder.path()).isEmpty());
    }

    // Ctrl+Alt+S opens the window after the technician's code; without one after the editor's;
    // without either only while Ch.txt is missing.
    void opensFromTheKioskWithItsCode_data()
    {
        QTest::addColumn<QString>("technicianCode");
        QTest::addColumn<QString>("editorCode");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("opens");
        QTest::newRow("the technician's code") << "97531" << "2468" << "97531" << true;
        QTest::newRow("the editor's code is not the technician's") << "97531" << "2468" << "2468" << false;
        QTest::newRow("no technician's code: the editor's") << "" << "2468" << "2468" << true;
        QTest::newRow("no code at all, Ch.txt there") << "" << "" << "" << false;
    }

    void opensFromTheKioskWithItsCode()
    {
        QFETCH(QString, technicianCode);
        QFETCH(QString, editorCode);
        QFETCH(QString, typed);
        QFETCH(bool, opens);
        TempDatabase db(Engine::Server);
        fillTwoLots(db);
        KioskUnderTest kiosk({db.connectionString(), db.connectionString()});
        kiosk.view->setTechnicianPin(technicianCode.isEmpty() ? QString() : secretcode::hash(technicianCode));
        kiosk.view->setEditorPin(editorCode.isEmpty() ? QString() : secretcode::hash(editorCode));
        int opened = 0;
        kiosk.view->setSetUpWindow([&] {
            ++opened;
            return QString();
        });
        kiosk.show();
        bool asked = false;
        if (!typed.isEmpty()) {
            whenModalUp([&](QWidget *modal) {
                auto *dialog = qobject_cast<EditorPinDialog *>(modal);
                QVERIFY(dialog);
                asked = true;
                QTest::keyClicks(dialog->code, typed, Qt::NoModifier, 40);
                QTest::mouseClick(dialog->ok, Qt::LeftButton);
                if (dialog->isVisible())
                    dialog->reject();
            });
        }
        QTest::keyClick(kiosk.view.get(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QTRY_COMPARE(asked, !typed.isEmpty());
        QCOMPARE(opened, opens ? 1 : 0);
    }
};

QUELVANE_TEST_MAIN(TestSetupWindow)
#include "tst_setupwindow.moc"
