#include "data/DatabaseThread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

using namespace std::chrono;

NoAnswer::NoAnswer(milliseconds waited)
    : Error(QStringLiteral("The database does not answer (no reply within %1 s).")
                .arg(QString::number(double(waited.count()) / 1000.0)))
{
}

namespace {

// A call this quick is waited for without turning the event loop: nothing on screen changes
// between the start of a lookup and its result.
constexpr milliseconds QuietMoment{100};
// A cut connection returns at once; a call that somehow does not is cut again this often.
constexpr milliseconds CutAgainEvery{500};
// Once the program is ending, no call holds it up longer than this.
constexpr milliseconds ClosingBound{1000};

std::atomic<bool> s_interrupted{false};
std::atomic<int> s_mainThreadWaits{0};

databasecall::WaitScopeFactory &waitScopeFactory()
{
    static databasecall::WaitScopeFactory factory;
    return factory;
}

struct Job
{
    const std::function<void()> *task = nullptr;
    QAbstractEventDispatcher *wake = nullptr; // the waiting main thread's, if it turns its loop
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;

    bool isDone()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
    bool waitUntil(steady_clock::time_point until)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return finished.wait_until(lock, until, [this] { return done; });
    }
};

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread() && QAbstractEventDispatcher::instance();
}

// Sees the application's quit request go by: the program is ending, calls under way are cut.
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

// The main thread's side of a wait that turns the event loop.
class EventLoopWait
{
public:
    EventLoopWait() : m_scope(waitScopeFactory() ? waitScopeFactory()() : nullptr)
    {
        ++s_mainThreadWaits;
        QCoreApplication::instance()->installEventFilter(&m_watch);
    }
    ~EventLoopWait() { --s_mainThreadWaits; }
    EventLoopWait(const EventLoopWait &) = delete;
    EventLoopWait &operator=(const EventLoopWait &) = delete;

    // Turns the loop until the job is done or the time has come; when stopOnQuit, also until the
    // program is asked to end.
    bool until(Job &job, steady_clock::time_point until, bool stopOnQuit)
    {
        // Wakes the loop when the time has come; set anew at each turn, rounded up, as a timer may
        // fire a little before the clock says its time has come.
        QTimer alarm;
        alarm.setSingleShot(true);
        alarm.setTimerType(Qt::PreciseTimer);
        while (!job.isDone() && !(stopOnQuit && s_interrupted)) {
            const auto left = ceil<milliseconds>(until - steady_clock::now()).count();
            if (left <= 0)
                break;
            alarm.start(int(std::min<long long>(left, std::numeric_limits<int>::max())));
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        return job.isDone();
    }

private:
    std::unique_ptr<databasecall::WaitScope> m_scope;
    QuitWatch m_watch;
};

} // namespace

struct DatabaseThread::Private
{
    std::mutex mutex;
    std::condition_variable wanted;
    std::deque<std::shared_ptr<Job>> jobs;
    bool stopping = false;
    std::thread thread;

    void run()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wanted.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (jobs.empty())
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            try {
                (*job->task)();
            } catch (...) {
                // The task carries its own failures to its caller.
            }
            {
                const std::lock_guard<std::mutex> lock(job->mutex);
                job->done = true;
            }
            job->finished.notify_all();
            if (job->wake)
                job->wake->wakeUp();
        }
    }
};

DatabaseThread::DatabaseThread() : d(std::make_unique<Private>())
{
    d->thread = std::thread([p = d.get()] { p->run(); });
}

DatabaseThread::~DatabaseThread()
{
    {
        const std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = true;
    }
    d->wanted.notify_all();
    d->thread.join();
}

bool DatabaseThread::call(const std::function<void()> &task, milliseconds bound, const std::function<void()> &cut)
{
    if (s_interrupted)
        bound = std::min(bound, ClosingBound);
    const bool turnLoop = onMainThread();
    auto job = std::make_shared<Job>();
    job->task = &task;
    job->wake = turnLoop ? QAbstractEventDispatcher::instance() : nullptr;
    {
        const std::lock_guard<std::mutex> lock(d->mutex);
        d->jobs.push_back(job);
    }
    d->wanted.notify_one();

    const auto start = steady_clock::now();
    const auto deadline = start + bound;
    if (job->waitUntil(std::min(start + QuietMoment, deadline)))
        return true;

    std::optional<EventLoopWait> loop;
    if (turnLoop)
        loop.emplace();
    auto waitUntil = [&](steady_clock::time_point until, bool stopOnQuit) {
        return loop ? loop->until(*job, until, stopOnQuit) : job->waitUntil(until);
    };
    if (waitUntil(deadline, true))
        return true;
    // Given up: the caller's objects stay in use until the thread has left the call.
    do
        cut();
    while (!waitUntil(steady_clock::now() + CutAgainEvery, false));
    return false;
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

void interruptAll()
{
    s_interrupted = true;
}

bool interrupted()
{
    return s_interrupted;
}

} // namespace databasecall
