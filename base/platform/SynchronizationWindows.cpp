/*
 * Implements the Mutex and ConditionVariable on a slim reader/writer lock and a Windows condition
 * variable that live in the objects' own pointer members, so nothing is allocated or released. A
 * caller locks the Mutex through std::unique_lock; both waits give that lock up while asleep and
 * hold it again on return.
 */
#include "base/platform/Synchronization.h"

#include <windows.h>

#include <algorithm>

using namespace std::chrono;

namespace platform {

namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void *) && sizeof(CONDITION_VARIABLE) == sizeof(void *),
              "Mutex and ConditionVariable hold the system's lock and variable in a pointer's room");

PSRWLOCK native(void *&lock)
{
    return reinterpret_cast<PSRWLOCK>(&lock);
}

PCONDITION_VARIABLE nativeVariable(void *&variable)
{
    return reinterpret_cast<PCONDITION_VARIABLE>(&variable);
}

} // namespace

void Mutex::lock() noexcept
{
    AcquireSRWLockExclusive(native(m_lock));
}

bool Mutex::try_lock() noexcept
{
    return TryAcquireSRWLockExclusive(native(m_lock)) != 0;
}

void Mutex::unlock() noexcept
{
    ReleaseSRWLockExclusive(native(m_lock));
}

void ConditionVariable::notify_one() noexcept
{
    WakeConditionVariable(nativeVariable(m_variable));
}

void ConditionVariable::notify_all() noexcept
{
    WakeAllConditionVariable(nativeVariable(m_variable));
}

// Can return without a notification; the overload with a predicate checks again and sleeps on.
void ConditionVariable::wait(std::unique_lock<Mutex> &lock)
{
    SleepConditionVariableSRW(nativeVariable(m_variable), native(lock.mutex()->m_lock), INFINITE, 0);
}

std::cv_status ConditionVariable::wait_until(std::unique_lock<Mutex> &lock, steady_clock::time_point until)
{
    // Rounded up: 0.3 ms left sleeps for 1 ms, where rounding down would report the timeout early.
    const auto left = ceil<milliseconds>(until - steady_clock::now());
    if (left.count() <= 0)
        return std::cv_status::timeout;
    // INFINITE is one more than the longest bound the system takes; a longer wait is taken in
    // steps by the caller's loop over its predicate.
    const DWORD bound = DWORD(std::min<long long>(left.count(), INFINITE - 1));
    SleepConditionVariableSRW(nativeVariable(m_variable), native(lock.mutex()->m_lock), bound, 0);
    // The clock decides, not the sleep's result: a sleep cut short by the cap below INFINITE is no
    // timeout.
    return steady_clock::now() >= until ? std::cv_status::timeout : std::cv_status::no_timeout;
}

} // namespace platform
