#include "base/Log.h"

#include "base/QtCompat.h"
#include "base/platform/System.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <mutex>
#include <utility>

Q_LOGGING_CATEGORY(lcKiosk, "quelvane.kiosk")
Q_LOGGING_CATEGORY(lcDatabase, "quelvane.database")
Q_LOGGING_CATEGORY(lcEditor, "quelvane.editor")
Q_LOGGING_CATEGORY(lcGuard, "quelvane.guard")

namespace applog {

namespace {

struct LogFile
{
    std::mutex mutex; // messages come from the connections' threads too
    QFile file;
    qint64 cap = DefaultCapBytes;
    QtMessageHandler previous = nullptr;
    bool saidUnwritable = false;
};

constexpr QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

// Opened for appending, readable by the user alone from its first byte on.
bool openPrivately(QFile &file)
{
    if (!qtcompat::openCreating(file, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, OwnerOnly))
        return false;
    file.setPermissions(OwnerOnly); // a file that was there already
    return true;
}

// Said once on standard error: nobody reads a log that cannot be written.
void sayUnwritable(LogFile &log, const QString &path, const QString &why)
{
    if (std::exchange(log.saidUnwritable, true))
        return;
    std::fprintf(stderr, "quelvane: the log cannot be written to %s: %s\n", qPrintable(QDir::toNativeSeparators(path)),
                 qPrintable(why));
}

LogFile &logFile()
{
    static auto *log = new LogFile; // outlives every static that may still log at exit
    return *log;
}

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "?";
}

// Past the cap the file becomes the old one, replacing the one before.
void rotateIfFull(LogFile &log)
{
    if (log.file.size() < log.cap)
        return;
    const QString path = log.file.fileName();
    log.file.close();
    QFile::remove(path + QStringLiteral(".1"));
    QFile::rename(path, path + QStringLiteral(".1"));
    log.file.setFileName(path);
    if (!openPrivately(log.file))
        sayUnwritable(log, path, log.file.errorString());
}

void reopenIfRenamed(LogFile &log)
{
    const QString path = log.file.fileName();
    if (platform::pathNamesOpenFile(path, log.file.handle()))
        return;
    log.file.close();
    log.file.setFileName(path);
    if (!openPrivately(log.file))
        sayUnwritable(log, path, log.file.errorString());
}

void writeMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogFile &log = logFile();
    {
        const std::lock_guard<std::mutex> lock(log.mutex);
        if (log.file.isOpen()) {
            const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' '
                + levelName(type) + ' ' + (context.category ? context.category : "default") + ": "
                + message.toUtf8() + '\n';
            // Another copy of the kiosk may have rotated the file meanwhile (two run together for a
            // moment at a hand-over): the line goes into the file of that name, not the old one.
            reopenIfRenamed(log);
            // It may have written since: the line goes after its lines, not over them. Linux
            // appends by itself; Windows writes where this handle last stopped.
            log.file.seek(log.file.size());
            if (log.file.write(line) < 0 || !log.file.flush())
                sayUnwritable(log, log.file.fileName(), log.file.errorString());
            rotateIfFull(log);
        }
    }
    if (log.previous)
        log.previous(type, context, message);
}

} // namespace

bool startFile(const QString &directory, qint64 capBytes)
{
    const QString folder = directory.isEmpty() ? platform::stateDirectory() : directory;
    LogFile &log = logFile();
    {
        const std::lock_guard<std::mutex> lock(log.mutex);
        log.file.close();
        log.cap = capBytes;
        // Only the user reads what the kiosk went through: the folder and every file.
        if (folder.isEmpty() || !QDir().mkpath(folder)) {
            sayUnwritable(log, folder, QStringLiteral("the folder cannot be made"));
            return false;
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        log.file.setFileName(QDir(folder).filePath(QLatin1String(FileName)));
        if (!openPrivately(log.file)) {
            sayUnwritable(log, log.file.fileName(), log.file.errorString());
            return false;
        }
    }
    static bool installed = false;
    if (!installed) {
        installed = true;
        log.previous = qInstallMessageHandler(writeMessage);
    }
    return true;
}

void stopFile()
{
    LogFile &log = logFile();
    const std::lock_guard<std::mutex> lock(log.mutex);
    log.file.close();
}

QString filePath()
{
    LogFile &log = logFile();
    const std::lock_guard<std::mutex> lock(log.mutex);
    return log.file.isOpen() ? log.file.fileName() : QString();
}

} // namespace applog
