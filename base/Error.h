#pragma once

#include <QString>

#include <stdexcept>

// Every failure the kiosk reports is an Error carrying the exact text the user is shown.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The text of any failure: an Error's own message, else what the exception says.
inline QString messageOf(const std::exception &e)
{
    if (const auto *error = dynamic_cast<const Error *>(&e))
        return error->message();
    return QString::fromLocal8Bit(e.what());
}
