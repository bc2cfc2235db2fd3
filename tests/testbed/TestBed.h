#pragma once

#include "data/Attachment.h"
#include "data/PosSchema.h"
#include "data/ProgramEnd.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// Qt 5.15's name for it.
#ifndef QVERIFY_THROWS_EXCEPTION
#define QVERIFY_THROWS_EXCEPTION(exceptiontype, ...) QVERIFY_EXCEPTION_THROWN((__VA_ARGS__), exceptiontype)
#endif

#include <optional>

// What the tests share: throw-away Firebird databases on the embedded engine or on the private
// server that the test command starts on loopback.
namespace testbed {

enum class Engine { Embedded, Server };

// "127.0.0.1/<port>" of the test server, from QUELVANE_TEST_SERVER.
QString serverAddress();

const fb::Client &client();
std::shared_ptr<const CharacterSets> texts();
Attachment::Login login();

QString engineName(Engine engine);

// A path of this machine as the test server names it (under Wine: without drive Z:).
QString serverSidePath(const QString &path);

class TempDatabase
{
public:
    explicit TempDatabase(Engine engine, const QStringList &ddl = posschema::createAll(),
                          const QString &serverAddress = QString());
    ~TempDatabase();
    TempDatabase(const TempDatabase &) = delete;
    TempDatabase &operator=(const TempDatabase &) = delete;

    // The text a Ch.txt line carries to reach this database.
    const QString &connectionString() const { return m_connectionString; }
    QString directory() const { return m_dir.path(); }

    void execute(const QString &sql, const std::vector<Value> &params = {});
    ResultData query(const QString &sql, const std::vector<Value> &params = {});

    // Lets another process use an embedded database.
    void detach();

private:
    const Attachment &attachment();

    QTemporaryDir m_dir;
    QString m_connectionString;
    std::optional<Attachment> m_attachment;
};

// Writes Ch.txt (or another file) into a directory.
void writeFile(const QString &directory, const QString &name, const QByteArray &bytes);
void writeChTxt(const QString &directory, const QStringList &lines);

// A picture as the bytes of a file of the given format ("PNG", "JPG", "BMP").
QByteArray encodedPicture(const QImage &image, const char *format);

// Path of a built executable next to the tests (QUELVANE_BINARY_DIR).
QString executable(const QString &name);

} // namespace testbed

namespace testbed {

// A Firebird server of a test's own on a loopback port, started and stopped by the test bed's
// script, and faulted as a shop's server can be: killed, hung (SIGSTOP) and let go again.
class PrivateServer
{
public:
    explicit PrivateServer(QString port);
    ~PrivateServer(); // stops it

    // "127.0.0.1/<port>"
    QString address() const;
    void start();
    void stop();
    void restart();
    void kill();   // SIGKILL, as a crash or a power cut
    void pause();  // SIGSTOP: takes connections, answers nothing
    void resume(); // SIGCONT
    qint64 pid() const;

private:
    void script(const QString &command);

    QString m_port;
    QTemporaryDir m_dir;
};

// QTest::qExec, naming an exception that escaped a test function: Qt 5's test library ends the run
// at the first one and says only "Caught unhandled exception".
int runTests(QObject &tests, int argc, char *argv[]);

} // namespace testbed

// A test program's main, as QTEST_MAIN makes it, ending as every program of ours ends: a test
// that gave a call up on a hung server never holds its program up at exit.
#define QUELVANE_TEST_MAIN_WITH(TestObject, AppClass)                                                               \
    int main(int argc, char *argv[])                                                                               \
    {                                                                                                              \
        int failures = 0;                                                                                          \
        {                                                                                                          \
            AppClass app(argc, argv);                                                                              \
            app.setAttribute(Qt::AA_Use96Dpi, true);                                                               \
            TestObject tc;                                                                                         \
            QTEST_SET_MAIN_SOURCE_PATH                                                                             \
            failures = testbed::runTests(tc, argc, argv);                                                          \
        }                                                                                                          \
        programend::exit(failures);                                                                                \
    }
#define QUELVANE_TEST_MAIN(TestObject) QUELVANE_TEST_MAIN_WITH(TestObject, QApplication)
#define QUELVANE_TEST_GUILESS_MAIN(TestObject) QUELVANE_TEST_MAIN_WITH(TestObject, QCoreApplication)

