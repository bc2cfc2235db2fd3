// The shop's code before the shop information editor.
#include "tests/KioskFixture.h"
#include "kiosk/EditorPinDialog.h"
#include "shell/ScanBurst.h"
#include "shopinfo/Uentet.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QFile>
#include <QTest>

using namespace std::chrono;
using namespace testbed;

namespace {

struct Attempt
{
    const char *typed;
    int atSecond;
    EditorPin::Verdict verdict;
};

using Attempts = std::vector<Attempt>;

} // namespace

Q_DECLARE_METATYPE(Attempts)

class TestPin : public QObject
{
    Q_OBJECT

    std::optional<TempDatabase> m_db;

    // The shop's database, made by the first case that needs one: the code and the scan burst
    // are checked without (as they are under Wine, with no database at hand).
    TempDatabase &db()
    {
        if (!m_db) {
            m_db.emplace(Engine::Embedded);
            m_db->execute(QStringLiteral("insert into ENTET (CLE_ENTET, NOM_SUPERET) values (1, 'SHOP')"));
            m_db->execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION,"
                                         " PRIX_DETAIL, ETAT_LOTS) values (1, 1, '6130001000014', 'Lait', 110, 'Actif')"));
            m_db->detach();
        }
        return *m_db;
    }

    // Clicks the shop information picture; `inDialog` runs once the code dialog is up (if it
    // comes), and an editor that opens is closed at once. Returns whether an editor opened.
    bool clickTheShopPicture(TF_View &v, const std::function<void(EditorPinDialog &)> &inDialog)
    {
        struct Watch
        {
            bool editorOpened = false;
            bool dialogSeen = false;
            bool over = false;
        };
        auto watch = std::make_shared<Watch>();
        std::function<void()> look = [&v, watch, &inDialog, &look] {
            if (watch->over)
                return;
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *dialog = qobject_cast<EditorPinDialog *>(modal); dialog && !watch->dialogSeen) {
                watch->dialogSeen = true;
                inDialog(*dialog);
            } else if (auto *editor = qobject_cast<TFentet *>(modal)) {
                watch->editorOpened = true;
                editor->close();
                return;
            }
            QTimer::singleShot(20, &v, look);
        };
        QTimer::singleShot(20, &v, look);
        QTest::mouseClick(v.cxImage1, Qt::LeftButton);
        watch->over = true;
        QTest::qWait(50); // the last look sees it over
        return watch->editorOpened;
    }

private slots:
    void locksAfterThreeWrongCodes_data()
    {
        using V = EditorPin::Verdict;
        QTest::addColumn<Attempts>("attempts");
        QTest::newRow("right") << Attempts{{"2468", 0, V::Accepted}};
        QTest::newRow("wrong, then right") << Attempts{{"1234", 0, V::Wrong}, {"2468", 1, V::Accepted}};
        QTest::newRow("a right code ends the run of wrong ones")
            << Attempts{{"1", 0, V::Wrong}, {"2", 0, V::Wrong}, {"2468", 0, V::Accepted}, {"3", 0, V::Wrong},
                        {"4", 0, V::Wrong}, {"2468", 0, V::Accepted}};
        QTest::newRow("three wrong lock it for a minute, the right code too")
            << Attempts{{"1", 0, V::Wrong}, {"2", 1, V::Wrong}, {"3", 2, V::Wrong}, {"2468", 3, V::Locked},
                        {"2468", 61, V::Locked}, {"2468", 62, V::Accepted}};
        QTest::newRow("after the lock, three more wrong to lock again")
            << Attempts{{"1", 0, V::Wrong}, {"2", 0, V::Wrong}, {"3", 0, V::Wrong}, {"4", 60, V::Wrong},
                        {"5", 60, V::Wrong}, {"6", 60, V::Wrong}, {"2468", 61, V::Locked}};
        QTest::newRow("a longer or shorter code") << Attempts{{"24680", 0, V::Wrong}, {"246", 0, V::Wrong}, {"", 0, V::Wrong}};
    }

    void locksAfterThreeWrongCodes()
    {
        QFETCH(Attempts, attempts);
        EditorPin pin(QStringLiteral("2468"));
        const auto start = EditorPin::Clock::now();
        for (const Attempt &a : attempts) {
            const auto now = start + seconds(a.atSecond);
            QCOMPARE(pin.check(QString::fromLatin1(a.typed), now), a.verdict);
        }
    }

    // The wrong codes and the lock outlive a restart of the kiosk (they lived in memory: a
    // restart gave three more tries at once).
    void theLockOutlivesARestart()
    {
        QTemporaryDir state;
        const QString file = state.filePath(QStringLiteral("editor-code"));
        const auto now = EditorPin::Clock::now();
        {
            EditorPin pin(QStringLiteral("2468"), file);
            QCOMPARE(pin.check(QStringLiteral("1"), now), EditorPin::Verdict::Wrong);
            QCOMPARE(pin.check(QStringLiteral("2"), now), EditorPin::Verdict::Wrong);
        }
        {
            EditorPin restarted(QStringLiteral("2468"), file);
            QCOMPARE(restarted.check(QStringLiteral("3"), now), EditorPin::Verdict::Wrong); // the third in a row
            QVERIFY(restarted.lockedSeconds(now) > 0);
        }
        {
            EditorPin restarted(QStringLiteral("2468"), file);
            const int left = restarted.lockedSeconds(EditorPin::Clock::now());
            QVERIFY2(left > 50 && left <= 60, qPrintable(QString::number(left)));
            QCOMPARE(restarted.check(QStringLiteral("2468"), EditorPin::Clock::now()), EditorPin::Verdict::Locked);
            QCOMPARE(restarted.check(QStringLiteral("2468"), EditorPin::Clock::now() + std::chrono::seconds(61)),
                     EditorPin::Verdict::Accepted);
        }
        // The right code clears the file: a restart then starts afresh.
        QVERIFY(!QFile::exists(file));
        QCOMPARE(EditorPin(QStringLiteral("2468"), file).lockedSeconds(EditorPin::Clock::now()), 0);
    }

    // Through the kiosk: without a code set the click opens the editor as it always did; with
    // one, the editor opens only after the right code.
    void asksBeforeTheEditorOpens()
    {
        {
            KioskUnderTest kiosk({db().connectionString(), db().connectionString()});
            kiosk.show();
            QVERIFY(clickTheShopPicture(*kiosk.view, [](EditorPinDialog &) { QFAIL("no code is set"); }));
        }
        KioskUnderTest kiosk({db().connectionString(), db().connectionString()});
        kiosk.view->setEditorPin(QStringLiteral("2468"));
        kiosk.show();
        TF_View &v = *kiosk.view;

        // Cancelled: no editor.
        QVERIFY(!clickTheShopPicture(v, [](EditorPinDialog &d) { d.reject(); }));
        QCOMPARE(v.focusWidget(), v.cxTextEdit1);

        // A wrong code: the dialog says so and stays; then the right one opens the editor.
        QString said;
        QVERIFY(clickTheShopPicture(v, [&](EditorPinDialog &d) {
            QTest::keyClicks(d.code, QStringLiteral("1111"));
            QTest::keyClick(d.code, Qt::Key_Return);
            said = d.status->text();
            QVERIFY(d.isVisible());
            QCOMPARE(d.code->text(), QString());
            QTest::keyClicks(d.code, QStringLiteral("2468"));
            QTest::keyClick(d.code, Qt::Key_Return);
        }));
        QVERIFY(said.contains(QStringLiteral("Code incorrect")));

        // Three wrong codes: locked, the right one is not even tried.
        QString locked;
        bool inputOff = false;
        QVERIFY(!clickTheShopPicture(v, [&](EditorPinDialog &d) {
            for (const char *wrong : {"1", "2", "3"}) {
                QTest::keyClicks(d.code, QString::fromLatin1(wrong));
                QTest::keyClick(d.code, Qt::Key_Return);
            }
            locked = d.status->text();
            inputOff = !d.code->isEnabled() && !d.ok->isEnabled();
            if (!qEnvironmentVariableIsEmpty("QUELVANE_SCREENSHOT_DIR"))
                d.grab().save(QDir(qEnvironmentVariable("QUELVANE_SCREENSHOT_DIR")).filePath(QStringLiteral("editor-pin-locked.png")));
            d.reject();
        }));
        QVERIFY2(locked.contains(QStringLiteral("attendez 60 s")), qPrintable(locked));
        QVERIFY(inputOff);
        // Still locked at the next click.
        QVERIFY(!clickTheShopPicture(v, [&](EditorPinDialog &d) {
            inputOff = !d.code->isEnabled() && !d.ok->isEnabled();
            d.reject();
        }));
        QVERIFY(inputOff);
    }

    // What a scanner types is told from what a hand types by its speed.
    void tellsAScanFromAHand_data()
    {
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("milliseconds");
        QTest::addColumn<bool>("scanned");
        QTest::newRow("EAN-13 at once") << 13 << 0 << true;
        QTest::newRow("EAN-13 at 5 ms a key") << 13 << 60 << true;
        QTest::newRow("EAN-8 at 30 ms a key") << 8 << 210 << true;
        QTest::newRow("eight keys by hand") << 8 << 900 << false;
        QTest::newRow("six keys, just too slow") << 6 << 151 << false;
        QTest::newRow("a short code, however fast") << 5 << 0 << false;
    }

    void tellsAScanFromAHand()
    {
        QFETCH(int, characters);
        QFETCH(int, milliseconds);
        QFETCH(bool, scanned);
        QCOMPARE(ScanBurst::looksScanned(characters, milliseconds), scanned);
    }

    // A customer's scan that lands in the code dialog is looked up, and counts as no wrong code.
    void handsAScanInTheDialogToTheField()
    {
        KioskUnderTest kiosk({db().connectionString(), db().connectionString()});
        kiosk.view->setEditorPin(QStringLiteral("2468"));
        kiosk.show();
        TF_View &v = *kiosk.view;
        for (int i = 0; i < EditorPin::WrongInARowToLock; ++i) {
            QVERIFY(!clickTheShopPicture(v, [](EditorPinDialog &d) {
                QTest::keyClicks(d.code, QStringLiteral("6130001000014"));
                QTest::keyClick(d.code, Qt::Key_Return);
            }));
            QTRY_COMPARE(v.cxCurrencyEdit1->text(), QStringLiteral("110.00"));
            QCOMPARE(v.cxTextEdit1->text(), QStringLiteral("6130001000014"));
            v.Timer1Timer();
        }
        QCOMPARE(kiosk.messages, QStringList());
        // Not locked: the scans were not codes.
        bool inputOn = false;
        QVERIFY(!clickTheShopPicture(v, [&inputOn](EditorPinDialog &d) {
            inputOn = d.code->isEnabled() && d.ok->isEnabled() && d.status->text().isEmpty();
            d.reject();
        }));
        QVERIFY(inputOn);
    }

    // The code typed at a scanner's speed (a code card, a keyboard macro) is the code: it opens
    // the editor and is neither shown in the barcode field nor looked up (nor logged as a slow
    // lookup). It was taken for a customer's scan.
    void theCodeTypedFastIsTheCode()
    {
        KioskUnderTest kiosk({db().connectionString(), db().connectionString()});
        kiosk.view->setEditorPin(QStringLiteral("24681357"));
        kiosk.show();
        TF_View &v = *kiosk.view;
        v.Timer1Timer();
        QVERIFY(clickTheShopPicture(v, [](EditorPinDialog &d) {
            QTest::keyClicks(d.code, QStringLiteral("24681357"));
            QTest::keyClick(d.code, Qt::Key_Return);
        }));
        QTest::qWait(50);
        QCOMPARE(v.cxTextEdit1->text(), QString());
        QCOMPARE(v.cxCurrencyEdit1->text(), QString());
        QCOMPARE(kiosk.messages, QStringList());
    }

    // A dialog left open returns the kiosk to its customers by itself.
    void closesWhenLeftAlone()
    {
        EditorPin pin(QStringLiteral("2468"));
        EditorPinDialog dialog(pin, nullptr, 400);
        if (!qEnvironmentVariableIsEmpty("QUELVANE_SCREENSHOT_DIR")) {
            dialog.show();
            QTest::keyClicks(dialog.code, QStringLiteral("24"));
            dialog.grab().save(QDir(qEnvironmentVariable("QUELVANE_SCREENSHOT_DIR")).filePath(QStringLiteral("editor-pin.png")));
        }
        QElapsedTimer clock;
        clock.start();
        // Typing puts the closing off.
        QTimer::singleShot(300, &dialog, [&dialog] { QTest::keyClicks(dialog.code, QStringLiteral("1")); });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY2(clock.elapsed() >= 650, qPrintable(QString::number(clock.elapsed())));
    }
};

QUELVANE_TEST_MAIN(TestPin)
#include "tst_pin.moc"
