#include "data/Firebird.h"

#include "base/platform/System.h"
#include "data/ProgramEnd.h"

#include <QLibrary>

#include <ibase.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace fb {

bool DbError::hasCode(long code) const
{
    return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end();
}

bool DbError::isConnectionLost() const
{
    static const long lost[] = {
        isc_network_error,
        isc_net_read_err,
        isc_net_write_err,
        isc_lost_db_connection,
        isc_att_shutdown,
        isc_conn_lost,
    };
    for (long code : lost)
        if (hasCode(code))
            return true;
    return false;
}

bool DbError::isTransient() const
{
    if (hasCode(isc_net_lookup_err)) // the host's name does not resolve
        return false;
    if (isLoginRefused())
        return false;
    return isConnectionLost()
        || hasCode(isc_connect_reject) // a server dying or just started turned it away
        || hasCode(isc_shutdown);      // the database is being shut down
}

bool DbError::isLoginRefused() const
{
    // "Your user name and password are not defined": Firebird 3's answer to a wrong password or
    // an unknown user, by the server and by the client alike.
    return hasCode(isc_login);
}

bool DbError::isLoginFailure() const
{
    // "Error occurred during login": the client's answer when its own side of the authentication
    // fails (it cannot open /dev/urandom once the process runs out of descriptors), and the
    // server's when no authentication plugin fits.
    return hasCode(isc_login_error) && !isLoginRefused();
}

bool DbError::isLockConflict() const
{
    return hasCode(isc_lock_conflict) || hasCode(isc_lock_timeout) || hasCode(isc_deadlock)
        || hasCode(isc_update_conflict);
}

Client::Client(std::unique_ptr<QLibrary> library, Firebird::IMaster *master)
    : m_library(std::move(library)), m_master(master), m_util(master->getUtilInterface()),
      m_dispatcher(master->getDispatcher())
{
}

// Never runs: the clients are never destroyed (below). The library stays loaded all the same.
Client::~Client() = default;

namespace {

// The loaded clients, by name. Each connection attaches on a thread of its own, and the program's
// end shuts them down from whichever thread ends it: one lock for the list, whoever reads it.
struct LoadedClients
{
    std::mutex lock;
    std::map<QString, std::unique_ptr<Client>> byName;
};

// Never destroyed: attachments held by static objects may still use their client at exit.
LoadedClients &loadedClients()
{
    static auto &loaded = *new LoadedClients;
    return loaded;
}

std::atomic<bool> s_anyLoaded{false};

} // namespace

bool Client::anyLoaded()
{
    return s_anyLoaded;
}

void Client::shutdownAll(unsigned timeoutMs)
{
    // Held through the shutdown: a client loaded meanwhile waits for it, and is shut down with
    // the others by the next call.
    LoadedClients &loaded = loadedClients();
    const std::lock_guard<std::mutex> lock(loaded.lock);
    for (const auto &[name, client] : loaded.byName) {
        QuietStatus st(*client);
        client->dispatcher()->shutdown(&st, timeoutMs, fb_shutrsn_signal);
    }
}

const Client &Client::load(const QString &libraryName)
{
    LoadedClients &loaded = loadedClients();
    const std::lock_guard<std::mutex> lock(loaded.lock);
    if (auto it = loaded.byName.find(libraryName); it != loaded.byName.end())
        return *it->second;

    using GetMaster = Firebird::IMaster *(*)();
    auto library = std::make_unique<QLibrary>(platform::clientLibraryToLoad(libraryName));
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    auto getMaster = library->load() ? reinterpret_cast<GetMaster>(library->resolve("fb_get_master_interface"))
                                     : nullptr;
    Firebird::IMaster *master = getMaster ? getMaster() : nullptr;
    if (!master)
        throw Error(QStringLiteral("Cannot load client library: ") + libraryName);
    auto client = std::unique_ptr<Client>(new Client(std::move(library), master));
    // The library's own exit handlers are in place now; ours run before them.
    programend::guardExitHandlers();
    s_anyLoaded = true;
    return *loaded.byName.emplace(libraryName, std::move(client)).first->second;
}

void Client::raise(Firebird::IStatus *status) const
{
    std::vector<long> codes;
    const intptr_t *v = status->getErrors();
    while (v && *v != isc_arg_end) {
        const intptr_t kind = v[0];
        if (kind == isc_arg_gds)
            codes.push_back(long(v[1]));
        v += (kind == isc_arg_cstring) ? 3 : 2;
    }
    char buffer[2048];
    const unsigned n = m_util->formatStatus(buffer, sizeof buffer, status);
    QString text = QString::fromLocal8Bit(buffer, int(std::min<unsigned>(n, sizeof buffer - 1)));
    while (text.endsWith(u'\n') || text.endsWith(u' '))
        text.chop(1);
    throw DbError(text, std::move(codes));
}

} // namespace fb
