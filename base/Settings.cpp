/*
 * Answers each setting from the environment or from the values load() last read. Nothing else is
 * cached, so a new load() shows at the next call, and before the first one the file has no values.
 * The getters mostly trim the text or turn it into a flag or milliseconds, while password() and
 * filePath() follow an order of their own. The file's values are the shared state, guarded by
 * storeLock.
 */
#include "base/Settings.h"

#include "base/Log.h"
#include "base/SettingsFile.h"
#include "base/platform/Secrets.h"
#include "base/platform/System.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QtGlobal>

#include <cstdio>

namespace settings {

namespace {

QMutex storeLock;
// Call it with storeLock held. As a static of the function, the table exists from its first use,
// whatever the order in which other files' statics are set up.
QHash<QString, QString> &fileValues()
{
    static QHash<QString, QString> values;
    return values;
}

// Asks value(), so the settings file counts as well, before the fallback.
QString fromEnvironment(const char *name, const QString &fallback)
{
    const QString found = value(name);
    return found.isEmpty() ? fallback : found;
}

} // namespace

QString filePath()
{
    // Asks the environment directly, since value() would also look into the very file that is
    // still to be found.
    const QString named = qEnvironmentVariable("QUELVANE_SETTINGS_FILE");
    return named.isEmpty() ? platform::defaultSettingsFile() : named;
}

bool load(const QString &path)
{
    // Filled aside and put in place at the end, so another thread sees the old values or the new
    // ones, never a mixture. A missing or unreadable file leaves this empty and so clears the
    // earlier values.
    QHash<QString, QString> values;
    bool ok = true;
    if (!path.isEmpty() && QFile::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const settingsfile::Parsed parsed = settingsfile::parse(file.readAll());
            for (const QString &problem : parsed.unreadable) {
                std::fprintf(stderr, "quelvane: %s, %s: skipped\n", qPrintable(path), qPrintable(problem));
                qCWarning(lcKiosk).noquote() << "settings file" << path << problem << "skipped";
            }
            // insert() replaces, so the last of several lines with one name wins.
            for (const auto &[name, assigned] : parsed.assignments)
                values.insert(name, assigned);
            if ((values.contains(QStringLiteral("ISC_PASSWORD")) || values.contains(QLatin1String(ProtectedPasswordName)))
                && platform::readableByOthers(path))
                qCWarning(lcKiosk).noquote() << "the settings file" << path
                                             << "holds the database password and other users can read it: chmod 600 it";
        } else {
            ok = false;
            std::fprintf(stderr, "quelvane: the settings file %s cannot be read: %s\n", qPrintable(path),
                         qPrintable(file.errorString()));
            qCWarning(lcKiosk).noquote() << "the settings file" << path << "cannot be read:" << file.errorString();
        }
    }
    QMutexLocker locker(&storeLock);
    fileValues() = std::move(values);
    return ok;
}

QString fileValue(const char *name)
{
    QMutexLocker locker(&storeLock);
    return fileValues().value(QString::fromLatin1(name));
}

QString value(const char *name)
{
    // A variable that is set but empty counts as unset, so it cannot blank out the file's value.
    const QString environment = qEnvironmentVariable(name);
    return environment.isEmpty() ? fileValue(name) : environment;
}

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
    if (const QString environment = qEnvironmentVariable("ISC_PASSWORD"); !environment.isEmpty())
        return environment;
    // The environment was asked alone above, because value() would let the file's clear
    // ISC_PASSWORD come before this protected one.
    if (const QString kept = fileValue(ProtectedPasswordName); !kept.isEmpty()) {
        if (const std::optional<QString> plain = platform::unprotectSecret(QByteArray::fromBase64(kept.toLatin1())))
            return *plain;
        // Another user's or another machine's: the set-up window makes it again.
        qCWarning(lcKiosk) << "the protected database password of the settings file cannot be read by this user on"
                              " this machine; set it again with the set-up window";
    }
    // The environment's password is empty by now, so this finds the file's clear one or takes the
    // factory password.
    return fromEnvironment("ISC_PASSWORD", QLatin1String(FactoryPassword));
}

QString editorPin()
{
    // Trimmed, so that a value of nothing but blanks counts as no code.
    return value("QUELVANE_EDITOR_PIN").trimmed();
}

QString technicianPin()
{
    return value("QUELVANE_TECHNICIAN_PIN").trimmed();
}

QString metricsListen()
{
    return value("QUELVANE_METRICS_LISTEN").trimmed();
}

QString metricsToken()
{
    return value("QUELVANE_METRICS_TOKEN").trimmed();
}

// Any other text, such as 0, false or a misspelt word, means no.
bool metricsOpen()
{
    const QString on = value("QUELVANE_METRICS_OPEN").trimmed().toLower();
    return on == QLatin1String("1") || on == QLatin1String("yes") || on == QLatin1String("true") || on == QLatin1String("on");
}

QString scaleLabels()
{
    return value("QUELVANE_SCALE_LABELS").trimmed();
}

QString codePageName(const QString &setting)
{
    // A Windows technician writes the number, a Firebird administrator the character set's name.
    static const QRegularExpression number(QStringLiteral("^(?:WIN|WINDOWS-|DOS|CP)?_?([0-9]{3,5})$"),
                                           QRegularExpression::CaseInsensitiveOption);
    // DOS850 and WINDOWS-1252 become CP850 and CP1252. ISO8859_1 does not fit the form and comes
    // back as it is, without the blanks around it.
    const QString trimmed = setting.trimmed();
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

// Takes the same four words as metricsOpen(); a change to one list belongs in the other too.
bool switchedOn(const char *name)
{
    const QString on = value(name).trimmed().toLower();
    return on == QLatin1String("1") || on == QLatin1String("yes") || on == QLatin1String("true") || on == QLatin1String("on");
}

} // namespace

CustomerScreen customerScreen()
{
    // The values go to the fields by position, so they must keep the order in which CustomerScreen
    // declares them.
    return {switchedOn("QUELVANE_FULL_SCREEN"), switchedOn("QUELVANE_HIDE_POINTER"), switchedOn("QUELVANE_KEEP_SCREEN_ON")};
}

namespace {

// Whole or decimal seconds from the environment, within [least, most]; else the default.
int secondsSetting(const char *name, double least, double most, int defaultMilliseconds)
{
    bool ok = false;
    const double seconds = value(name).toDouble(&ok);
    if (!ok || !(seconds >= least) || seconds > most)
        return defaultMilliseconds;
    // 0.5 becomes 500. The largest limit in use, 24 * 3600 seconds, is 86400000 milliseconds and
    // fits an int.
    return int(seconds * 1000);
}

} // namespace

int answerTimeoutMilliseconds()
{
    return secondsSetting("QUELVANE_ANSWER_TIMEOUT", 0.1, 24 * 3600, 8000);
}

// Tells whether anything is written there, without reading it as a number.
bool answerTimeoutSet()
{
    return !value("QUELVANE_ANSWER_TIMEOUT").isEmpty();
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
    // The lower limit 0 lets 0 through as a value of its own, as for the retry time; with the
    // answer timeouts, 0 gives the default.
    return secondsSetting("QUELVANE_WATCHDOG", 0, 24 * 3600, 60000);
}

int retryMilliseconds()
{
    return secondsSetting("QUELVANE_RETRY_TIME", 0, 3600, 10000);
}

} // namespace settings
