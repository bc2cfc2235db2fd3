#pragma once

#include <QString>

#include <functional>

// The application's one error display: what escapes an event handler ends up here.
namespace errorreport {

// The text of the message box: the message, with a full stop added unless its last character's
// code is 46 ('.') or less.
QString boxText(const QString &message);

// Caption of the message box: the executable's file name without its extension.
QString applicationTitle();

using Reporter = std::function<void(const QString &caption, const QString &text)>;

// Shows a modal message box with a stop icon. Nobody may be there to click it away: it closes by
// itself after a while, and a scan typed while it is up closes it and goes where it was typed.
// Tests replace it to read the message; an empty reporter puts the message box back.
void setReporter(Reporter reporter);
Reporter currentReporter();
void report(const QString &message);

// How long the message box stays up when nobody closes it.
inline constexpr int DefaultAutoCloseMilliseconds = 10000;
void setAutoCloseMilliseconds(int milliseconds);
int autoCloseMilliseconds();

// The application's message box itself, as the default reporter shows it.
void showMessageBox(const QString &caption, const QString &text);

// Runs one event handler's body; an exception that escapes it is reported, the rest of the
// handler is skipped, and the program carries on. Returns false when something was reported.
bool guarded(const std::function<void()> &body);

} // namespace errorreport
