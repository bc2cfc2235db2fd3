#pragma once

#include "data/Attachment.h"
#include "data/DatabaseThread.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

// One database connection as the kiosk's windows hold it: a database string, provider options,
// and an attachment that opens on demand. A data set that needs a closed connection opens it
// first; a connection whose server went away counts as closed again, so the next operation
// attaches anew.
class UniConnection
{
public:
    explicit UniConnection(QString name);
    ~UniConnection();

    const QString &name() const { return m_name; }

    const QString &database() const { return m_database; }
    // Stores the text without the characters of code 32 or below around it.
    void setDatabase(const QString &database);

    QStringList &specificOptions() { return m_specificOptions; }
    const QStringList &specificOptions() const { return m_specificOptions; }

    bool connected() const { return m_attachment.has_value(); }
    // The open attachment; only while connected, and only between calls.
    const Attachment &attachment() const { return *m_attachment; }
    // true: attaches with the current settings, or throws; false: detaches (nothing when closed).
    void setConnected(bool connected);

    bool autoCommit() const { return m_autoCommit; }
    void setAutoCommit(bool on) { m_autoCommit = on; }

    // Runs work on the attachment, connecting first when closed, on the connection's own thread
    // while this one waits (see DatabaseThread). A lost connection is reported by the exception
    // as it came and leaves the connection closed; a call the server does not answer within the
    // answer time-out throws NoAnswer and drops the attachment.
    template <class Work>
    auto run(Work &&work)
    {
        using Result = decltype(work(std::declval<const Attachment &>()));
        if constexpr (std::is_void_v<Result>) {
            call([&] { runHere(work); });
        } else {
            std::optional<Result> result;
            call([&] { result.emplace(runHere(work)); });
            return std::move(*result);
        }
    }

    // Runs a call that does no harm when run twice, as run() does; when it fails because the
    // connection was lost, it is tried once more on a fresh attachment before anything is
    // reported. Not for a call the server left unanswered, nor for a write that could land twice.
    template <class Work>
    auto repeatable(Work &&work)
    {
        try {
            return run(work);
        } catch (const fb::DbError &e) {
            if (!e.isConnectionLost())
                throw;
        }
        return run(work);
    }

    // A read: repeatable.
    template <class Work>
    auto read(Work &&work)
    {
        return repeatable(std::forward<Work>(work));
    }

private:
    template <class Work>
    auto runHere(Work &work)
    {
        if (!connected())
            setConnectedHere(true);
        try {
            return work(*m_attachment);
        } catch (const fb::DbError &e) {
            if (e.isConnectionLost())
                dropLostAttachment();
            throw;
        }
    }

    // Runs task on the connection's thread within the answer time-out; rethrows its failure.
    void call(const std::function<void()> &task);
    void setConnectedHere(bool connected);
    void dropLostAttachment();
    // From the waiting thread: closes the server connection under the call at once.
    void cutOff();

    QString m_name;
    QString m_database;
    QStringList m_specificOptions;
    bool m_autoCommit = true;
    std::unique_ptr<CharacterSets> m_texts;
    std::optional<Attachment> m_attachment;
    std::mutex m_attachmentLock; // between the connection's thread setting it and cutOff()
    bool m_givenUp = false;      // set by cutOff(): the call under way attaches no further
    bool m_lost = false;         // the last attachment was lost: the next one is logged
    std::unique_ptr<DatabaseThread> m_thread;
};
