#include "base/Log.h"

#include "base/platform/System.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <mutex>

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
};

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
    log.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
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
            log.file.write(line);
            log.file.flush();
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
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return false;
        log.file.setFileName(QDir(folder).filePath(QLatin1String(FileName)));
        if (!log.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            return false;
        // Only the user reads what the kiosk went through.
        log.file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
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
