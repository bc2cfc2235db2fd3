// The bounded wait for a connection's thread, on its own: what the caller sees of a quick call, a
// slow one, one past its bound (given up and left to itself), one on a server that is slow but
// alive, and one still running when the program ends.
#include "data/DatabaseThread.h"
#include "tests/testbed/TestBed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono;

namespace {

// A task that runs until it is let go.
struct Gate
{
    std::atomic<bool> open{false};
    void pass(milliseconds atMost = hours(1)) const
    {
        const auto until = steady_clock::now() + atMost;
        while (!open && steady_clock::now() < until)
            std::this_thread::sleep_for(milliseconds(2));
    }
};

} // namespace

class TestDatabaseThread : public QObject
{
    Q_OBJECT

private slots:
    // A quick call is waited for without the event loop: nothing queued meanwhile runs before it
    // returns, so nothing on screen changes between a lookup's start and its result. The call
    // takes 2 ms of the quiet moment's 100: the rest is for a busy machine to hand it over and back.
    void quickCallLeavesTheEventLoopAlone()
    {
        DatabaseThread thread;
        bool ran = false;
        QTimer::singleShot(0, this, [&ran] { ran = true; });
        QVERIFY(thread.call([] { std::this_thread::sleep_for(milliseconds(2)); }, Patience::within(seconds(5))));
        QVERIFY(!ran);
        QTRY_VERIFY(ran);
    }

    // A slow call within its bound: the caller's event loop turns meanwhile (timers fire). The
    // call lasts until the caller's timer has fired five times, which it can only do while the
    // loop turns: a wait that kept the loop still would hold it to the bound and give it up.
    void slowCallKeepsTheLoopTurning()
    {
        DatabaseThread thread;
        auto ticks = std::make_shared<std::atomic<int>>(0);
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [ticks] { ++*ticks; });
        timer.start(50);
        QVERIFY(thread.call(
            [ticks] {
                while (*ticks < 5)
                    std::this_thread::sleep_for(milliseconds(2));
            },
            Patience::within(seconds(30))));
        QVERIFY2(*ticks >= 5, qPrintable(QString::number(*ticks)));
    }

    // Past its bound a call is given up, not waited for: the caller goes on while the task still
    // runs, the next call runs at once on a fresh thread, and the task's clean-up runs on its own
    // thread when it finally returns. The task is held until the test lets it go, so an answer
    // can only mean that the call was not given up; the time says only that it was not given up
    // early.
    void callPastItsBoundIsLeftToItself()
    {
        DatabaseThread thread;
        auto gate = std::make_shared<Gate>();
        auto cleanedUpOn = std::make_shared<std::atomic<std::thread::id>>();
        const auto taskThread = std::make_shared<std::atomic<std::thread::id>>();
        QElapsedTimer clock;
        clock.start();
        const DatabaseThread::Outcome outcome = thread.call(
            [gate, taskThread] {
                *taskThread = std::this_thread::get_id();
                gate->pass(seconds(20));
            },
            Patience::within(milliseconds(300)), [cleanedUpOn] { *cleanedUpOn = std::this_thread::get_id(); });
        const qint64 waited = clock.elapsed();
        QCOMPARE(outcome.kind(), DatabaseThread::Outcome::GivenUp);
        QVERIFY2(waited >= 290, qPrintable(QString::number(waited)));
        QCOMPARE(DatabaseThread::abandonedStillRunning(), 1);

        bool next = false;
        QVERIFY(thread.call([&next] { next = true; }, Patience::within(seconds(1))));
        QVERIFY(next);
        QCOMPARE(cleanedUpOn->load(), std::thread::id());

        gate->open = true;
        QTRY_COMPARE(DatabaseThread::abandonedStillRunning(), 0);
        QCOMPARE(cleanedUpOn->load(), taskThread->load());
    }

    // A task that finished is an answer, also when it finished while the caller was still making
    // up its mind to give it up: a write that committed is never reported as failed.
    void aFinishedTaskIsAnAnswer()
    {
        DatabaseThread thread;
        bool cleanedUp = false;
        Patience patience = Patience::within(milliseconds(100));
        patience.longBound = seconds(5);
        // Past the bound the check takes its time, and says the server is gone; the task has
        // finished meanwhile.
        patience.stillAnswers = [] {
            std::this_thread::sleep_for(milliseconds(400));
            return false;
        };
        QVERIFY(thread.call([] { std::this_thread::sleep_for(milliseconds(200)); }, patience,
                            [&cleanedUp] { cleanedUp = true; }));
        QVERIFY(!cleanedUp);
    }

    // Past the bound (200 ms) a call is awaited while the server is seen to answer, up to the long
    // bound (2 s); given up at the first check that finds the server gone; on an engine that cannot
    // hang (no check), awaited up to the long bound. What tells them apart is the outcome and the
    // checks made, not the clock: a task that is given up is held until the test lets it go (at
    // most 20 s), so a wait past its bound would end in an answer. The times checked are the
    // bounds that must have passed first, and for the dead server, that it did not wait for the
    // long bound.
    void slowIsNotDead_data()
    {
        QTest::addColumn<int>("alive"); // 1 answers, 0 does not, -1 no check
        QTest::addColumn<int>("taskMs"); // 0: until let go
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("atLeastMs");
        QTest::addColumn<int>("fewestChecks");
        QTest::addColumn<int>("mostChecks");
        QTest::newRow("slow, server alive") << 1 << 1200 << true << 1150 << 2 << 1000;
        QTest::newRow("server dead") << 0 << 0 << false << 190 << 1 << 1;
        QTest::newRow("alive, past the long bound") << 1 << 0 << false << 1950 << 2 << 1000;
        QTest::newRow("embedded, slow") << -1 << 1200 << true << 1150 << 0 << 0;
        QTest::newRow("embedded, past the long bound") << -1 << 0 << false << 1950 << 0 << 0;
    }

    void slowIsNotDead()
    {
        QFETCH(int, alive);
        QFETCH(int, taskMs);
        QFETCH(bool, answered);
        QFETCH(int, atLeastMs);
        QFETCH(int, fewestChecks);
        QFETCH(int, mostChecks);
        DatabaseThread thread;
        Patience patience = Patience::within(milliseconds(200));
        patience.longBound = seconds(2);
        patience.checkEvery = milliseconds(300);
        auto checks = std::make_shared<std::atomic<int>>(0);
        if (alive >= 0)
            patience.stillAnswers = [checks, alive] {
                ++*checks;
                return alive == 1;
            };
        auto gate = std::make_shared<Gate>();
        QElapsedTimer clock;
        clock.start();
        const DatabaseThread::Outcome outcome = thread.call(
            [gate, taskMs] {
                if (taskMs > 0)
                    std::this_thread::sleep_for(milliseconds(taskMs));
                else
                    gate->pass(seconds(20));
            },
            patience);
        const qint64 waited = clock.elapsed();
        gate->open = true;
        QVERIFY2(outcome.kind() == (answered ? DatabaseThread::Outcome::Answered : DatabaseThread::Outcome::GivenUp),
                 qPrintable(QStringLiteral("outcome %1 after %2 ms").arg(outcome.kind()).arg(waited)));
        QVERIFY2(waited >= atLeastMs, qPrintable(QString::number(waited)));
        if (alive == 0)
            QVERIFY2(waited < patience.longBound.count(), qPrintable(QString::number(waited)));
        QVERIFY2(*checks >= fewestChecks && *checks <= mostChecks, qPrintable(QString::number(*checks)));
        QTRY_COMPARE(DatabaseThread::abandonedStillRunning(), 0);
    }

    // One call after another on the same thread, each answered, with what it did in order.
    void runsCallsInTurn()
    {
        DatabaseThread thread;
        QStringList done;
        for (int i = 0; i < 5; ++i)
            QVERIFY(thread.call([&done, i] { done << QString::number(i); }, Patience::within(seconds(5))));
        QCOMPARE(done, (QStringList{"0", "1", "2", "3", "4"}));
    }

    // A thread that waits for another never sleeps through the signal meant for it: a call handed
    // to an idle thread is taken at once, a stop ends the thread. Short rounds from several threads
    // at once, each call and each pause long enough for the other side to go to sleep; a signal
    // that went by unnoticed would leave a call waiting for its bound or a thread's end waited
    // for without end.
    void neverSleepsThroughAWakeUp()
    {
        constexpr int Helpers = 3;
        constexpr int Rounds = 40;
        constexpr int CallsPerRound = 10;
        constexpr milliseconds Bound{20000};
        std::atomic<int> answered{0};
        std::atomic<int> late{0};
        std::atomic<int> finished{0};
        const auto rounds = [&](milliseconds longCall) {
            for (int r = 0; r < Rounds; ++r) {
                DatabaseThread thread;
                // A call past its bound leaves its thread behind to end by itself.
                thread.call([] { std::this_thread::sleep_for(milliseconds(30)); }, Patience::within(milliseconds(5)));
                for (int i = 0; i < CallsPerRound; ++i) {
                    std::this_thread::sleep_for(milliseconds(1));
                    const auto start = steady_clock::now();
                    const milliseconds takes = i == 0 ? longCall : milliseconds(1);
                    if (thread.call([takes] { std::this_thread::sleep_for(takes); }, Patience::within(Bound)))
                        ++answered;
                    if (steady_clock::now() - start > takes + seconds(5))
                        ++late;
                }
            }
            ++finished;
        };
        std::vector<std::thread> helpers;
        for (int c = 0; c < Helpers; ++c)
            helpers.emplace_back(rounds, milliseconds(1));
        // The main thread among them, with calls long enough to turn its event loop.
        rounds(milliseconds(120));
        QElapsedTimer clock;
        clock.start();
        while (finished < Helpers + 1 && clock.elapsed() < 240000)
            std::this_thread::sleep_for(milliseconds(50));
        const bool allEnded = finished == Helpers + 1;
        for (std::thread &helper : helpers) {
            if (allEnded)
                helper.join();
            else
                helper.detach(); // one waits without end for a thread that missed its stop
        }
        QVERIFY2(allEnded, "a thread's end was waited for without end");
        QCOMPARE(late.load(), 0);
        QCOMPARE(answered.load(), (Helpers + 1) * Rounds * CallsPerRound);
        QTRY_COMPARE(DatabaseThread::abandonedStillRunning(), 0);
    }

    // A wait that turns the event loop ends at its time, also when other wake-ups of the loop
    // (events posted from other threads, as a connection's thread and the monitoring endpoint
    // do) come just before it: a loop woken once may fold the next wake-up into that one and
    // sleep through it. Each round is a short wait past the quiet moment with a few events
    // posted in its last milliseconds; a round still waiting 2 s past its time is counted and
    // woken by the test itself.
    void aWaitEndsAtItsTime()
    {
        constexpr int Rounds = 300;
        QObject target; // on the waiting thread; takes the events and does nothing with them
        std::atomic<steady_clock::rep> deadline{0};
        std::atomic<int> round{-1};
        std::atomic<int> roundsEnded{0};
        std::atomic<int> late{0};
        std::atomic<bool> over{false};
        std::thread poster([&] {
            int seen = -1;
            while (!over) {
                const int current = round;
                if (current == seen) {
                    std::this_thread::sleep_for(microseconds(200));
                    continue;
                }
                seen = current;
                const steady_clock::time_point due{steady_clock::duration(deadline.load())};
                for (int i = 0; i < 4; ++i) {
                    std::this_thread::sleep_until(due - microseconds(400 * (4 - i) + 100 * (current % 5)));
                    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
                }
                while (roundsEnded <= current && !over) {
                    if (steady_clock::now() > due + seconds(2)) {
                        ++late;
                        while (roundsEnded <= current && !over) {
                            QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
                            std::this_thread::sleep_for(milliseconds(50));
                        }
                    }
                    std::this_thread::sleep_for(milliseconds(1));
                }
            }
        });
        for (int r = 0; r < Rounds; ++r) {
            const milliseconds length(104 + r % 8);
            deadline = (steady_clock::now() + length).time_since_epoch().count();
            round = r;
            databasecall::pause(length);
            ++roundsEnded;
        }
        over = true;
        poster.join();
        QCOMPARE(late.load(), 0);
    }

    void noAnswerSaysHowLongItWaited()
    {
        QCOMPARE(NoAnswer(milliseconds(8000)).message(), QStringLiteral("The database does not answer (no reply within 8 s)."));
        QCOMPARE(NoAnswer(milliseconds(6900)).message(), QStringLiteral("The database does not answer (no reply within 6.9 s)."));
    }

    // A connection's thread that matched a regular expression (the kiosk login's name is checked
    // there) ends cleanly while the rest of the program allocates and frees: the expression's
    // per-thread state is gone before the thread's end would free it.
    void endsAfterMatchingARegularExpression()
    {
        std::atomic<bool> done{false};
        std::thread churn([&done] {
            while (!done) {
                std::vector<std::unique_ptr<char[]>> blocks;
                for (int i = 0; i < 64; ++i)
                    blocks.emplace_back(new char[16 + 8 * i]);
            }
        });
        for (int i = 0; i < 100; ++i) {
            DatabaseThread thread;
            bool matched = false;
            thread.call(
                [&matched] {
                    static const QRegularExpression name(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,30}$"));
                    matched = name.match(QStringLiteral("QUELVANE_KIOSK")).hasMatch();
                },
                Patience::unbounded());
            QVERIFY(matched);
        }
        done = true;
        churn.join();
    }

    // Last: the program ending is for good. A call under way is given up at once, whatever its
    // bound (an unbounded call held until the test lets it go); the calls after it share one
    // second: ten of them end within about a second of the end's start, where a second each
    // would take ten.
    void endingGivesUpAtOnce()
    {
        using Kind = DatabaseThread::Outcome::Kind;
        DatabaseThread thread;
        auto gate = std::make_shared<Gate>();
        const auto held = [gate] { gate->pass(seconds(60)); };
        QElapsedTimer sinceTheEnd;
        QTimer::singleShot(300, [&sinceTheEnd] {
            sinceTheEnd.start();
            databasecall::interruptAll();
        });
        QCOMPARE(thread.call(held, Patience::unbounded()).kind(), Kind::Interrupted);
        QVERIFY(databasecall::interrupted());
        for (int i = 0; i < 10; ++i)
            QCOMPARE(thread.call(held, Patience::within(seconds(30))).kind(), Kind::Interrupted);
        // The shared second, and 3 s for a busy machine: far from the 10 s of a second each.
        QVERIFY2(sinceTheEnd.elapsed() < 1000 + 3000, qPrintable(QString::number(sinceTheEnd.elapsed())));
        QVERIFY(!databasecall::pause(seconds(5)));
        gate->open = true;
        QTRY_COMPARE(DatabaseThread::abandonedStillRunning(), 0);
    }
};

QUELVANE_TEST_GUILESS_MAIN(TestDatabaseThread)
#include "tst_dbthread.moc"
