#include "tests/testbed/TestBed.h"

#include "app/Startup.h"
#include "data/ConnectionParameters.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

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

const fb::Client &client()
{
    return fb::Client::load(connectionparameters::current().clientLibrary);
}

const CharacterSets &texts()
{
    static const CharacterSets sets(connectionparameters::current().codePage);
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
        : (server.isEmpty() ? serverAddress() : server) + u':' + path;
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

const Attachment &TempDatabase::attachment()
{
    if (!m_attachment)
        m_attachment.emplace(Attachment::attach(client(), m_connectionString, login(), texts()));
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

QString executable(const QString &name)
{
    return QDir(qEnvironmentVariable("QUELVANE_BINARY_DIR")).filePath(name);
}

} // namespace testbed
