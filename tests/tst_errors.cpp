#include "tests/testbed/TestBed.h"
#include "base/Error.h"
#include "base/Log.h"
#include "shell/ErrorReport.h"
#include "shell/InputHold.h"
#include "shell/Translations.h"
#include "shopinfo/PictureBox.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

namespace {

// A focusable widget that writes down the characters of the keys it gets, Enter as \r.
class KeyRecorder : public QWidget
{
public:
    explicit KeyRecorder(QWidget *parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    QString typed;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        typed += event->key() == Qt::Key_Return ? QStringLiteral("\r") : event->text();
    }
};

// A window with a focused KeyRecorder, as the kiosk's barcode field stands.
struct FocusedField
{
    QWidget window;
    KeyRecorder field{&window};

    bool focus()
    {
        window.show();
        field.setFocus();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitFor([this] { return field.hasFocus(); });
    }
};

} // namespace

// The application's one error display.
class TestErrors : public QObject
{
    Q_OBJECT

private slots:
    void endsTheTextWithAFullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Field 'X' not found" << "Field 'X' not found.";
        QTest::newRow("full stop") << "Lock time-out." << "Lock time-out.";
        QTest::newRow("exclamation mark, code 33") << "Stop!" << "Stop!";
        QTest::newRow("closing parenthesis, code 41") << "List index out of bounds (1)" << "List index out of bounds (1)";
        QTest::newRow("hyphen, code 45") << "a -" << "a -";
        QTest::newRow("slash, code 47") << "C:/" << "C:/.";
        QTest::newRow("digit") << "error 404" << "error 404.";
        QTest::newRow("Arabic letter") << QStringLiteral("خطأ") << QStringLiteral("خطأ.");
        QTest::newRow("empty") << "" << "";
    }

    void endsTheTextWithAFullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(errorreport::boxText(message), shown);
    }

    // What escapes a handler is shown once, captioned with the program's name; the rest of the
    // handler is skipped and the program carries on.
    void reportsWhatEscapesAHandler()
    {
        QStringList seen;
        errorreport::setReporter([&](const QString &caption, const QString &text) { seen << caption + u'|' + text; });
        bool after = false;
        QVERIFY(!errorreport::guarded([&] {
            throw Error(QStringLiteral("Cannot load client library: Fbclient.dll"));
            after = true;
        }));
        QVERIFY(!after);
        QVERIFY(errorreport::guarded([] {}));
        errorreport::setReporter(nullptr);
        QCOMPARE(seen, QStringList{QStringLiteral("tst_errors|Cannot load client library: Fbclient.dll.")});
    }

    // Nobody may be at the kiosk: the box closes by itself, text, icon and caption as they were.
    void closesTheBoxByItself()
    {
        errorreport::setAutoCloseMilliseconds(300);
        QString text;
        QString caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer::singleShot(100, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                text = box->text();
                caption = box->windowTitle();
                icon = box->icon();
            }
        });
        QElapsedTimer clock;
        clock.start();
        errorreport::report(QStringLiteral("Unable to complete network request to host shop"));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(clock.elapsed() >= 250);
        QCOMPARE(text, QStringLiteral("Unable to complete network request to host shop."));
        QCOMPARE(caption, QStringLiteral("tst_errors"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        errorreport::setAutoCloseMilliseconds(errorreport::DefaultAutoCloseMilliseconds);
    }

    // A scan typed while the box is up closes it and reaches the field it was typed into, whole
    // and in order; an Enter alone only closes the box.
    void handsAScanTypedIntoTheBoxOn_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("received");
        QTest::newRow("scan") << "6130001000014\r" << "6130001000014\r";
        QTest::newRow("Enter alone") << "\r" << "";
    }

    void handsAScanTypedIntoTheBoxOn()
    {
        QFETCH(QString, typed);
        QFETCH(QString, received);
        FocusedField focused;
        QVERIFY(focused.focus());
        KeyRecorder &field = focused.field;

        QTimer::singleShot(100, [&] {
            QWidget *box = QApplication::activeModalWidget();
            QVERIFY(box);
            for (QChar c : typed) {
                if (c == u'\r')
                    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
                else
                    QTest::keyClicks(box->focusWidget() ? box->focusWidget() : box, QString(c));
            }
        });
        QElapsedTimer clock;
        clock.start();
        errorreport::showMessageBox(QStringLiteral("quelvane"), QStringLiteral("Error reading data from the connection."));
        QVERIFY(clock.elapsed() < errorreport::DefaultAutoCloseMilliseconds);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QTRY_COMPARE(field.typed, received);
        QTest::qWait(50);
        QCOMPARE(field.typed, received);
    }

    // A scan whose first half was held back (by a wait for the database, or by the message box
    // it closed) and whose second half comes from the window system before the held keys were
    // handed on reaches the field whole and in order, never its second half first.
    void aScanStraddlingAHoldStaysInOrder_data()
    {
        QTest::addColumn<bool>("heldByTheBox");
        QTest::newRow("held by a wait") << false;
        QTest::newRow("caught by the message box") << true;
    }

    void aScanStraddlingAHoldStaysInOrder()
    {
        QFETCH(bool, heldByTheBox);
        FocusedField focused;
        QVERIFY(focused.focus());
        KeyRecorder &field = focused.field;

        if (heldByTheBox) {
            QTimer::singleShot(100, [] {
                QWidget *box = QApplication::activeModalWidget();
                QVERIFY(box);
                QTest::keyClicks(box->focusWidget() ? box->focusWidget() : box, QStringLiteral("613000"));
            });
            errorreport::showMessageBox(QStringLiteral("quelvane"), QStringLiteral("Error reading data from the connection."));
        } else {
            InputHold hold;
            QTest::keyClicks(&field, QStringLiteral("613000"));
            QCOMPARE(field.typed, QString());
        }
        // The rest of the burst, delivered at once.
        QTest::keyClicks(&field, QStringLiteral("1000014"));
        QTest::keyClick(&field, Qt::Key_Return);
        QTRY_COMPARE(field.typed, QStringLiteral("6130001000014\r"));
        QVERIFY(!inputqueue::busy());
        // Once everything was handed on, keys go straight to the field again.
        QTest::keyClicks(&field, QStringLiteral("7"));
        QCOMPARE(field.typed, QStringLiteral("6130001000014\r7"));
    }

    // The log file stays within its cap: past it the file becomes the one old file kept.
    void capsTheLogFile()
    {
        QTemporaryDir top;
        const QString logFolder = top.filePath(QStringLiteral("state/quelvane"));
        QVERIFY(applog::startFile(logFolder, 4000));
        const QString line = QString(80, u'x');
        for (int i = 0; i < 200; ++i)
            qCInfo(lcKiosk).noquote() << i << line;
        applog::stopFile();
        const QDir folder(logFolder);
        QCOMPARE(folder.entryList(QDir::Files, QDir::Name), (QStringList{QStringLiteral("quelvane.log"), QStringLiteral("quelvane.log.1")}));
        const qint64 lineBytes = 150;
        QVERIFY(QFileInfo(folder.filePath(QStringLiteral("quelvane.log"))).size() < 4000 + lineBytes);
        QVERIFY(QFileInfo(folder.filePath(QStringLiteral("quelvane.log.1"))).size() < 4000 + lineBytes);
        QFile current(folder.filePath(QStringLiteral("quelvane.log")));
        QVERIFY(current.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = current.readAll().trimmed().split('\n');
        QVERIFY2(lines.last().endsWith("info quelvane.kiosk: 199 " + line.toLatin1()), lines.last().constData());
#ifndef Q_OS_WIN // there the user's local application data is the user's alone by its own rights
        // The user's alone, the folder and both files, also the one made at the rotation.
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
        const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                          | QFile::ExeOther;
        for (const QString &name : {QStringLiteral("quelvane.log"), QStringLiteral("quelvane.log.1")})
            QCOMPARE(QFileInfo(folder.filePath(name)).permissions() & (ownerOnly | others), ownerOnly);
        QCOMPARE(QFileInfo(logFolder).permissions() & others, QFile::Permissions());
#endif
    }

    // Two copies write one log for a moment at a hand-over. When the other copy rotates it, this
    // one writes into the new file, not on into the renamed one (which its own rotation would
    // then remove, with the other copy's lines).
    void writesOnAfterAnotherCopyRotated()
    {
        QTemporaryDir top;
        QVERIFY(applog::startFile(top.path(), 100000));
        const auto stop = qScopeGuard([] { applog::stopFile(); });
        qCInfo(lcKiosk) << "before the rotation";
        const QString path = applog::filePath();
        // The other copy's rotation.
        QVERIFY(QFile::rename(path, path + QStringLiteral(".1")));
        {
            QFile fresh(path);
            QVERIFY(fresh.open(QIODevice::WriteOnly | QIODevice::Append));
            fresh.write("other copy's line\n");
        }
        qCInfo(lcKiosk) << "after the rotation";
        applog::stopFile();
        auto read = [](const QString &name) {
            QFile file(name);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray current = read(path);
        const QByteArray old = read(path + QStringLiteral(".1"));
        QVERIFY2(current.startsWith("other copy's line\n") && current.contains("after the rotation"), current.constData());
        QVERIFY(old.contains("before the rotation"));
        QVERIFY(!old.contains("after the rotation"));
    }

    // Qt's own words in the machine's language: the picture boxes' menu and the standard buttons.
    void speaksTheMachinesLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("menu");
        QTest::addColumn<QString>("ok");
        QTest::newRow("French") << "fr_FR"
            << QStringList{QStringLiteral("Co&uper"), QStringLiteral("Cop&ier"), QStringLiteral("Co&ller"), QStringLiteral("Supprimer"),
                           QString(), QStringLiteral("Ouvrir..."), QStringLiteral("Enregistrer sous...")}
            << "OK";
        QTest::newRow("Arabic") << "ar_DZ"
            << QStringList{QStringLiteral(u"&قصّ"), QStringLiteral(u"ا&نسخ"), QStringLiteral(u"أل&صق"), QStringLiteral(u"احذف"),
                           QString(), QStringLiteral(u"افتح..."), QStringLiteral(u"احفظ كَ‍...")}
            << QStringLiteral(u"حسنًا");
        QTest::newRow("no translation") << "C"
            << QStringList{QStringLiteral("Cu&t"), QStringLiteral("&Copy"), QStringLiteral("&Paste"), QStringLiteral("Delete"),
                           QString(), QStringLiteral("Open..."), QStringLiteral("Save As...")}
            << "OK";
    }

    void speaksTheMachinesLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, menu);
        QFETCH(QString, ok);
        QCOMPARE(translations::installQtTranslations(QLocale(locale)), locale != u"C");
        const auto back = qScopeGuard([] { translations::installQtTranslations(QLocale::c()); });
        PictureBox box(PictureBox::Fit::Stretch);
        QMenu shown;
        box.fillContextMenu(shown);
        QStringList texts;
        for (const QAction *action : shown.actions())
            texts << action->text();
        QCOMPARE(texts, menu);
        QMessageBox message(QMessageBox::Critical, QString(), QString(), QMessageBox::Ok);
        QCOMPARE(message.button(QMessageBox::Ok)->text(), ok);
    }
};

QUELVANE_TEST_MAIN(TestErrors)
#include "tst_errors.moc"
