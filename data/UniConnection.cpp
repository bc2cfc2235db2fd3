#include "data/UniConnection.h"

#include "data/ConnectionParameters.h"
#include "base/Log.h"

using namespace std::chrono;

namespace {

// Waits between two tries of a call on a connection that was lost or refused.
constexpr milliseconds FirstRetryPause{250};
constexpr milliseconds LongestRetryPause{1000};
// How long a login the server refused is given as the answer without asking the server again.
constexpr seconds LoginRefusalKept{60};
// A try that took about the connect time-out to fail met a server that does not answer (the
// client gave up waiting for it), not one restarting, which refuses at once.
milliseconds slowFailure()
{
    return std::max(milliseconds(2000), seconds(connectionparameters::current().connectTimeoutSeconds) - milliseconds(500));
}

// Runs task as DatabaseThread::call does; what it throws is kept in failure when it answered.
bool callKeepingFailure(DatabaseThread &thread, std::function<void()> task, const Patience &patience,
                        std::function<void()> whenAbandoned, std::exception_ptr &failure)
{
    auto thrown = std::make_shared<std::exception_ptr>();
    const bool answered = thread.call(
        [task = std::move(task), thrown] {
            try {
                task();
            } catch (...) {
                *thrown = std::current_exception();
            }
        },
        patience, std::move(whenAbandoned));
    if (answered)
        failure = *thrown;
    return answered;
}

milliseconds attachBound()
{
    return seconds(std::max(1, connectionparameters::current().connectTimeoutSeconds)) + seconds(1);
}

} // namespace

bool namesAServer(const QString &database)
{
    static const QLatin1String protocols[] = {QLatin1String("inet://"), QLatin1String("inet4://"),
                                              QLatin1String("inet6://"), QLatin1String("wnet://"),
                                              QLatin1String("xnet://")};
    for (const QLatin1String &protocol : protocols)
        if (database.startsWith(protocol, Qt::CaseInsensitive))
            return true;
    if (database.startsWith(QLatin1String("\\\\")) || database.startsWith(u'['))
        return true;
    const qsizetype colon = database.indexOf(u':');
    if (colon <= 1) // none, or a drive letter
        return false;
    const QString before = database.left(colon);
    return !before.startsWith(u'/') && !before.contains(u'\\') && before.count(u'/') <= 1;
}

UniConnection::UniConnection(QString name) : m_name(std::move(name)) {}

UniConnection::~UniConnection()
{
    try {
        setConnected(false);
    } catch (const std::exception &) {
        // Detaching from a server that is gone: the attachment is dropped all the same.
    }
    if (m_watch && m_watchThread) {
        auto watch = std::move(m_watch);
        m_watchThread->call([watch] { watch->abandon(); }, Patience::within(milliseconds(200)));
    }
}

void UniConnection::setDatabase(const QString &database)
{
    qsizetype begin = 0;
    qsizetype end = database.size();
    while (begin < end && database.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && database.at(end - 1).unicode() <= 32)
        --end;
    m_database = database.mid(begin, end - begin);
}

const CharacterSets &UniConnection::texts()
{
    if (!m_texts)
        m_texts = std::make_shared<CharacterSets>(connectionparameters::current().codePage);
    return *m_texts;
}

DatabaseThread &UniConnection::thread()
{
    if (!m_thread)
        m_thread = std::make_unique<DatabaseThread>();
    return *m_thread;
}

void UniConnection::setConnected(bool connected)
{
    if (connected == this->connected())
        return;
    if (connected) {
        attach();
        return;
    }
    // Left in place while it detaches; a detach the server leaves unanswered is given up.
    std::shared_ptr<Attachment> attachment = std::move(m_attachment);
    std::exception_ptr failure;
    const bool answered = callKeepingFailure(
        thread(), [attachment, texts = m_texts] { attachment->detach(); }, Patience::within(attachBound()),
        [attachment] { attachment->abandon(); }, failure);
    if (!answered)
        qCWarning(lcDatabase).noquote() << logName() << "left its attachment to" << m_database << "without an answer";
    else if (failure)
        std::rethrow_exception(failure);
}

void UniConnection::attach()
{
    if (databasecall::interrupted())
        throw Error(QStringLiteral("The program is ending."));
    // A refused login is not asked again at every tick: Firebird answers an address slowly after
    // a series of failed logins, and the password only changes with the settings.
    if (m_loginRefused && steady_clock::now() - m_loginRefusedAt < LoginRefusalKept)
        std::rethrow_exception(m_loginRefused);
    // The provider option names the client library the way the shop's Windows machines know it;
    // which file is loaded is the client-library setting of this machine.
    const ConnectionParameters &parameters = connectionparameters::current();
    const fb::Client &client = fb::Client::load(parameters.clientLibrary);
    if (!m_texts)
        m_texts = std::make_shared<CharacterSets>(parameters.codePage);
    const Login login{parameters.user, parameters.password, parameters.connectTimeoutSeconds};
    auto attached = std::make_shared<std::shared_ptr<Attachment>>();
    std::exception_ptr failure;
    const auto start = steady_clock::now();
    const bool answered = callKeepingFailure(
        thread(),
        [client = &client, database = m_database, login, texts = m_texts, attached] {
            *attached = std::make_shared<Attachment>(Attachment::attach(*client, database, login, *texts));
        },
        Patience::within(attachBound()),
        [attached] {
            if (*attached)
                (*attached)->abandon();
        },
        failure);
    if (!answered) {
        const NoAnswer given(duration_cast<milliseconds>(steady_clock::now() - start) / 100 * 100);
        qCWarning(lcDatabase).noquote() << logName() << "gave up attaching to" << m_database << "-" << given.message();
        m_lost = true;
        throw given;
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const fb::DbError &e) {
            if (e.isLoginRefused()) {
                if (!m_loginRefused)
                    qCWarning(lcDatabase).noquote() << logName() << "login refused by" << m_database << "as user"
                                                    << parameters.user << "- not asked again for"
                                                    << duration_cast<seconds>(LoginRefusalKept).count() << "s";
                m_loginRefused = failure;
                m_loginRefusedAt = steady_clock::now();
            }
            throw;
        }
    }
    m_loginRefused = nullptr;
    m_attachment = std::move(*attached);
    if (m_lost) {
        m_lost = false;
        qCInfo(lcDatabase).noquote() << logName() << "connected again to" << m_database;
    }
}

Patience UniConnection::answerPatience()
{
    const ConnectionParameters &parameters = connectionparameters::current();
    if (parameters.answerTimeoutMilliseconds <= 0)
        return Patience::unbounded();
    Patience patience;
    patience.bound = milliseconds(parameters.answerTimeoutMilliseconds);
    patience.longBound = std::max(patience.bound, milliseconds(parameters.longAnswerTimeoutMilliseconds));
    patience.checkEvery = milliseconds(parameters.probeEveryMilliseconds);
    if (namesAServer(m_database))
        patience.stillAnswers = [this] { return serverAnswers(); };
    return patience;
}

void UniConnection::runOnAttachment(std::function<void(const Attachment &)> work)
{
    if (!connected())
        attach();
    std::shared_ptr<Attachment> attachment = m_attachment;
    std::exception_ptr failure;
    const auto start = steady_clock::now();
    const bool answered = callKeepingFailure(
        thread(), [attachment, texts = m_texts, work = std::move(work)] { work(*attachment); }, answerPatience(),
        [attachment] { attachment->abandon(); }, failure);
    if (!answered) {
        // The bound, or what the program had left when it was ending, to a tenth of a second.
        const NoAnswer given(duration_cast<milliseconds>(steady_clock::now() - start + milliseconds(50)) / 100 * 100);
        qCWarning(lcDatabase).noquote() << logName() << "gave a call up on" << m_database << "-" << given.message();
        drop(true);
        throw given;
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const fb::DbError &e) {
            if (e.isConnectionLost())
                drop(false);
            throw;
        }
    }
}

void UniConnection::drop(bool callUnderWay)
{
    if (!m_attachment)
        return;
    m_lost = true;
    if (callUnderWay) {
        // The call still under way on it returns at once, and drops it when it does.
        m_attachment->cutOff();
    } else {
        qCWarning(lcDatabase).noquote() << logName() << "lost its connection to" << m_database;
        m_attachment->abandon();
    }
    m_attachment.reset();
}

bool UniConnection::serverAnswers()
{
    if (databasecall::interrupted())
        return false;
    if (!m_watchThread)
        m_watchThread = std::make_unique<DatabaseThread>();
    const ConnectionParameters &parameters = connectionparameters::current();
    const fb::Client &client = fb::Client::load(parameters.clientLibrary);
    if (!m_texts)
        m_texts = std::make_shared<CharacterSets>(parameters.codePage);
    auto watch = std::make_shared<std::shared_ptr<Attachment>>(m_watch);
    auto failed = std::make_shared<bool>(false);
    const Login login{parameters.user, parameters.password, parameters.connectTimeoutSeconds};
    const bool answered = m_watchThread->call(
        [client = &client, database = m_database, login, texts = m_texts, watch, failed] {
            try {
                if (!*watch)
                    *watch = std::make_shared<Attachment>(Attachment::attach(*client, database, login, *texts));
                (*watch)->ping();
            } catch (const std::exception &) {
                *failed = true;
            }
        },
        Patience::within(milliseconds(parameters.probeTimeoutMilliseconds)),
        [watch] {
            if (*watch)
                (*watch)->abandon();
        });
    if (answered && !*failed) {
        m_watch = *watch;
        return true;
    }
    if (m_watch) {
        if (answered) {
            auto gone = std::move(m_watch);
            m_watchThread->call([gone] { gone->abandon(); }, Patience::within(milliseconds(200)));
        } else {
            m_watch->cutOff();
            m_watch.reset();
        }
    }
    qCWarning(lcDatabase).noquote() << logName() << "sees no answer from the server of" << m_database;
    return false;
}

bool UniConnection::RetryClock::again(const fb::DbError &failure, steady_clock::duration tryTook)
{
    if (!failure.isTransient() || databasecall::interrupted() || tryTook > slowFailure())
        return false;
    const auto now = steady_clock::now();
    if (!m_first)
        m_first = now;
    const milliseconds window(connectionparameters::current().retryMilliseconds);
    if (now - *m_first >= window)
        return false;
    // The first time at once (a connection found lost while the server is up), then less often.
    const milliseconds pause =
        m_tries == 0 ? milliseconds(0) : std::min(LongestRetryPause, FirstRetryPause * (1 << std::min(m_tries - 1, 4)));
    ++m_tries;
    if (m_tries == 1)
        qCInfo(lcDatabase).noquote() << "a call met a lost or refused connection:" << failure.message().section(u'\n', 0, 0)
                                     << "- tried again for up to" << window.count() << "ms";
    return databasecall::pause(std::min(pause, duration_cast<milliseconds>(*m_first + window - now)));
}
