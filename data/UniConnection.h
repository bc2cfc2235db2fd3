#pragma once

#include "data/Attachment.h"
#include "data/DatabaseThread.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

// One database connection as the kiosk's windows hold it: a database string, provider options,
// and an attachment that opens on demand. A data set that needs a closed connection opens it
// first; a connection whose server went away counts as closed again, so the next operation
// attaches anew.
//
// Every call runs on the connection's own thread while the caller waits (see DatabaseThread):
// attaching at most the connect time-out and a second; any other call the answer time-out, and
// past it, as long as a second attachment of the connection's own still gets an answer from the
// server, up to the long answer time-out. A call given up is left to itself with its attachment,
// which is dropped when the call returns; the connection goes on with a fresh one.
class UniConnection
{
public:
    explicit UniConnection(QString name);
    ~UniConnection();

    const QString &name() const { return m_name; }
    // How the log names it: the Ch.txt line it comes from, once set up; else its name.
    void setLogName(const QString &logName) { m_logName = logName; }
    const QString &logName() const { return m_logName.isEmpty() ? m_name : m_logName; }
    // The Ch.txt line (1 or 2) whose connection this is, for the monitoring's figures; 0: none.
    void setLine(int line) { m_line = line; }
    int line() const { return m_line; }

    const QString &database() const { return m_database; }
    // Stores the text without the characters of code 32 or below around it.
    void setDatabase(const QString &database);

    QStringList &specificOptions() { return m_specificOptions; }
    const QStringList &specificOptions() const { return m_specificOptions; }

    bool connected() const { return bool(m_attachment); }
    // The open attachment; only while connected, and only between calls.
    const Attachment &attachment() const { return *m_attachment; }
    // true: attaches with the current settings, or throws; false: detaches (nothing when closed).
    void setConnected(bool connected);

    // A login and code page of the connection's own instead of the installed connection
    // parameters' (the set-up window tries a login before it is saved). Before it attaches.
    void setOwnLogin(const QString &user, const QString &password, const QString &codePage);

    // The installed connection parameters changed (the set-up saved): the code page is taken
    // anew, a refused login and a server taken for gone are forgotten. Detaches first.
    void settingsChanged();

    bool autoCommit() const { return m_autoCommit; }
    void setAutoCommit(bool on) { m_autoCommit = on; }

    // Runs work on the attachment, connecting first when closed. The work may outlive this call
    // (when it is given up), so it must own what it uses: capture by value. A lost connection is
    // reported by the exception as it came and leaves the connection closed; a call given up
    // throws NoAnswer.
    template <class Work>
    auto run(Work work)
    {
        using Result = std::invoke_result_t<Work &, const Attachment &>;
        if constexpr (std::is_void_v<Result>) {
            runOnAttachment([work = std::move(work)](const Attachment &a) mutable { work(a); });
        } else {
            auto result = std::make_shared<std::optional<Result>>();
            runOnAttachment([work = std::move(work), result](const Attachment &a) mutable { result->emplace(work(a)); });
            return std::move(**result);
        }
    }

    // Runs a call that does no harm when run twice, as run() does; when the connection is lost or
    // refused (a server restarting), it is tried again on a fresh attachment for a few seconds
    // (the connection parameters' retry time) before the failure is reported. Not for a call the
    // server left unanswered, nor for a write that could land twice.
    template <class Work>
    auto repeatable(Work work)
    {
        // Reported once, however many tries it took: as answered, or with the last try's failure.
        RetryClock retry;
        for (;;) {
            const auto tried = std::chrono::steady_clock::now();
            try {
                using Result = std::invoke_result_t<Work &, const Attachment &>;
                // A try given up may still run on its thread after this returns: it owns what it uses.
                if constexpr (std::is_void_v<Result>) {
                    runOnAttachmentUnreported([work](const Attachment &a) mutable { work(a); });
                    reportAnswered();
                    return;
                } else {
                    auto result = std::make_shared<std::optional<Result>>();
                    runOnAttachmentUnreported([work, result](const Attachment &a) mutable { result->emplace(work(a)); });
                    reportAnswered();
                    return std::move(**result);
                }
            } catch (const fb::DbError &e) {
                if (!retry.again(e, std::chrono::steady_clock::now() - tried)) {
                    reportFailure(std::current_exception());
                    throw;
                }
            } catch (...) {
                reportFailure(std::current_exception());
                throw;
            }
        }
    }

    // A read: repeatable.
    template <class Work>
    auto read(Work work)
    {
        return repeatable(std::move(work));
    }

    // Since when the server has not answered (a call was given up because it did not answer the
    // check, or an attach went unanswered); none while it answers. Meanwhile every call is
    // answered at once with DeadServer, and a probe of the connection's own asks the server in
    // the background until it answers.
    std::optional<QDateTime> deadSince() const;

    // How this connection's texts are converted (the code page setting).
    const CharacterSets &texts();

    // Whether the server answers a second attachment of this connection within the probe time.
    bool serverAnswers();

    // For the monitoring, while nobody scans: asks on a thread of its own whether the server
    // answers a fresh attachment and sets the connection's up figure; never waits, one at a time.
    void checkInBackground();

private:
    // Whether a failed call is tried again, after a pause that keeps the window alive: a
    // connection lost or refused at once, as a restarting server does, within the retry time;
    // never a try that took seconds to fail (a server that does not answer).
    class RetryClock
    {
    public:
        bool again(const fb::DbError &failure, std::chrono::steady_clock::duration tryTook);

    private:
        std::optional<std::chrono::steady_clock::time_point> m_first;
        int m_tries = 0;
    };

    void runOnAttachment(std::function<void(const Attachment &)> work);
    void runOnAttachmentUnreported(std::function<void(const Attachment &)> work);
    void attach();
    // Tells the monitoring's figures how a call ended.
    void reportAnswered() const;
    void reportFailure(const std::exception_ptr &failure) const;
    Patience answerPatience();
    // Drops the attachment after a call gave it up (callUnderWay) or lost it; never detached.
    void drop(bool callUnderWay);
    DatabaseThread &thread();

    QString m_name;
    QString m_logName;
    int m_line = 0;
    QString m_database;
    QStringList m_specificOptions;
    bool m_autoCommit = true;
    std::shared_ptr<CharacterSets> m_texts;
    struct OwnLogin
    {
        QString user;
        QString password; // never logged or shown
        QString codePage;
    };
    std::optional<OwnLogin> m_ownLogin;
    std::shared_ptr<Attachment> m_attachment;
    bool m_lost = false; // the last attachment was lost: the next one is logged
    // The server stopped answering: what the probe finds, shared with its thread.
    struct Dead;
    std::shared_ptr<Dead> m_dead;
    // What opens an attachment to this connection's database, on any thread.
    struct Opening;
    Opening opening();
    // stop: asked on the calling thread while it waits; once true the call is given up.
    static bool answersFresh(DatabaseThread &thread, const Opening &how, std::chrono::milliseconds bound,
                             std::shared_ptr<std::atomic<bool>> answeredLate = {},
                             const std::atomic<bool> *stop = nullptr);
    static void probeUntilAnswered(std::shared_ptr<Dead> dead, Opening how, std::chrono::milliseconds bound,
                                   QString logName, int line);
    // The probe of a server taken for gone, and the monitoring's background check: threads of the
    // connection's own, asked to stop and waited for when it goes.
    std::thread m_probe;
    std::thread m_check;
    std::shared_ptr<std::atomic<bool>> m_checking; // a background check under way
    std::shared_ptr<std::atomic<bool>> m_checkStop; // the connection is going: the check ends
    bool m_lastCheckFailed = false; // the last check found no answer
    void markDead(std::chrono::steady_clock::time_point since);
    // Throws DeadServer while the server is known not to answer; forgets it once it answers.
    void refuseWhileDead();
    // The server refused the login: given as the answer, without asking it, for a while.
    std::exception_ptr m_loginRefused;
    std::chrono::steady_clock::time_point m_loginRefusedAt;
    std::unique_ptr<DatabaseThread> m_thread;
    // The watch: a second attachment that tells a slow server from one that does not answer.
    std::shared_ptr<Attachment> m_watch;
    std::unique_ptr<DatabaseThread> m_watchThread;
};

// A connection whose Ch.txt line is blank: there is nothing to attach to.
class NoDatabaseNamed : public Error
{
public:
    NoDatabaseNamed(const QString &logName, int line) : Error(logName + QStringLiteral(" names no database")), m_line(line) {}
    // The Ch.txt line, 1 or 2; 0 when the connection has none.
    int line() const { return m_line; }

private:
    int m_line;
};

// A call not made because its server is known not to answer since the given time.
class DeadServer : public Error
{
public:
    explicit DeadServer(const QDateTime &since);
};

// Whether a connection string names a database on a server (host:path, host/port:path,
// \\host\path, a protocol prefix), as opposed to a local path or alias the embedded engine opens.
bool namesAServer(const QString &database);
