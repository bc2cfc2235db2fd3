#pragma once

#include "base/Error.h"

#include <firebird/Interface.h>

#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QLibrary;

// A thin, owning layer over the Firebird client library's object API.
namespace fb {

// A failure reported by the client library, with its formatted text and its error codes.
class DbError : public Error
{
public:
    DbError(const QString &message, std::vector<long> codes) : Error(message), m_codes(std::move(codes)) {}
    const std::vector<long> &codes() const { return m_codes; }
    bool hasCode(long code) const;
    // The attachment is gone: the server went away or the network broke.
    bool isConnectionLost() const;
    // The server may well answer in a moment: the connection was lost or refused, or the server
    // is starting or stopping. Not a name that does not resolve.
    bool isTransient() const;
    // The server refused the user name and password: asking again changes nothing.
    bool isLoginRefused() const;
    // The login could not be made, the user name and password aside: a failure on this machine
    // (no file descriptor or random bytes left for the client's authentication) or on the server
    // (no authentication method in common). Says nothing about the password.
    bool isLoginFailure() const;
    // Another transaction holds the row (a lock conflict, a lock wait that timed out, a deadlock).
    bool isLockConflict() const;

private:
    std::vector<long> m_codes;
};

// Owns a reference-counted interface and releases it. After a successful commit, detach,
// free or close the interface no longer exists: call forget() instead of letting it release.
template <class T>
class Ref
{
public:
    Ref() = default;
    explicit Ref(T *p) : m_p(p) {}
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    Ref(Ref &&o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    Ref &operator=(Ref &&o) noexcept
    {
        if (this != &o) {
            reset();
            m_p = std::exchange(o.m_p, nullptr);
        }
        return *this;
    }
    ~Ref() { reset(); }

    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void forget() { m_p = nullptr; }
    void reset()
    {
        if (m_p)
            std::exchange(m_p, nullptr)->release();
    }

private:
    T *m_p = nullptr;
};

// Owns a disposable interface (status, builders).
template <class T>
class Disposable
{
public:
    explicit Disposable(T *p) : m_p(p) {}
    Disposable(const Disposable &) = delete;
    Disposable &operator=(const Disposable &) = delete;
    ~Disposable()
    {
        if (m_p)
            m_p->dispose();
    }
    T *get() const { return m_p; }
    T *operator->() const { return m_p; }

private:
    T *m_p;
};

class Client;

// The status argument of every call of the client: it throws DbError right after the call that
// failed, so no call can run on the wreck of an earlier one and no check can be forgotten.
class ThrowingStatusWrapper : public Firebird::BaseStatusWrapper<ThrowingStatusWrapper>
{
public:
    ThrowingStatusWrapper(const Client &client, Firebird::IStatus *vector)
        : BaseStatusWrapper(vector), m_client(&client)
    {
    }

    static void checkException(ThrowingStatusWrapper *wrapper);

private:
    const Client *m_client;
};

// Owns a status vector of the client and the wrapper that checks it.
template <class Wrapper>
class BasicStatus
{
public:
    explicit BasicStatus(const Client &client);
    ~BasicStatus() { m_status->dispose(); }
    BasicStatus(const BasicStatus &) = delete;
    BasicStatus &operator=(const BasicStatus &) = delete;

    Wrapper *operator&() { return &m_wrapper; }

    // QuietStatus only: whether the last call failed.
    bool failed() const { return m_wrapper.getState() & Firebird::IStatus::STATE_ERRORS; }

private:
    Firebird::IStatus *m_status;
    Wrapper m_wrapper;
};

// For calls whose failure is an error: the call throws DbError.
using Status = BasicStatus<ThrowingStatusWrapper>;
// For clean-up calls whose failure is swallowed (rollback, detach, close on the way out).
using QuietStatus = BasicStatus<Firebird::CheckStatusWrapper>;

// One loaded client library. Libraries stay loaded until the process ends.
class Client
{
public:
    // Loads the library by name through the operating system's library search, once per name.
    // Throws Error("Cannot load client library: <name>").
    static const Client &load(const QString &libraryName);

    Firebird::IMaster *master() const { return m_master; }
    Firebird::IUtil *util() const { return m_util; }
    Firebird::IProvider *dispatcher() const { return m_dispatcher; }

    // Throws the status's errors as DbError with the client's formatted text.
    [[noreturn]] void raise(Firebird::IStatus *status) const;

    // Closes every attachment of every loaded client and stops an embedded engine, as the
    // system's request to end a program asks for. Attachments are gone afterwards.
    static void shutdownAll(unsigned timeoutMs);
    // Whether a client library was loaded at all.
    static bool anyLoaded();

    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

private:
    Client(std::unique_ptr<QLibrary> library, Firebird::IMaster *master);

    std::unique_ptr<QLibrary> m_library; // never unloaded: the client's objects live in it
    Firebird::IMaster *m_master;
    Firebird::IUtil *m_util;
    Firebird::IProvider *m_dispatcher;
};

// Ends an interface on the way out (free, rollback, detach): once it succeeded the interface is
// gone; a failure is swallowed, not reported twice, and the reference released.
template <class T, class End>
void endQuietly(const Client &client, Ref<T> &ref, End end)
{
    if (!ref)
        return;
    QuietStatus st(client);
    end(ref.get(), &st);
    if (st.failed())
        ref.reset();
    else
        ref.forget();
}

inline void ThrowingStatusWrapper::checkException(ThrowingStatusWrapper *wrapper)
{
    if (wrapper->dirty && (wrapper->getState() & Firebird::IStatus::STATE_ERRORS))
        wrapper->m_client->raise(wrapper->status);
}

template <>
inline BasicStatus<ThrowingStatusWrapper>::BasicStatus(const Client &client)
    : m_status(client.master()->getStatus()), m_wrapper(client, m_status)
{
}

template <>
inline BasicStatus<Firebird::CheckStatusWrapper>::BasicStatus(const Client &client)
    : m_status(client.master()->getStatus()), m_wrapper(m_status)
{
}

} // namespace fb
