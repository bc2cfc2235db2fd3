#pragma once

#include "data/Attachment.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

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
    // The open attachment; only while connected.
    const Attachment &attachment() const { return *m_attachment; }
    // true: attaches with the current settings, or throws; false: detaches (nothing when closed).
    void setConnected(bool connected);

    bool autoCommit() const { return m_autoCommit; }
    void setAutoCommit(bool on) { m_autoCommit = on; }

    // Runs work on the attachment, connecting first when closed. A lost connection is reported by
    // the exception as it came and leaves the connection closed.
    template <class Work>
    auto run(Work &&work)
    {
        if (!connected())
            setConnected(true);
        try {
            return work(*m_attachment);
        } catch (const fb::DbError &e) {
            if (e.isConnectionLost())
                dropLostAttachment();
            throw;
        }
    }

    // Runs a read as run() does; when it fails because the connection was lost, it is tried once
    // more on a fresh attachment before anything is reported. Writes are never tried again.
    template <class Work>
    auto read(Work &&work)
    {
        try {
            return run(work);
        } catch (const fb::DbError &e) {
            if (!e.isConnectionLost())
                throw;
        }
        return run(work);
    }

private:
    void dropLostAttachment();

    QString m_name;
    QString m_database;
    QStringList m_specificOptions;
    bool m_autoCommit = true;
    std::unique_ptr<CharacterSets> m_texts;
    std::optional<Attachment> m_attachment;
};
