#include "data/DatabaseThread.h"

#include "base/platform/Synchronization.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <deque>
#include <optional>
#include <thread>
#include <utility>

using namespace std::chrono;

NoAnswer::NoAnswer(milliseconds waited)
    : Error(Wording{QStringLiteral("The database does not answer (no reply within %1 s)."),
                    QStringLiteral(u"قاعدة البيانات لا تجيب (لا رد خلال %1 ث)."),
                    QStringLiteral(u"La base de données ne répond pas (aucune réponse en %1 s).")}
                .arg(QString::number(double(waited.count()) / 1000.0)))
{
}

namespace {

// A call this quick is waited for without turning the event loop: nothing on screen changes
// between the start of a lookup and its result.
constexpr milliseconds QuietMoment{100};
// How long a caller looks for its call's end before it sleeps on it (when the connection's last
// call took no longer: a call to a server on another machine takes longer, and looking for its
// end would only take a core from whatever else runs meanwhile), and a connection's thread for
// its next call.
constexpr microseconds LookingMoment{200};
constexpr microseconds NextCallMoment{500};
// Once the program is ending, all calls together hold it up no longer than this.
constexpr milliseconds ClosingBound{1000};
// What stands for "no bound": far beyond any kiosk's run, far from the clock's limits.
constexpr milliseconds Forever = hours(24 * 365 * 10);

std::atomic<bool> s_interrupting{false}; // interruptAll() was called
std::atomic<bool> s_interrupted{false};   // and the closing deadline is set
std::atomic<steady_clock::rep> s_closingDeadline{0};
std::atomic<int> s_mainThreadWaits{0};
std::atomic<int> s_abandoned{0};

databasecall::WaitScopeFactory &waitScopeFactory()
{
    static databasecall::WaitScopeFactory factory;
    return factory;
}

steady_clock::time_point after(steady_clock::time_point start, milliseconds duration)
{
    return start + std::min(duration, Forever);
}

// What is left of the time the program takes to end.
milliseconds closingTimeLeft()
{
    const steady_clock::time_point deadline{steady_clock::duration(s_closingDeadline.load())};
    return std::max(milliseconds(0), duration_cast<milliseconds>(deadline - steady_clock::now()));
}

// Looking for another thread's flag pays on a machine with a core to spare. On one whose cores
// are all busy (the shop's program and its server beside the kiosk) the thread that looks keeps
// the core the other one waits for, or is taken off it itself: the hand-over then waits for the
// scheduler's next turn, where a thread that sleeps is run as soon as it is woken. A hand-over
// seen to wait so turns looking off for a while.
constexpr microseconds HandOverLate{150};
constexpr microseconds TakenOffItsCore{50};
constexpr milliseconds LookingOffFor{1000};
std::atomic<steady_clock::rep> s_lookingOffUntil{0};

void handOverWaited(steady_clock::time_point now)
{
    s_lookingOffUntil.store((now + LookingOffFor).time_since_epoch().count(), std::memory_order_relaxed);
}

// Looks at a flag another thread sets, for a moment, without sleeping: cheaper than being woken
// when the other thread is about to set it, unless the cores are all busy.
bool becomesTrueWithin(const std::atomic<bool> &flag, std::chrono::microseconds moment)
{
    auto last = steady_clock::now();
    if (last.time_since_epoch().count() < s_lookingOffUntil.load(std::memory_order_relaxed))
        return flag.load(std::memory_order_acquire);
    const auto until = last + moment;
    do {
        if (flag.load(std::memory_order_acquire))
            return true;
        for (int i = 0; i < 64; ++i)
            std::atomic_signal_fence(std::memory_order_seq_cst);
        const auto now = steady_clock::now();
        if (now - last > TakenOffItsCore) {
            handOverWaited(now);
            break;
        }
        last = now;
    } while (last < until);
    return flag.load(std::memory_order_acquire);
}

struct Job
{
    std::function<void()> task;
    std::function<void()> whenAbandoned;
    QAbstractEventDispatcher *wake = nullptr; // the waiting main thread's, if it turns its loop
    platform::Mutex mutex;
    platform::ConditionVariable finished;
    bool done = false;
    bool givenUp = false;
    // When the connection's thread took the task up and when it was done with it.
    steady_clock::time_point taken;
    steady_clock::time_point ended;
    // done, readable without the lock: a quick call is awaited by looking, not by sleeping.
    std::atomic<bool> finishedFlag{false};

    // Looks for the end of a quick call for a moment before the caller goes to sleep: waking a
    // sleeping thread costs more than most lookups on a local database take.
    bool finishesWithin(std::chrono::microseconds moment) const { return becomesTrueWithin(finishedFlag, moment); }

    bool isDone()
    {
        const std::lock_guard<platform::Mutex> lock(mutex);
        return done;
    }
    bool waitUntil(steady_clock::time_point until)
    {
        std::unique_lock<platform::Mutex> lock(mutex);
        return finished.wait_until(lock, until, [this] { return done; });
    }
    // The waiter's last word: a task that finished is an answer; else it is given up, and from
    // now on its thread cleans up after it.
    bool finishedOrGivenUp()
    {
        const std::lock_guard<platform::Mutex> lock(mutex);
        if (!done)
            givenUp = true;
        return done;
    }
};

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread() && QAbstractEventDispatcher::instance();
}

// Sees the application's quit request go by: the program is ending, calls under way are given up.
class QuitWatch : public QObject
{
protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Quit)
            databasecall::interruptAll();
        return false;
    }
};

// Wakes the main thread's event loop from a thread of its own when its wait is to end: at the
// wait's time, when the call is done, when the program is ending; and again every few
// milliseconds until the wait has seen it. One wake-up is not enough: Qt's Windows event loop
// (Qt 5) takes a wake-up that comes while it still counts an earlier one as pending for that one,
// and then sleeps on; a timer of its own is such a wake-up, and a wait whose timer went by so
// waited for whatever came next. One wake-up too many costs a turn of the loop.
class LoopAlarm
{
public:
    LoopAlarm(QAbstractEventDispatcher *dispatcher, const Job &job)
        : m_dispatcher(dispatcher), m_job(job), m_thread([this] { run(); })
    {
    }
    ~LoopAlarm()
    {
        {
            const std::lock_guard<platform::Mutex> lock(m_mutex);
            m_ending = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    LoopAlarm(const LoopAlarm &) = delete;
    LoopAlarm &operator=(const LoopAlarm &) = delete;

    void set(steady_clock::time_point until)
    {
        {
            const std::lock_guard<platform::Mutex> lock(m_mutex);
            m_until = until;
            m_set = true;
        }
        m_changed.notify_all();
    }
    void clear()
    {
        const std::lock_guard<platform::Mutex> lock(m_mutex);
        m_set = false;
    }

private:
    // How often the alarm looks whether the call is done (the connection's thread wakes the loop
    // itself; this is for a wake-up of its that went by), and how often it wakes the loop again.
    static constexpr milliseconds LookEvery{20};
    static constexpr milliseconds WakeAgainEvery{5};

    bool due(steady_clock::time_point now) const
    {
        return now >= m_until || m_job.finishedFlag.load(std::memory_order_acquire) || s_interrupted;
    }

    void run()
    {
        std::unique_lock<platform::Mutex> lock(m_mutex);
        while (!m_ending) {
            if (!m_set) {
                m_changed.wait(lock, [this] { return m_ending || m_set; });
                continue;
            }
            const auto now = steady_clock::now();
            if (due(now)) {
                lock.unlock();
                m_dispatcher->wakeUp();
                lock.lock();
                m_changed.wait_until(lock, steady_clock::now() + WakeAgainEvery, [this] { return m_ending || !m_set; });
            } else {
                const auto until = m_until;
                m_changed.wait_until(lock, std::min(until, now + LookEvery),
                                     [this, until] { return m_ending || !m_set || m_until != until; });
            }
        }
    }

    QAbstractEventDispatcher *const m_dispatcher;
    const Job &m_job;
    platform::Mutex m_mutex;
    platform::ConditionVariable m_changed;
    steady_clock::time_point m_until;
    bool m_set = false;
    bool m_ending = false;
    std::thread m_thread; // last: starts once the rest is in place
};

// The main thread's side of a wait that turns the event loop.
class EventLoopWait
{
public:
    explicit EventLoopWait(Job &job)
        : m_job(job), m_scope(waitScopeFactory() ? waitScopeFactory()() : nullptr),
          m_alarm(QAbstractEventDispatcher::instance(), job)
    {
        ++s_mainThreadWaits;
        QCoreApplication::instance()->installEventFilter(&m_watch);
    }
    ~EventLoopWait() { --s_mainThreadWaits; }
    EventLoopWait(const EventLoopWait &) = delete;
    EventLoopWait &operator=(const EventLoopWait &) = delete;

    // Turns the loop until the job is done, the time has come or the program is asked to end.
    bool until(steady_clock::time_point until)
    {
        m_alarm.set(until);
        while (!m_job.isDone() && !s_interrupted && steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        m_alarm.clear();
        return m_job.isDone();
    }

private:
    Job &m_job;
    std::unique_ptr<databasecall::WaitScope> m_scope;
    QuitWatch m_watch;
    LoopAlarm m_alarm;
};

// Waits for a job on the calling thread: with the event loop turning on the main thread (after
// the quiet moment), else plainly; in both cases no longer than the program takes to end.
class Waiter
{
public:
    Waiter(Job &job, bool lookFirst) : m_job(job), m_turnLoop(onMainThread()), m_lookFirst(lookFirst) {}

    bool until(steady_clock::time_point until)
    {
        if (m_loop)
            return m_loop->until(until);
        if (std::exchange(m_lookFirst, false) && m_job.finishesWithin(LookingMoment))
            return m_job.isDone();
        if (m_turnLoop) {
            const auto start = steady_clock::now();
            if (m_job.waitUntil(std::min(until, start + QuietMoment)) || steady_clock::now() >= until)
                return m_job.isDone();
            m_loop.emplace(m_job);
            return m_loop->until(until);
        }
        while (!s_interrupted) {
            const auto step = std::min(until, steady_clock::now() + milliseconds(100));
            if (m_job.waitUntil(step))
                return true;
            if (step >= until)
                return false;
        }
        return m_job.isDone();
    }

private:
    Job &m_job;
    const bool m_turnLoop;
    bool m_lookFirst;
    std::optional<EventLoopWait> m_loop;
};

} // namespace

Patience Patience::unbounded()
{
    return within(Forever);
}

struct DatabaseThread::Worker
{
    platform::Mutex mutex;
    platform::ConditionVariable wanted;
    std::deque<std::shared_ptr<Job>> jobs;
    bool stopping = false;
    std::atomic<bool> wantedFlag{false}; // a job waits, readable without the lock
    std::atomic<bool> lastCallQuick{true}; // the last task took no longer than LookingMoment
    std::thread thread;

    // After a call the next one often follows at once (a technician's list of codes, a reader
    // behind a scan): the thread looks for it for a moment before it sleeps, as waking it costs
    // more than most calls take.
    bool nextComesWithin(std::chrono::microseconds moment) const { return becomesTrueWithin(wantedFlag, moment); }

    static void run(const std::shared_ptr<Worker> &self)
    {
        for (;;) {
            std::shared_ptr<Job> job;
            self->nextComesWithin(NextCallMoment);
            {
                std::unique_lock<platform::Mutex> lock(self->mutex);
                self->wanted.wait(lock, [&] { return self->stopping || !self->jobs.empty(); });
                if (self->jobs.empty())
                    return;
                job = std::move(self->jobs.front());
                self->jobs.pop_front();
                self->wantedFlag = !self->jobs.empty();
            }
            const auto start = steady_clock::now();
            job->taken = start;
            try {
                job->task();
            } catch (...) {
                // The task carries its own failures to its caller.
            }
            job->ended = steady_clock::now();
            self->lastCallQuick.store(job->ended - start <= LookingMoment, std::memory_order_relaxed);
            bool abandoned = false;
            {
                const std::lock_guard<platform::Mutex> lock(job->mutex);
                abandoned = job->givenUp;
                // Woken before the waiter can see the call done: until then it waits inside
                // call(), so its event loop, and the application that owns it, are still there.
                // Once it has seen it, it may be gone (the program ending).
                if (job->wake && !abandoned)
                    job->wake->wakeUp();
                job->done = true;
            }
            job->finishedFlag.store(true, std::memory_order_release);
            job->finished.notify_all();
            if (abandoned) {
                if (job->whenAbandoned) {
                    try {
                        job->whenAbandoned();
                    } catch (...) {
                    }
                }
                job->task = nullptr; // what it held goes here, not on a waiting thread
                --s_abandoned;
            }
        }
    }

    static std::shared_ptr<Worker> start()
    {
        auto worker = std::make_shared<Worker>();
        // The thread keeps its worker alive: an abandoned one outlives its DatabaseThread.
        worker->thread = std::thread([worker] { run(worker); });
        return worker;
    }

    void stop()
    {
        {
            const std::lock_guard<platform::Mutex> lock(mutex);
            stopping = true;
        }
        wanted.notify_all();
    }
};

DatabaseThread::DatabaseThread() : m_worker(Worker::start()) {}

DatabaseThread::~DatabaseThread()
{
    m_worker->stop();
    m_worker->thread.join();
}

int DatabaseThread::abandonedStillRunning()
{
    return s_abandoned;
}

DatabaseThread::Outcome DatabaseThread::call(std::function<void()> task, const Patience &patience,
                                             std::function<void()> whenAbandoned)
{
    milliseconds bound = patience.bound;
    milliseconds longBound = std::max(patience.longBound, patience.bound);
    if (s_interrupted)
        bound = longBound = std::min(bound, closingTimeLeft());

    auto job = std::make_shared<Job>();
    job->task = std::move(task);
    job->whenAbandoned = std::move(whenAbandoned);
    job->wake = onMainThread() ? QAbstractEventDispatcher::instance() : nullptr;
    {
        const std::lock_guard<platform::Mutex> lock(m_worker->mutex);
        m_worker->jobs.push_back(job);
        m_worker->wantedFlag = true;
    }
    m_worker->wanted.notify_one();

    const auto start = steady_clock::now();
    const auto longDeadline = after(start, longBound);
    Waiter wait(*job, m_worker->lastCallQuick.load(std::memory_order_relaxed));
    bool done = wait.until(after(start, bound));
    // Past the bound: waited on while the server is seen to answer, up to the long bound.
    while (!done && !s_interrupted && steady_clock::now() < longDeadline) {
        if (patience.stillAnswers && !patience.stillAnswers())
            break;
        const auto next = patience.stillAnswers ? after(steady_clock::now(), patience.checkEvery) : longDeadline;
        done = wait.until(std::min(next, longDeadline));
    }
    if (job->finishedOrGivenUp()) {
        // A quick call whose thread took it up late, or whose caller went on late, waited for
        // the scheduler: the cores are busy.
        const auto now = steady_clock::now();
        if (now - start < QuietMoment && (job->taken - start > HandOverLate || now - job->ended > HandOverLate))
            handOverWaited(now);
        return Outcome::Answered;
    }

    // Given up: the thread goes on with the call by itself; the next call gets a fresh one.
    ++s_abandoned;
    m_worker->stop();
    m_worker->thread.detach();
    m_worker = Worker::start();
    return s_interrupted ? Outcome::Interrupted : Outcome::GivenUp;
}

namespace databasecall {

void setWaitScopeFactory(WaitScopeFactory factory)
{
    waitScopeFactory() = std::move(factory);
}

bool inProgress()
{
    return s_mainThreadWaits > 0;
}

bool pause(milliseconds duration)
{
    if (s_interrupted)
        return false;
    Job never;
    Waiter wait(never, false);
    wait.until(after(steady_clock::now(), duration));
    return !s_interrupted;
}

void interruptAll()
{
    if (s_interrupting.exchange(true))
        return;
    // The deadline first: a call that sees the flag takes what is left of it as its bound.
    s_closingDeadline = (steady_clock::now() + ClosingBound).time_since_epoch().count();
    s_interrupted = true;
    // A wait on the main thread sees it at once.
    if (QCoreApplication *app = QCoreApplication::instance())
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(app->thread()))
            dispatcher->wakeUp();
}

bool interrupted()
{
    return s_interrupted;
}

} // namespace databasecall
