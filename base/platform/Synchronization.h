#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// The mutex and condition variable that threads waiting for one another use: the standard ones,
// but on Windows the system's own (a slim reader/writer lock and a condition variable, both from
// Windows Vista on). There the standard ones sit on MinGW's POSIX-thread emulation, whose
// condition variable was seen to let a notification go by unnoticed: a thread waiting for work
// slept on beside a job handed to it, or beside the request to stop that the program ending then
// waited for without end.
namespace platform {

#if defined(_WIN32)

class ConditionVariable;

// A mutex for std::lock_guard and std::unique_lock; not recursive.
class Mutex
{
public:
    Mutex() = default;
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    void lock() noexcept;
    bool try_lock() noexcept;
    void unlock() noexcept;

private:
    friend class ConditionVariable;
    void *m_lock = nullptr; // an SRWLOCK, which is one pointer, all zeros when free
};

// A condition variable on a Mutex, with what of std::condition_variable's interface is used here.
class ConditionVariable
{
public:
    ConditionVariable() = default;
    ConditionVariable(const ConditionVariable &) = delete;
    ConditionVariable &operator=(const ConditionVariable &) = delete;

    void notify_one() noexcept;
    void notify_all() noexcept;

    void wait(std::unique_lock<Mutex> &lock);
    std::cv_status wait_until(std::unique_lock<Mutex> &lock, std::chrono::steady_clock::time_point until);

    template<class Predicate>
    void wait(std::unique_lock<Mutex> &lock, Predicate ready)
    {
        while (!ready())
            wait(lock);
    }
    template<class Predicate>
    bool wait_until(std::unique_lock<Mutex> &lock, std::chrono::steady_clock::time_point until, Predicate ready)
    {
        while (!ready()) {
            if (wait_until(lock, until) == std::cv_status::timeout)
                return ready();
        }
        return true;
    }
    template<class Rep, class Period, class Predicate>
    bool wait_for(std::unique_lock<Mutex> &lock, std::chrono::duration<Rep, Period> duration, Predicate ready)
    {
        return wait_until(lock, std::chrono::steady_clock::now() + duration, ready);
    }

private:
    void *m_variable = nullptr; // a CONDITION_VARIABLE, one pointer, all zeros when new
};

#else

using Mutex = std::mutex;
using ConditionVariable = std::condition_variable;

#endif

} // namespace platform
