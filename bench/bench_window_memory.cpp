// Prints the kiosk's resident memory over many scans typed into the real window, with a reset
// tick after each, as months on a shop floor would add them up.
//   bench_window_memory [SCANS] [--x11] [--check-each-lookup]
//       embedded engine, demo-sized catalogue; 50000 scans by default; --x11: on the X server of
//       DISPLAY, not off-screen; --check-each-lookup: the tables' versions read at every lookup, as
//       at a customer's pace (they are read at most once a second, and scans typed here come faster)
#include "data/Attachment.h"
#include "data/ConnectionParameters.h"
#include "data/PosSchema.h"
#include "kiosk/KioskControls.h"
#include "kiosk/Unite_View.h"
#include "tests/testbed/TestBed.h"

#include "bench/ResidentMemory.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Resident memory once the allocator has handed back what it keeps of freed blocks, so that
// what is counted is what the program still holds.
long trimmedResidentKiB()
{
    malloc_trim(0);
    return residentKiB();
}

QString code(int i)
{
    return QStringLiteral("613%1").arg(i, 10, 10, QChar(u'0'));
}

// What a line edit keeps when it is emptied one way or the other after each code typed into it.
long fieldGrowthKiB(int rounds, bool withClear)
{
    QLineEdit field;
    const long before = trimmedResidentKiB();
    for (int i = 0; i < rounds; ++i) {
        QTest::keyClicks(&field, code(i % 50));
        if (withClear)
            field.clear();
        else
            field.setText(QString());
    }
    return trimmedResidentKiB() - before;
}

} // namespace

int main(int argc, char **argv)
{
    bool onX = false;
    bool checkEachLookup = false;
    for (int i = 1; i < argc; ++i) {
        onX = onX || QByteArray(argv[i]) == "--x11";
        checkEachLookup = checkEachLookup || QByteArray(argv[i]) == "--check-each-lookup";
    }
    qputenv("QT_QPA_PLATFORM", onX ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    const int scans = argc > 1 && atoi(argv[1]) > 0 ? std::max(1000, atoi(argv[1])) : 50000;

    testbed::TempDatabase db(testbed::Engine::Embedded);
    db.execute(QStringLiteral(
        "execute block as declare i integer = 0; begin while (i < 50) do begin "
        "insert into ARTICL_LOTS (CLE_PRODUIT, CLE_LOTS_AUTO, CODE_BARRE, DESIGNATION, PRIX_DETAIL, PROMOTION, ETAT_LOTS) "
        "values (:i, :i, '613' || lpad(:i, 10, '0'), 'Article ' || :i, 10 + :i, 'False', 'Actif'); i = i + 1; end end"));
    db.detach();
    testbed::writeChTxt(db.directory(), {db.connectionString(), db.connectionString()});
    QDir::setCurrent(db.directory());

    if (checkEachLookup) {
        ConnectionParameters parameters = connectionparameters::current();
        parameters.tableCheckMilliseconds = 0;
        connectionparameters::install(parameters);
    }
    TF_View view;
    view.resize(TF_View::DesignWidth, TF_View::DesignHeight);
    view.show();
    QApplication::setActiveWindow(&view);
    QApplication::processEvents();

    std::printf("\n%d scans typed into the kiosk window (%s), a reset tick after each%s\n\n", scans,
                onX ? "on an X server" : "off-screen", checkEachLookup ? ", the tables' versions read at each lookup" : "");
    std::printf("| %10s | %13s | %12s |\n", "scans", "resident KiB", "ms per scan");
    std::printf("|%s|%s|%s|\n", QByteArray(12, '-').constData(), QByteArray(15, '-').constData(),
                QByteArray(14, '-').constData());
    std::vector<int> marks = {500, 1000, 2000, 5000, 10000, scans / 2, scans};
    std::sort(marks.begin(), marks.end());
    marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
    std::erase_if(marks, [scans](int mark) { return mark > scans; });
    QElapsedTimer clock;
    clock.start();
    int done = 0;
    for (int mark : marks) {
        for (; done < mark; ++done) {
            QTest::keyClicks(view.cxTextEdit1, code(done % 60)); // one in six is not registered
            QTest::keyClick(view.cxTextEdit1, Qt::Key_Return);
            view.Timer1Timer();
            if (done % 100 == 0)
                QApplication::processEvents();
        }
        std::printf("| %10d | %13ld | %12.3f |\n", done, trimmedResidentKiB(), double(clock.elapsed()) / done);
    }

    const int rounds = 20000;
    std::printf("\nA bare line edit after %d codes: emptied with clear() %+ld KiB, with setText() %+ld KiB\n", rounds,
                fieldGrowthKiB(rounds, true), fieldGrowthKiB(rounds, false));
    return 0;
}
