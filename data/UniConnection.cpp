#include "data/UniConnection.h"

#include "base/Metrics.h"

#include "data/ConnectionParameters.h"
#include "base/Log.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

using namespace std::chrono;

namespace {

// Waits between two tries of a call on a connection that was lost or refused.
constexpr milliseconds FirstRetryPause{250};
constexpr milliseconds LongestRetryPause{1000};
// How long a call waits for a server known not to answer to show a sign of life.
constexpr milliseconds QuickLook{800};
// How long a login the server refused is given as the answer without asking the server again.
constexpr seconds LoginRefusalKept{60};
// A try that took about the connect time-out to fail met a server that does not answer (the
// client gave up waiting for it), not one restarting, which refuses at once.
milliseconds slowFailure()
{
    return std::max(milliseconds(2000), seconds(connectionparameters::current().connectTimeoutSeconds) - milliseconds(500));
}

// The databases whose server refused a login of this process since a login there last worked,
// shared by every connection (line 2 after line 1, a command's connections after each other).
class RefusedLogins
{
public:
    void refused(const QString &database)
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_databases[database.trimmed()] = true;
    }
    void worked(const QString &database)
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_databases.erase(database.trimmed());
    }
    bool since(const QString &database) const
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_databases.count(database.trimmed()) > 0;
    }

private:
    mutable std::mutex m_lock;
    std::map<QString, bool> m_databases;
};

RefusedLogins &refusedLogins()
{
    static RefusedLogins logins;
    return logins;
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
        patience, std::move(whenAbandoned)).answered();
    if (answered)
        failure = *thrown;
    return answered;
}

milliseconds attachBound()
{
    return seconds(std::max(1, connectionparameters::current().connectTimeoutSeconds)) + seconds(1);
}

} // namespace

DeadServer::DeadServer(const QDateTime &since)
    : Error(Wording{QStringLiteral("The database has not answered since %1."),
                    QStringLiteral(u"قاعدة البيانات لم تجب منذ %1."),
                    QStringLiteral(u"La base de données ne répond plus depuis %1.")}
                .arg(since.toString(QStringLiteral("HH:mm:ss"))))
{
}

// What the probe of a server that stopped answering shares with its connection.
struct UniConnection::Dead
{
    QDateTime since;
    std::atomic<bool> answers{false};
    std::atomic<bool> stop{false};
};

// The one way this connection opens an attachment: the call that attaches, the watch that tells
// a slow server from a silent one, and the probe of a server taken for gone. Taken from the
// settings on the caller's thread and copied into the call, which may outlive the connection.
struct UniConnection::Opening
{
    const fb::Client *client = nullptr;
    QString database;
    Login login;
    std::shared_ptr<CharacterSets> texts;

    Attachment open() const { return Attachment::attach(*client, database, login, texts); }
};

UniConnection::Opening UniConnection::opening()
{
    const ConnectionParameters parameters = connectionparameters::current();
    texts();
    if (m_ownLogin)
        return {&fb::Client::load(parameters.clientLibrary), m_database,
                Login{m_ownLogin->user, m_ownLogin->password, parameters.connectTimeoutSeconds}, m_texts};
    return {&fb::Client::load(parameters.clientLibrary), m_database,
            Login{parameters.user, parameters.password, parameters.connectTimeoutSeconds}, m_texts};
}

// Whether the server answers a fresh attachment's ping within the bound; a try that does not
// (stuck in a connect that goes nowhere) is left behind on its thread.
// An answer that comes after the bound still counts: it is set into answeredLate.
bool UniConnection::answersFresh(DatabaseThread &thread, const Opening &how, milliseconds bound,
                                 std::shared_ptr<std::atomic<bool>> answeredLate, const std::atomic<bool> *stop)
{
    Patience patience = Patience::within(bound);
    if (stop) {
        // Waited for in short steps, each asking whether the connection still wants to know.
        constexpr milliseconds Step{50};
        patience.bound = std::min(bound, Step);
        patience.stillAnswers = [stop] { return !*stop; };
        patience.checkEvery = Step;
    }
    auto ok = std::make_shared<std::atomic<bool>>(false);
    thread.call(
        [how, ok, answeredLate] {
            try {
                Attachment a = how.open();
                a.ping();
                a.detach();
                *ok = true;
                if (answeredLate)
                    *answeredLate = true;
            } catch (const std::exception &) {
            }
        },
        patience);
    return *ok;
}

// Asks the server for a sign of life every second or so until it answers or the connection no
// longer wants to know.
void UniConnection::probeUntilAnswered(std::shared_ptr<Dead> dead, Opening how, milliseconds bound, QString logName, int line)
{
    constexpr milliseconds Every{1000};
    DatabaseThread thread;
    while (!dead->stop && !databasecall::interrupted()) {
        const auto start = steady_clock::now();
        if (answersFresh(thread, how, bound, {}, &dead->stop)) {
            qCInfo(lcDatabase).noquote() << logName << "sees the server of" << how.database << "answer again";
            dead->answers = true;
            metrics::databaseChecked(line, true);
            return;
        }
        while (!dead->stop && !databasecall::interrupted() && steady_clock::now() - start < Every)
            std::this_thread::sleep_for(milliseconds(50));
    }
}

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
    if (m_dead)
        m_dead->stop = true;
    try {
        setConnected(false);
    } catch (const std::exception &) {
        // Detaching from a server that is gone: the attachment is dropped all the same.
    }
    if (m_watch && m_watchThread) {
        auto watch = std::move(m_watch);
        m_watchThread->call([watch] { watch->abandon(); }, Patience::within(milliseconds(200)));
    }
    // Both look at their stop at least every 50 ms; a call of theirs still under way is left
    // behind, as any call given up is.
    if (m_checkStop)
        *m_checkStop = true;
    if (m_probe.joinable())
        m_probe.join();
    if (m_check.joinable())
        m_check.join();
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
        m_texts = std::make_shared<CharacterSets>(m_ownLogin ? m_ownLogin->codePage : connectionparameters::current().codePage);
    return *m_texts;
}

void UniConnection::settingsChanged()
{
    if (m_dead) {
        m_dead->stop = true;
        m_dead.reset();
    }
    try {
        setConnected(false);
    } catch (const std::exception &) {
        // Dropped all the same.
    }
    m_texts.reset();
    m_loginRefused = nullptr;
}

void UniConnection::setOwnLogin(const QString &user, const QString &password, const QString &codePage)
{
    m_ownLogin = OwnLogin{user, password, codePage};
    m_texts.reset();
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
        try {
            attach();
        } catch (...) {
            reportFailure(std::current_exception());
            throw;
        }
        reportAnswered();
        return;
    }
    // Left in place while it detaches; a detach the server leaves unanswered is given up.
    std::shared_ptr<Attachment> attachment = std::move(m_attachment);
    std::exception_ptr failure;
    const bool answered = callKeepingFailure(
        thread(), [attachment] { attachment->detach(); }, Patience::within(attachBound()),
        [attachment] { attachment->abandon(); }, failure);
    if (!answered)
        qCWarning(lcDatabase).noquote() << logName() << "left its attachment to" << m_database << "without an answer";
    else if (failure)
        std::rethrow_exception(failure);
}

std::optional<QDateTime> UniConnection::deadSince() const
{
    if (m_dead && !m_dead->answers)
        return m_dead->since;
    return std::nullopt;
}

void UniConnection::markDead(steady_clock::time_point since)
{
    if (databasecall::interrupted() || !namesAServer(m_database) || (m_dead && !m_dead->answers))
        return;
    if (m_dead)
        m_dead->stop = true;
    m_dead = std::make_shared<Dead>();
    m_dead->since = QDateTime::currentDateTime().addMSecs(-duration_cast<milliseconds>(steady_clock::now() - since).count());
    qCWarning(lcDatabase).noquote() << logName() << "takes the server of" << m_database
                                    << "for gone: calls are answered at once until it answers again";
    Opening how = opening();
    // The last probe has seen its server answer, or was told to stop: it has ended or is ending.
    if (m_probe.joinable())
        m_probe.join();
    m_probe = std::thread(probeUntilAnswered, m_dead, std::move(how),
                          milliseconds(connectionparameters::current().probeTimeoutMilliseconds), logName(), m_line);
}

void UniConnection::refuseWhileDead()
{
    if (!m_dead)
        return;
    // The probe's last word may be a second old: a quick look of the call's own first, so that
    // the first call after the server is back goes through.
    if (!m_dead->answers) {
        if (!m_watchThread)
            m_watchThread = std::make_unique<DatabaseThread>();
        // A server back but slow to answer (a busy machine) tells the next call, if not this one.
        const std::shared_ptr<std::atomic<bool>> answers(m_dead, &m_dead->answers);
        if (answersFresh(*m_watchThread, opening(), QuickLook, answers))
            m_dead->answers = true;
    }
    if (m_dead->answers) {
        m_dead->stop = true;
        m_dead.reset();
        qCInfo(lcDatabase).noquote() << logName() << "calls its server again:" << m_database;
        return;
    }
    throw DeadServer(m_dead->since);
}

void UniConnection::attach()
{
    if (databasecall::interrupted())
        throw Error(QStringLiteral("The program is ending."));
    refuseWhileDead();
    // Without a name the client tries a local server by each of its protocols in turn, for
    // seconds on Windows: there is nothing to attach to.
    if (m_database.trimmed().isEmpty())
        throw NoDatabaseNamed(logName(), m_line);
    // A refused login is not asked again at every tick: Firebird answers an address slowly after
    // a series of failed logins, and the password only changes with the settings.
    if (m_loginRefused && steady_clock::now() - m_loginRefusedAt < LoginRefusalKept)
        std::rethrow_exception(m_loginRefused);
    // The provider option names the client library the way the shop's Windows machines know it;
    // which file is loaded is the client-library setting of this machine.
    auto attached = std::make_shared<std::shared_ptr<Attachment>>();
    std::exception_ptr failure;
    const auto start = steady_clock::now();
    const bool answered = callKeepingFailure(
        thread(), [how = opening(), attached] { *attached = std::make_shared<Attachment>(how.open()); },
        Patience::within(attachBound()),
        [attached] {
            if (*attached)
                (*attached)->abandon();
        },
        failure);
    if (!answered) {
        const bool afterRefusedLogin = m_loginRefused || refusedLogins().since(m_database);
        const NoAnswerAttaching given(duration_cast<milliseconds>(steady_clock::now() - start) / 100 * 100,
                                      afterRefusedLogin);
        qCWarning(lcDatabase).noquote() << logName() << "gave up attaching to" << m_database << "-"
                                        << given.message()
                                               + (afterRefusedLogin ? QStringLiteral(" It refused the login before, and"
                                                                                     " slows its answers after refused logins.")
                                                                    : QString());
        m_lost = true;
        if (afterRefusedLogin) {
            // A server that makes a wrong login wait, not a dead one: not asked again for a while,
            // as a refused login is not.
            m_loginRefused = std::make_exception_ptr(given);
            m_loginRefusedAt = steady_clock::now();
        } else {
            markDead(start);
        }
        throw given;
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const fb::DbError &e) {
            if (e.isLoginRefused()) {
                if (!m_loginRefused)
                    qCWarning(lcDatabase).noquote() << logName() << "login refused by" << m_database << "as user"
                                                    << connectionparameters::current().user << "- not asked again for"
                                                    << duration_cast<seconds>(LoginRefusalKept).count() << "s";
                m_loginRefused = failure;
                m_loginRefusedAt = steady_clock::now();
                refusedLogins().refused(m_database);
            } else if (e.isLoginFailure()) {
                // Asked again at the next call: what failed may well be back by then.
                qCWarning(lcDatabase).noquote()
                    << logName() << "could not log in to" << m_database
                    << "- a failure during the login on this PC or the server (not a refused password):" << e.message();
            }
            throw;
        }
    }
    m_loginRefused = nullptr;
    refusedLogins().worked(m_database);
    m_attachment = std::move(*attached);
    if (m_lost) {
        m_lost = false;
        qCInfo(lcDatabase).noquote() << logName() << "connected again to" << m_database;
    }
}

Patience UniConnection::answerPatience()
{
    const ConnectionParameters parameters = connectionparameters::current();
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
    try {
        runOnAttachmentUnreported(std::move(work));
    } catch (...) {
        reportFailure(std::current_exception());
        throw;
    }
    reportAnswered();
}

void UniConnection::reportAnswered() const
{
    metrics::databaseAnswered(m_line);
}

void UniConnection::reportFailure(const std::exception_ptr &failure) const
{
    if (m_line == 0 || databasecall::interrupted())
        return;
    metrics::Failure kind = metrics::Failure::Refused;
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const NoAnswer &e) {
        kind = metrics::Failure::GivenUp;
        text = e.message();
    } catch (const fb::DbError &e) {
        kind = e.isConnectionLost()                      ? metrics::Failure::Lost
            : e.isLoginFailure()                         ? metrics::Failure::LoginFailed
            : e.isLoginRefused() || e.isTransient()      ? metrics::Failure::Refused
                                                         : metrics::Failure::EngineError;
        text = e.message();
    } catch (const Error &e) {
        text = e.message();
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    }
    metrics::databaseFailed(m_line, kind, text, m_database, QDateTime::currentDateTime());
}

void UniConnection::runOnAttachmentUnreported(std::function<void(const Attachment &)> work)
{
    refuseWhileDead();
    if (!connected())
        attach();
    m_lastCheckFailed = false;
    std::shared_ptr<Attachment> attachment = m_attachment;
    std::exception_ptr failure;
    const auto start = steady_clock::now();
    const bool answered = callKeepingFailure(
        thread(), [attachment, work = std::move(work)] { work(*attachment); }, answerPatience(),
        [attachment] { attachment->abandon(); }, failure);
    if (!answered) {
        // The bound, or what the program had left when it was ending, to a tenth of a second.
        const NoAnswer given(duration_cast<milliseconds>(steady_clock::now() - start + milliseconds(50)) / 100 * 100);
        qCWarning(lcDatabase).noquote() << logName() << "gave a call up on" << m_database << "-" << given.message();
        drop(true);
        // Given up because the server did not answer the check (not a slow server past the long
        // bound, nor the program ending): the next calls need not wait for it again.
        if (m_lastCheckFailed)
            markDead(start);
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

void UniConnection::checkInBackground()
{
    if (m_line == 0 || !namesAServer(m_database) || databasecall::interrupted() || (m_checking && *m_checking))
        return;
    if (m_dead && !m_dead->answers)
        return; // its probe asks already
    Opening how;
    try {
        how = opening();
    } catch (const std::exception &) {
        return; // no client library: the calls say so
    }
    if (!m_checking) {
        m_checking = std::make_shared<std::atomic<bool>>(false);
        m_checkStop = std::make_shared<std::atomic<bool>>(false);
    }
    // The last check has said what it found: its thread has ended or is ending.
    if (m_check.joinable())
        m_check.join();
    *m_checking = true;
    m_check = std::thread([how, line = m_line, checking = m_checking, stop = m_checkStop,
                           bound = milliseconds(connectionparameters::current().probeTimeoutMilliseconds)] {
        {
            DatabaseThread thread;
            const bool answers = answersFresh(thread, how, bound, {}, stop.get());
            if (!databasecall::interrupted() && !*stop)
                metrics::databaseChecked(line, answers);
        }
        *checking = false;
    });
}

bool UniConnection::serverAnswers()
{
    if (databasecall::interrupted())
        return false;
    if (!m_watchThread)
        m_watchThread = std::make_unique<DatabaseThread>();
    auto watch = std::make_shared<std::shared_ptr<Attachment>>(m_watch);
    auto failed = std::make_shared<bool>(false);
    const bool answered = m_watchThread->call(
        [how = opening(), watch, failed] {
            try {
                if (!*watch)
                    *watch = std::make_shared<Attachment>(how.open());
                (*watch)->ping();
            } catch (const std::exception &) {
                *failed = true;
            }
        },
        Patience::within(milliseconds(connectionparameters::current().probeTimeoutMilliseconds)),
        [watch] {
            if (*watch)
                (*watch)->abandon();
        }).answered();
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
    m_lastCheckFailed = true;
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
