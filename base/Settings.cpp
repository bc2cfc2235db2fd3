/*
 * Turns text from the environment into usable values: names, switches, code page names and
 * milliseconds. Nothing read is kept between calls, so a settings file has to be applied before
 * the first caller asks. A number that is absent or out of range gives its default, and a switch
 * holding an unknown word is off.
 */
#include "base/Settings.h"

#include <QRegularExpression>

#include "base/platform/System.h"

#include <QtGlobal>

namespace settings {

namespace {

// A variable set to nothing counts as not set. The value is passed on untrimmed, so a blank at the
// end of a password stays part of it.
QString fromEnvironment(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

} // namespace

QString clientLibrary()
{
    return fromEnvironment("QUELVANE_CLIENT_LIBRARY", platform::defaultClientLibraryName());
}

QString userName()
{
    return fromEnvironment("ISC_USER", QStringLiteral("SYSDBA"));
}

QString password()
{
    return fromEnvironment("ISC_PASSWORD", QLatin1String(FactoryPassword));
}

QString editorPin()
{
    return qEnvironmentVariable("QUELVANE_EDITOR_PIN").trimmed();
}

QString metricsListen()
{
    return qEnvironmentVariable("QUELVANE_METRICS_LISTEN").trimmed();
}

QString metricsToken()
{
    return qEnvironmentVariable("QUELVANE_METRICS_TOKEN").trimmed();
}

bool metricsOpen()
{
    const QString value = qEnvironmentVariable("QUELVANE_METRICS_OPEN").trimmed().toLower();
    return value == QLatin1String("1") || value == QLatin1String("yes") || value == QLatin1String("true")
        || value == QLatin1String("on");
}

QString codePageName(const QString &setting)
{
    // A Windows technician writes the number, a Firebird administrator the character set's name.
    static const QRegularExpression number(QStringLiteral("^(?:WIN|WINDOWS-|DOS|CP)?_?([0-9]{3,5})$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = setting.trimmed();
    // The prefix goes whatever its case: "windows-1256" gives "CP1256", "DOS_850" gives "CP850".
    // Fewer than three digits or more than five do not match, so "12" comes back as written.
    if (const QRegularExpressionMatch m = number.match(trimmed); m.hasMatch())
        return QStringLiteral("CP") + m.captured(1);
    if (trimmed.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("UTF-8");
    return trimmed;
}

QString codePage()
{
    return codePageName(fromEnvironment("QUELVANE_CODEPAGE", platform::defaultCodePageName()));
}

namespace {

bool switchedOn(const char *name)
{
    const QString value = qEnvironmentVariable(name).trimmed().toLower();
    return value == QLatin1String("1") || value == QLatin1String("yes") || value == QLatin1String("true")
        || value == QLatin1String("on");
}

} // namespace

CustomerScreen customerScreen()
{
    // In the order of CustomerScreen's fields: all three are bool, so a changed order would still
    // compile.
    return {switchedOn("QUELVANE_FULL_SCREEN"), switchedOn("QUELVANE_HIDE_POINTER"), switchedOn("QUELVANE_KEEP_SCREEN_ON")};
}

namespace {

// Whole or decimal seconds from the environment, within [least, most]; else the default.
int secondsSetting(const char *name, double least, double most, int defaultMilliseconds)
{
    bool ok = false;
    const double seconds = qEnvironmentVariable(name).toDouble(&ok);
    if (!ok || !(seconds >= least) || seconds > most)
        return defaultMilliseconds;
    // 2.5 gives 2500; the largest bound in use, 24 hours, gives 86400000, well within an int.
    return int(seconds * 1000);
}

} // namespace

int answerTimeoutMilliseconds()
{
    return secondsSetting("QUELVANE_ANSWER_TIMEOUT", 0.1, 24 * 3600, 8000);
}

bool answerTimeoutSet()
{
    return qEnvironmentVariableIsSet("QUELVANE_ANSWER_TIMEOUT");
}

int longAnswerTimeoutMilliseconds()
{
    return secondsSetting("QUELVANE_LONG_ANSWER_TIMEOUT", 0.1, 24 * 3600, 120000);
}

int editorIdleCloseMilliseconds()
{
    return secondsSetting("QUELVANE_EDITOR_IDLE_CLOSE", 1, 24 * 3600, 120000);
}

int watchdogMilliseconds()
{
    return secondsSetting("QUELVANE_WATCHDOG", 0, 24 * 3600, 60000);
}

int retryMilliseconds()
{
    return secondsSetting("QUELVANE_RETRY_TIME", 0, 3600, 10000);
}

} // namespace settings
