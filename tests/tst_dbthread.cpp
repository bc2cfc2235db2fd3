// The bounded wait for a connection's thread, on its own: what the caller sees of a quick call, a
// slow one, one past its bound and one that does not give way at the first cut.
#include "data/DatabaseThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace std::chrono;

class TestDatabaseThread : public QObject
{
    Q_OBJECT

private slots:
    // A quick call is waited for without the event loop: nothing queued meanwhile runs before it
    // returns, so nothing on screen changes between a lookup's start and its result.
    void quickCallLeavesTheEventLoopAlone()
    {
        DatabaseThread thread;
        bool ran = false;
        QTimer::singleShot(0, this, [&ran] { ran = true; });
        int cuts = 0;
        const bool answered = thread.call([] { std::this_thread::sleep_for(milliseconds(20)); }, seconds(5),
                                          [&cuts] { ++cuts; });
        QVERIFY(answered);
        QCOMPARE(cuts, 0);
        QVERIFY(!ran);
        QTRY_VERIFY(ran);
    }

    // A slow call within its bound: the caller's event loop turns meanwhile (timers fire), and
    // the call is not cut.
    void slowCallKeepsTheLoopTurning()
    {
        DatabaseThread thread;
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start(50);
        int cuts = 0;
        QVERIFY(thread.call([] { std::this_thread::sleep_for(milliseconds(600)); }, seconds(5), [&cuts] { ++cuts; }));
        QCOMPARE(cuts, 0);
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    }

    // Past its bound the call is cut, and the caller returns only once the task has left: a task
    // that does not give way at the first cut is cut again until it does.
    void callPastItsBoundIsCutUntilItReturns_data()
    {
        QTest::addColumn<int>("cutsItIgnores");
        QTest::newRow("gives way at once") << 0;
        QTest::newRow("ignores two cuts") << 2;
    }

    void callPastItsBoundIsCutUntilItReturns()
    {
        QFETCH(int, cutsItIgnores);
        DatabaseThread thread;
        std::atomic<int> cuts{0};
        std::atomic<bool> left{false};
        QElapsedTimer clock;
        clock.start();
        const bool answered = thread.call(
            [&] {
                while (cuts <= cutsItIgnores)
                    std::this_thread::sleep_for(milliseconds(5));
                left = true;
            },
            milliseconds(300), [&cuts] { ++cuts; });
        const qint64 waited = clock.elapsed();
        QVERIFY(!answered);
        QVERIFY(left);
        QCOMPARE(cuts.load(), cutsItIgnores + 1);
        // The bound, then half a second for each cut ignored.
        QVERIFY2(waited >= 290 && waited < 300 + cutsItIgnores * 500 + 400, qPrintable(QString::number(waited)));
    }

    // One call after another on the same thread, each answered, with what it did in order.
    void runsCallsInTurn()
    {
        DatabaseThread thread;
        QStringList done;
        for (int i = 0; i < 5; ++i)
            QVERIFY(thread.call([&done, i] { done << QString::number(i); }, seconds(5), [] {}));
        QCOMPARE(done, (QStringList{"0", "1", "2", "3", "4"}));
    }

    void noAnswerSaysHowLongItWaited()
    {
        QCOMPARE(NoAnswer(milliseconds(8000)).message(), QStringLiteral("The database does not answer (no reply within 8 s)."));
        QCOMPARE(NoAnswer(milliseconds(6900)).message(), QStringLiteral("The database does not answer (no reply within 6.9 s)."));
    }
};

QTEST_GUILESS_MAIN(TestDatabaseThread)
#include "tst_dbthread.moc"
