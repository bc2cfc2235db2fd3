#pragma once

#include "shell/ErrorReport.h"
#include "data/Table.h"
#include "kiosk/KioskControls.h"
#include "kiosk/Unite_View.h"
#include "tests/testbed/TestBed.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <QTest>

#include <memory>

// Two lots (1000000000017 at 120.50, 2000000000001 at 280.00, the second also known as EXTRA7)
// and the company record.
inline void fillTwoLots(testbed::TempDatabase &db)
{
    db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION, PRIX_DETAIL,"
                              " ETAT_LOTS) values (1, 1, '1000000000017', 'Lait entier 1 L', 120.5, 'Actif')"));
    db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION, PRIX_DETAIL,"
                              " ETAT_LOTS) values (2, 2, '2000000000001', 'Huile 1 L', 280, 'Actif')"));
    db.execute(QStringLiteral("insert into MULITE_CODE_BARRE (CLE_MULITE, CODE_BARRE, CLE_LOTS_AUTO) values (1, 'EXTRA7', 2)"));
    db.execute(QStringLiteral("insert into ENTREPRISE values (1, 'Shop', null)"));
}

// The demo tool's shop (its banners, its lots) made in a folder: the database's path, or nothing
// when the tool failed.
inline QString makeDemoShop(const QString &folder)
{
    QProcess demo;
    demo.start(testbed::executable(QStringLiteral("quelvane-demo-db")), {folder});
    if (!demo.waitForFinished(60000) || demo.exitStatus() != QProcess::NormalExit || demo.exitCode() != 0)
        return QString();
    return QDir(folder).filePath(QStringLiteral("demo.fdb"));
}

// What the tests' kiosks run on: no splash wait, and timers that never fire by themselves during a
// test. Tests about a timer give it a short interval of their own and wait for its signal.
inline KioskIntervals testIntervals()
{
    KioskIntervals intervals;
    intervals.splash = 0;
    intervals.reset = 3600 * 1000;
    intervals.idleFrame = 3600 * 1000;
    intervals.resultAtLeast = 0; // tests about it give it its time and a clock of their own
    intervals.serverCheck = 3600 * 1000;
    return intervals;
}

// A kiosk window started in a directory of its own, with the error box replaced so that tests
// read its messages instead of clicking them away.
class KioskUnderTest
{
public:
    explicit KioskUnderTest(const QStringList &chTxtLines, bool writeChTxt = true,
                            const KioskIntervals &intervals = testIntervals())
    {
        if (writeChTxt)
            testbed::writeChTxt(m_dir.path(), chTxtLines);
        m_previousReporter = errorreport::currentReporter();
        errorreport::setReporter([this](const QString &caption, const QString &text) {
            captions << caption;
            messages << text;
        });
        const QString previous = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        view = std::make_unique<TF_View>(intervals);
        QDir::setCurrent(previous);
        F_View = view.get();
    }

    ~KioskUnderTest()
    {
        F_View = nullptr;
        view.reset();
        errorreport::setReporter(m_previousReporter);
    }

    void show()
    {
        view->show();
        view->activateWindow();
        QApplication::setActiveWindow(view.get());
        QTest::qWait(1); // what failed at the start is said once the window is on the screen
    }

    // Types as the scanner does: the characters, then Enter.
    void scan(const QString &code)
    {
        QTest::keyClicks(view->cxTextEdit1, code);
        QTest::keyClick(view->cxTextEdit1, Qt::Key_Return);
    }

    QString directory() const { return m_dir.path(); }

    std::unique_ptr<TF_View> view;
    QStringList messages;
    QStringList captions;

private:
    QTemporaryDir m_dir;
    errorreport::Reporter m_previousReporter;
};
