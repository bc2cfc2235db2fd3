#pragma once

#include "base/Wording.h"

#include <QString>

#include <stdexcept>

// Every failure the kiosk reports is an Error carrying the exact text the user is shown. One of
// the kiosk's own failures that the set-up window can meet carries its Arabic and French too.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message) : Error(Wording::as(message)) {}
    explicit Error(const Wording &wording)
        : std::runtime_error(wording.english.toStdString()), m_message(wording.english), m_wording(wording)
    {
    }
    const QString &message() const { return m_message; }
    const Wording &wording() const { return m_wording; }

private:
    QString m_message;
    Wording m_wording;
};

// The text of any failure: an Error's own message, else what the exception says.
inline QString messageOf(const std::exception &e)
{
    if (const auto *error = dynamic_cast<const Error *>(&e))
        return error->message();
    return QString::fromLocal8Bit(e.what());
}

// The same in each language: an Error's own words, else what the exception says (a server's
// message, as the server says it).
inline Wording wordingOf(const std::exception &e)
{
    if (const auto *error = dynamic_cast<const Error *>(&e))
        return error->wording();
    return Wording::as(QString::fromLocal8Bit(e.what()));
}
