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

// An attachment given up for want of an answer. Firebird answers an address slowly after a few
// refused logins: when this connection's login was refused since it last attached, that is the
// likely cause rather than a hung server.
class NoAnswerAttaching : public NoAnswer
{
public:
    NoAnswerAttaching(std::chrono::milliseconds waited, bool afterRefusedLogin)
        : NoAnswer(waited), m_afterRefusedLogin(afterRefusedLogin)
    {
    }
    bool afterRefusedLogin() const { return m_afterRefusedLogin; }

private:
    bool m_afterRefusedLogin;
};

// How long the caller of a database call waits for its answer.
struct Patience
{
    // Past this the call is given up, unless the server is seen to be alive.
    std::chrono::milliseconds bound{8000};
    // The most a call is waited for while the server still answers; at least bound.
    std::chrono::milliseconds longBound{8000};
    // Asked past the bound and then again every checkEvery: whether the server still answers
    // (a call that takes long on a working server is awaited; one on a dead server is not).
    // Empty: the server cannot hang on its own (the embedded engine), the long bound alone holds.
    std::function<bool()> stillAnswers;
    std::chrono::milliseconds checkEvery{5000};

    static Patience within(std::chrono::milliseconds bound) { return {bound, bound, {}, {}}; }
    // No bound at all (a technician's long job, asked for).
    static Patience unbounded();
};

// A thread of its own for one connection's database calls. The calling thread waits for each
// call as its patience says; when it is the application's main thread it keeps its event loop
// turning meanwhile (after a short first moment, so that a quick call changes nothing on screen),
// with the user's input held back for afterwards.
//
// A call given up is not waited for: it goes on by itself on the thread it runs on, which is left
// behind, and the next call gets a fresh thread. The task must therefore own whatever it uses;
// when it finally returns there, whenAbandoned runs after it on that thread (to drop what it
// held). A task that finished is an answer, even when it finished a moment after its bound.
class DatabaseThread
{
public:
    DatabaseThread();
    ~DatabaseThread(); // waits for a call under way, never for an abandoned one
    DatabaseThread(const DatabaseThread &) = delete;
    DatabaseThread &operator=(const DatabaseThread &) = delete;

    // What became of a call.
    class Outcome
    {
    public:
        enum Kind {
            Answered,    // the task finished, whatever it did (even a moment past its bound)
            GivenUp,     // past its bound, or past the long bound while the server answered
            Interrupted, // the program is ending
        };
        constexpr Outcome(Kind kind) : m_kind(kind) {}
        Kind kind() const { return m_kind; }
        bool answered() const { return m_kind == Answered; }
        explicit operator bool() const { return answered(); }

    private:
        Kind m_kind;
    };

    // Runs task on the thread and waits for it as its patience says.
    Outcome call(std::function<void()> task, const Patience &patience, std::function<void()> whenAbandoned = {});

    // How many calls, of all threads, were given up and still run.
    static int abandonedStillRunning();

private:
    struct Worker;
    std::shared_ptr<Worker> m_worker;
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

// Waits, as a call would (the window alive, the input held), without a call: between two tries.
// Returns false at once when the program is ending.
bool pause(std::chrono::milliseconds duration);

// The program is ending: calls under way are given up at once, and all later calls together get
// a second at most.
void interruptAll();
bool interrupted();

} // namespace databasecall
