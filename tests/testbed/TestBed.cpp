#include "tests/testbed/TestBed.h"

#include "app/Startup.h"
#include "data/ConnectionParameters.h"
#include "base/Error.h"
#include "data/Firebird.h"

#include <cstdio>

#include <QBuffer>
#include <QDeadlineTimer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace testbed {

QString serverAddress()
{
    const QString address = qEnvironmentVariable("QUELVANE_TEST_SERVER");
    if (address.isEmpty())
        qFatal("QUELVANE_TEST_SERVER is not set: run the tests through ctest");
    return address;
}

// Every test program gets the settings of its environment, as the kiosk does at start.
Q_CONSTRUCTOR_FUNCTION(installConnectionParameters)

#ifdef Q_OS_WIN
// Under Wine the test programs' temporary folders go where the Linux test server sees them too:
// QUELVANE_TEST_TEMP, a Linux folder, is drive Z: to Windows.
static void useSharedTemporaryFolder()
{
    const QString shared = qEnvironmentVariable("QUELVANE_TEST_TEMP");
    if (!shared.isEmpty())
        qputenv("TMP", QDir::toNativeSeparators(QStringLiteral("Z:") + shared).toLocal8Bit());
}
Q_CONSTRUCTOR_FUNCTION(useSharedTemporaryFolder)
#endif

QString serverSidePath(const QString &path)
{
#ifdef Q_OS_WIN
    const QString p = QDir::fromNativeSeparators(path);
    if (!p.startsWith(QStringLiteral("Z:/"), Qt::CaseInsensitive))
        qFatal("%s is not on drive Z:, where the Linux test server sees it (set QUELVANE_TEST_TEMP)", qPrintable(path));
    return p.mid(2);
#else
    return path;
#endif
}

const fb::Client &client()
{
    return fb::Client::load(connectionparameters::current().clientLibrary);
}

std::shared_ptr<const CharacterSets> texts()
{
    static const auto sets = std::make_shared<const CharacterSets>(connectionparameters::current().codePage);
    return sets;
}

Attachment::Login login()
{
    return {connectionparameters::current().user, connectionparameters::current().password};
}

QString engineName(Engine engine)
{
    return engine == Engine::Embedded ? QStringLiteral("embedded") : QStringLiteral("server");
}

TempDatabase::TempDatabase(Engine engine, const QStringList &ddl, const QString &server)
{
    const QString path = m_dir.filePath(QStringLiteral("test.fdb"));
    m_connectionString = engine == Engine::Embedded
        ? path
        : (server.isEmpty() ? serverAddress() : server) + u':' + serverSidePath(path);
    m_attachment.emplace(Attachment::create(client(), m_connectionString, login(), texts()));
    for (const QString &statement : ddl)
        execute(statement);
}

TempDatabase::~TempDatabase()
{
    try {
        attachment();
        m_attachment->dropDatabase();
    } catch (...) {
        // the directory goes with the database file in it
    }
    m_attachment.reset();
}

namespace {

// A client library failure's codes, for a line of the test's output.
QString codesOf(const fb::DbError &e)
{
    QStringList codes;
    for (long code : e.codes())
        codes << QString::number(code);
    return codes.join(u' ');
}

} // namespace

const Attachment &TempDatabase::attachment()
{
    // A server the test has just restarted may turn the first attachments away, as the kiosk's
    // own calls find (they try again too).
    QDeadlineTimer deadline(10000);
    while (!m_attachment) {
        try {
            m_attachment.emplace(Attachment::attach(client(), m_connectionString, login(), texts()));
        } catch (const fb::DbError &e) {
            if (!e.isTransient() || deadline.hasExpired())
                throw;
            qInfo("the test's attachment was turned away, tried again: %s (codes %s)", e.what(), qPrintable(codesOf(e)));
            QThread::msleep(200);
        }
    }
    return *m_attachment;
}

void TempDatabase::execute(const QString &sql, const std::vector<Value> &params)
{
    attachment().execute(sql, params);
}

ResultData TempDatabase::query(const QString &sql, const std::vector<Value> &params)
{
    return attachment().query(sql, params);
}

void TempDatabase::detach()
{
    m_attachment.reset();
}

void writeFile(const QString &directory, const QString &name, const QByteArray &bytes)
{
    QFile f(QDir(directory).filePath(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(f.fileName()));
    f.write(bytes);
}

void writeChTxt(const QString &directory, const QStringList &lines)
{
    writeFile(directory, QStringLiteral("Ch.txt"), (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
}

QByteArray encodedPicture(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

int runTests(QObject &tests, int argc, char *argv[])
{
    try {
        return QTest::qExec(&tests, argc, argv);
    } catch (const fb::DbError &e) {
        std::fprintf(stderr, "the exception that ended the run: %s (codes %s)\n", e.what(), qPrintable(codesOf(e)));
        std::fflush(stderr);
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "the exception that ended the run: %s\n", e.what());
        std::fflush(stderr);
        return 1;
    }
}

QString executable(const QString &name)
{
    return QDir(qEnvironmentVariable("QUELVANE_BINARY_DIR")).filePath(name);
}

} // namespace testbed

namespace testbed {

PrivateServer::PrivateServer(QString port) : m_port(std::move(port))
{
    start();
}

PrivateServer::~PrivateServer()
{
    try {
        resume();
        stop();
    } catch (const std::exception &e) {
        qWarning("%s", e.what());
    }
}

QString PrivateServer::address() const
{
    return QStringLiteral("127.0.0.1/") + m_port;
}

void PrivateServer::script(const QString &command)
{
    const QString password = qEnvironmentVariable("ISC_PASSWORD");
#ifdef Q_OS_WIN
    // Wine starts the Linux script without waiting for it: it writes its status into a file.
    const QString status = QDir(m_dir.path()).filePath(QStringLiteral("status-") + command);
    QFile::remove(status);
    if (!QProcess::startDetached(qEnvironmentVariable("QUELVANE_FBSERVER_SCRIPT"),
                                 {serverSidePath(status), command, serverSidePath(m_dir.path()), m_port, password}))
        throw Error(QStringLiteral("fbserver.sh %1 could not be started").arg(command));
    QDeadlineTimer deadline(30000);
    while (!QFile::exists(status) && !deadline.hasExpired())
        QThread::msleep(20);
    QFile said(status);
    if (!said.open(QIODevice::ReadOnly) || said.readAll().trimmed() != "0")
        throw Error(QStringLiteral("fbserver.sh %1 failed").arg(command));
#else
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server goes with this test, however it ends.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FBSERVER_OWNER"), QString::number(QCoreApplication::applicationPid()));
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("QUELVANE_FBSERVER_SCRIPT"), {command, m_dir.path(), m_port, password});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        throw Error(QStringLiteral("fbserver.sh %1 failed").arg(command));
#endif
}

void PrivateServer::start() { script(QStringLiteral("start")); }
void PrivateServer::stop() { script(QStringLiteral("stop")); }
void PrivateServer::restart() { script(QStringLiteral("restart")); }

qint64 PrivateServer::pid() const
{
    QFile file(QDir(m_dir.path()).filePath(QStringLiteral("server.pid")));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

#ifdef Q_OS_WIN
// The private server is a process of the Linux machine the Windows tests run on under Wine: these
// tests fault it through its script.
void PrivateServer::kill() { script(QStringLiteral("kill")); }
void PrivateServer::pause() { script(QStringLiteral("pause")); }
void PrivateServer::resume() { script(QStringLiteral("resume")); }
#else
void PrivateServer::kill()
{
    if (const qint64 p = pid())
        ::kill(pid_t(p), SIGKILL);
    // Gone before the test goes on; the script's next start finds the port free.
    for (int i = 0; i < 100 && pid() && ::kill(pid_t(pid()), 0) == 0; ++i)
        QThread::msleep(20);
}

void PrivateServer::pause()
{
    if (const qint64 p = pid())
        ::kill(pid_t(p), SIGSTOP);
}

void PrivateServer::resume()
{
    if (const qint64 p = pid())
        ::kill(pid_t(p), SIGCONT);
}
#endif

} // namespace testbed
