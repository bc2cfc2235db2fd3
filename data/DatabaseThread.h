#pragma once

#include "base/Error.h"

#include <chrono>
#include <functional>
#include <memory>

// A database call given up because the server did not answer in time: a hung server, a pulled
// cable, a server switched off. Its attachment is dropped; the next call attaches anew.
class NoAnswer : public Error
{
public:
    explicit NoAnswer(std::chrono::milliseconds waited);
};

// A thread of its own for one connection's database calls. The calling thread waits for each
// call, at most for its bound; when it is the application's main thread it keeps its event loop
// turning meanwhile (after a short first moment, so that a quick call changes nothing on screen),
// with the user's input held back for afterwards. A call past its bound, or one still running
// when the application is asked to quit, is cut off; the caller then waits for the thread to
// return, which a cut connection does at once, so nothing the call uses is ever left behind.
class DatabaseThread
{
public:
    DatabaseThread();
    ~DatabaseThread(); // waits for the call under way, if any
    DatabaseThread(const DatabaseThread &) = delete;
    DatabaseThread &operator=(const DatabaseThread &) = delete;

    // Runs task on the thread and waits for it. Returns true when it finished within the bound;
    // otherwise calls cut (again every half second until the task has returned) and returns false.
    bool call(const std::function<void()> &task, std::chrono::milliseconds bound,
              const std::function<void()> &cut);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

namespace databasecall {

// What stands around the main thread's wait while its event loop turns: the window holds the
// user's input back in it, to hand it on in order once the call is over.
class WaitScope
{
public:
    virtual ~WaitScope() = default;
};
using WaitScopeFactory = std::function<std::unique_ptr<WaitScope>()>;
void setWaitScopeFactory(WaitScopeFactory factory);

// Whether a database call is being waited for on this process's main thread.
bool inProgress();

// The program is ending: calls under way are cut off and later ones get a second at most.
void interruptAll();
bool interrupted();

} // namespace databasecall
