#include "data/KioskLogin.h"

#include "base/Error.h"
#include "data/Attachment.h"
#include "data/UniConnection.h"

#include <QRegularExpression>

#include <map>
#include <set>

namespace kiosklogin {

QString canonicalName(const QString &name)
{
    return name.trimmed().toUpper();
}

QString refusalOfName(const QString &name)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,30}$"));
    const QString upper = canonicalName(name);
    if (!identifier.match(name.trimmed()).hasMatch())
        return QStringLiteral("a login's name is letters, digits, _ and $, starting with a letter, at most 31"
                              " characters (Firebird takes anything else only in double quotes, which every tool"
                              " that names it would need too)");
    if (upper == QLatin1String("SYSDBA") || upper == QLatin1String("PUBLIC"))
        return QStringLiteral("%1 is Firebird's own; the kiosk's login is a name of its own, KIOSK for instance").arg(upper);
    for (const char *prefix : {"RDB$", "MON$", "SEC$"})
        if (upper.startsWith(QLatin1String(prefix)))
            return QStringLiteral("names starting with %1 are Firebird's own").arg(QLatin1String(prefix));
    return {};
}

QString refusalOfPassword(const QString &password)
{
    if (password.isEmpty())
        return QStringLiteral("the password is empty");
    if (password.size() > 64)
        return QStringLiteral("the password is longer than 64 characters");
    for (const QChar c : password)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return QStringLiteral("the password holds a character beyond printable ASCII (letters without accents,"
                                  " digits and punctuation): clients in other code pages would send it otherwise");
    return {};
}

namespace {

// A literal in single quotes, its own quotes doubled: nothing in it can end the string.
QString literal(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// A name that passed refusalOfName, as a quoted identifier in capitals: what the engine keeps.
QString identifier(const QString &name)
{
    return u'"' + canonicalName(name) + u'"';
}

void require(const QString &refusal)
{
    if (!refusal.isEmpty())
        throw Error(refusal);
}

} // namespace

QStringList make(const Attachment &admin, const QString &name, const QString &password, bool lookups, bool shopHeader)
{
    require(refusalOfName(name));
    require(refusalOfPassword(password));
    const QString user = identifier(name);
    QStringList done;
    try {
        admin.execute(QStringLiteral("CREATE OR ALTER USER %1 PASSWORD %2").arg(user, literal(password)));
    } catch (const Error &e) {
        // An engine's message may quote a token of the statement: never the password.
        QString message = e.message();
        message.replace(password, QStringLiteral("***"));
        throw Error(message);
    }
    done << QStringLiteral("login %1: made, or its password set again").arg(canonicalName(name));
    // Whatever it was given before on this database goes: what follows is all it may do.
    admin.execute(QStringLiteral("REVOKE ALL ON ALL FROM USER %1").arg(user));
    if (lookups) {
        for (const char *table : LookupTables) {
            admin.execute(QStringLiteral("GRANT SELECT ON TABLE %1 TO USER %2").arg(QLatin1String(table), user));
            done << QStringLiteral("SELECT on %1").arg(QLatin1String(table));
        }
    }
    if (shopHeader) {
        admin.execute(QStringLiteral("GRANT SELECT, INSERT, UPDATE ON TABLE %1 TO USER %2").arg(QLatin1String(ShopHeaderTable), user));
        done << QStringLiteral("SELECT, INSERT, UPDATE on %1").arg(QLatin1String(ShopHeaderTable));
    }
    return done;
}

QStringList makeOn(UniConnection &first, UniConnection *second, const QString &name, const QString &password)
{
    require(refusalOfName(name));
    require(refusalOfPassword(password));
    const bool oneDatabase = !second || second->database().trimmed() == first.database().trimmed();
    QStringList done = first.run([&](const Attachment &a) { return make(a, name, password, true, oneDatabase); });
    if (!oneDatabase) {
        const QStringList more = second->run([&](const Attachment &a) { return make(a, name, password, false, true); });
        for (const QString &line : more)
            done << line + QStringLiteral(" (line 2's database)");
    }
    return done;
}

namespace {

QString privilegeName(const QString &code)
{
    if (code == u"I")
        return QStringLiteral("INSERT");
    if (code == u"U")
        return QStringLiteral("UPDATE");
    if (code == u"D")
        return QStringLiteral("DELETE");
    return QStringLiteral("SELECT");
}

QString text(const Value &value)
{
    const QString *s = std::get_if<QString>(&value);
    return s ? s->trimmed() : QString();
}

} // namespace

Rights rightsOf(const Attachment &attachment, bool lookups, bool shopHeader)
{
    Rights rights;
    const ResultData who = attachment.query(QStringLiteral(
        "select trim(current_user), trim(current_role), (select first 1 trim(MON$OWNER) from MON$DATABASE),"
        " (select count(*) from RDB$USER_PRIVILEGES P where P.RDB$USER = current_user and P.RDB$RELATION_NAME = 'RDB$ADMIN'"
        "  and P.RDB$PRIVILEGE = 'M')"
        " from RDB$DATABASE"));
    const Row &row = who.rows.front();
    rights.user = text(row.at(0));
    const QString role = text(row.at(1));
    const QString owner = text(row.at(2));
    const bool adminRole = !isNull(row.at(3)) && (std::holds_alternative<qint64>(row.at(3)) ? std::get<qint64>(row.at(3))
                                                                                            : std::get<qint32>(row.at(3))) > 0;
    rights.administrator = rights.user == QLatin1String("SYSDBA") || rights.user == owner || role == QLatin1String("RDB$ADMIN")
                        || adminRole;

    // Granted to the login or to everyone, and what it owns (its owner may change a table whatever
    // is granted).
    const ResultData granted = attachment.query(QStringLiteral(
        "select trim(RDB$RELATION_NAME), trim(RDB$PRIVILEGE) from RDB$USER_PRIVILEGES"
        " where RDB$USER in (current_user, 'PUBLIC') and RDB$OBJECT_TYPE = 0 and RDB$PRIVILEGE in ('S', 'I', 'U', 'D')"));
    std::map<QString, std::set<QString>> may;
    for (const Row &r : granted.rows)
        may[text(r.at(0))].insert(text(r.at(1)));
    const ResultData owned = attachment.query(QStringLiteral(
        "select trim(RDB$RELATION_NAME) from RDB$RELATIONS where RDB$OWNER_NAME = current_user"
        " and coalesce(RDB$SYSTEM_FLAG, 0) = 0"));
    std::set<QString> owns;
    for (const Row &r : owned.rows)
        owns.insert(text(r.at(0)));

    const auto isSystem = [](const QString &table) {
        return table.startsWith(QLatin1String("RDB$")) || table.startsWith(QLatin1String("MON$"))
            || table.startsWith(QLatin1String("SEC$"));
    };
    for (const QString &table : owns)
        if (!isSystem(table))
            rights.beyond << QStringLiteral("%1 (its owner)").arg(table);
    for (const auto &[table, privileges] : may) {
        if (isSystem(table) || owns.count(table))
            continue;
        for (const QString &code : {QStringLiteral("I"), QStringLiteral("U"), QStringLiteral("D")}) {
            const bool kiosks = table == QLatin1String(ShopHeaderTable) && code != u"D";
            if (privileges.count(code) && !kiosks)
                rights.beyond << QStringLiteral("%1 on %2").arg(privilegeName(code), table);
        }
    }
    if (!rights.administrator) {
        auto need = [&](const QString &table, const QStringList &codes) {
            for (const QString &code : codes)
                if (!owns.count(table) && !may[table].count(code))
                    rights.missing << QStringLiteral("%1 on %2").arg(privilegeName(code), table);
        };
        if (lookups)
            for (const char *table : LookupTables)
                need(QLatin1String(table), {QStringLiteral("S")});
        if (shopHeader)
            need(QLatin1String(ShopHeaderTable), {QStringLiteral("S"), QStringLiteral("I"), QStringLiteral("U")});
    }
    return rights;
}

QString noteOn(const Rights &rights, const QString &whereSettingsAreChanged)
{
    if (rights.onlyTheKiosks())
        return {};
    const QString what = rights.administrator
                           ? QStringLiteral("the login %1 may change everything in the shop's database, its prices included")
                                 .arg(rights.user)
                           : QStringLiteral("the login %1 may change more than the shop header: %2")
                                 .arg(rights.user, rights.beyond.join(QStringLiteral(", ")));
    return what
         + QStringLiteral("; give the kiosk a login of its own that may only read the catalogue: quelvane"
                          " --create-kiosk-login KIOSK run with SYSDBA's login (the password read from standard input),"
                          " then ISC_USER=KIOSK and its password in ")
         + whereSettingsAreChanged;
}

} // namespace kiosklogin
