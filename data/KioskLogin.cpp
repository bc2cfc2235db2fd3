/*
 * Makes the kiosk's database login and tells how far a login's rights go. The name and password
 * are checked first and give an empty Wording when acceptable; the SQL is then built from them,
 * the login created or altered, its grants withdrawn and the needed ones given. The catalogue
 * tables and the shop header may live in two databases, so the two sets of grants are switched
 * separately. In the other direction, the system tables are read through an existing attachment
 * into a Rights, which is then turned into a warning in three languages. What is granted and what
 * is counted as normal for the kiosk must change together.
 */
#include "data/KioskLogin.h"

#include "base/Error.h"
#include "data/Attachment.h"
#include "data/UniConnection.h"

#include <QRegularExpression>

#include <map>
#include <set>

namespace kiosklogin {

// Firebird folds unquoted names to capitals, so " kiosk " and "KIOSK" both give KIOSK. Checks,
// statements and messages share this form.
QString canonicalName(const QString &name)
{
    return name.trimmed().toUpper();
}

// Gives an empty Wording for an acceptable name, otherwise the reason. The pattern comes first, so
// the later checks see only plain Latin names.
Wording refusalOfName(const QString &name)
{
    // One letter and up to 30 more characters make the limit of 31. "KIOSK_1" matches; "1KIOSK"
    // and "KIOSK-1" do not.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,30}$"));
    const QString upper = canonicalName(name);
    // The name is matched as typed, not in capitals: upper-casing can turn a foreign letter into a
    // Latin one (a dotless ı becomes I), which would let a name through as a different one.
    if (!identifier.match(name.trimmed()).hasMatch())
        return {QStringLiteral("a login's name is letters, digits, _ and $, starting with a letter, at most 31"
                               " characters (Firebird takes anything else only in double quotes, which every tool"
                               " that names it would need too)"),
                QStringLiteral(u"اسم المستخدم حروف لاتينية وأرقام و\u2066_\u2069 و\u2066$\u2069، يبدأ بحرف، وطوله 31"
                               u" حرفًا على الأكثر (لا يقبل Firebird غير ذلك إلا بين علامتي تنصيص، وكل أداة تسميه ستحتاجهما)"),
                QStringLiteral(u"un nom de login est fait de lettres, de chiffres, de _ et de $, commence par une lettre et"
                               u" compte au plus 31 caractères (Firebird n'accepte le reste qu'entre guillemets, que chaque"
                               u" outil qui le nomme devrait mettre aussi)")};
    // Compared in capitals, so "sysdba" is refused as well. Both words fit the pattern above and
    // need this check of their own.
    if (upper == QLatin1String("SYSDBA") || upper == QLatin1String("PUBLIC"))
        return Wording{QStringLiteral("%1 is Firebird's own; the kiosk's login is a name of its own, KIOSK for instance"),
                       QStringLiteral(u"%1 اسم خاص بـFirebird؛ لمستخدم الكشك اسم خاص به، \u2066KIOSK\u2069 مثلًا"),
                       QStringLiteral(u"%1 appartient à Firebird ; le login du kiosque a un nom à lui, KIOSK par exemple")}
            .arg(upper);
    // The $ belongs to the prefix: "rdb$x" is refused, while "RDBX" is an ordinary name.
    for (const char *prefix : {"RDB$", "MON$", "SEC$"})
        if (upper.startsWith(QLatin1String(prefix)))
            return Wording{QStringLiteral("names starting with %1 are Firebird's own"),
                           QStringLiteral(u"الأسماء التي تبدأ بـ%1 خاصة بـFirebird"),
                           QStringLiteral(u"les noms commençant par %1 appartiennent à Firebird")}
                .arg(QLatin1String(prefix));
    return {};
}

// Empty result means accepted. Unlike the name, the password is neither trimmed nor folded: spaces
// at its ends count and are sent as they are.
Wording refusalOfPassword(const QString &password)
{
    if (password.isEmpty())
        return {QStringLiteral("the password is empty"), QStringLiteral(u"كلمة المرور فارغة"),
                QStringLiteral(u"le mot de passe est vide")};
    if (password.size() > 64)
        return {QStringLiteral("the password is longer than 64 characters"),
                QStringLiteral(u"كلمة المرور أطول من 64 حرفًا"),
                QStringLiteral(u"le mot de passe dépasse 64 caractères")};
    // The range runs from the space to the tilde. A single quote is inside it and therefore
    // allowed, which is why literal() has to double it.
    for (const QChar c : password)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return {QStringLiteral("the password holds a character beyond printable ASCII (letters without accents,"
                                   " digits and punctuation): clients in other code pages would send it otherwise"),
                    QStringLiteral(u"في كلمة المرور حرف خارج ASCII المطبوع (حروف لاتينية بلا علامات وأرقام ورموز"
                                   u" ترقيم): العملاء بصفحات ترميز أخرى سيرسلونه بشكل مختلف"),
                    QStringLiteral(u"le mot de passe contient un caractère hors de l'ASCII imprimable (lettres sans"
                                   u" accents, chiffres, ponctuation) : des clients d'une autre page de code l'enverraient"
                                   u" autrement")};
    return {};
}

namespace {

// A literal in single quotes, its own quotes doubled: nothing in it can end the string.
QString literal(const QString &text)
{
    // For example, o'k becomes 'o''k', which the engine reads back as o'k.
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// A name that passed refusalOfName, as a quoted identifier in capitals: what the engine keeps.
QString identifier(const QString &name)
{
    // Quoted identifiers keep their case, so the capitals matter: "kiosk" in quotes would be
    // another user than the KIOSK that an unquoted login name means.
    return u'"' + canonicalName(name) + u'"';
}

// Turns a refusal into an exception, so the callers can list their checks one after another and go
// on only when all have passed.
void require(const Wording &refusal)
{
    if (!refusal.isEmpty())
        throw Error(refusal);
}

} // namespace

// Sets up the login on one database and returns a line for each thing done. lookups and shopHeader
// choose which grants this database gets. It checks name and password itself, because both go into
// the statement as text and identifier() relies on a name that passed. Running it again is
// allowed: the password is set anew and the grants are rebuilt.
std::vector<Wording> make(const Attachment &admin, const QString &name, const QString &password, bool lookups, bool shopHeader)
{
    require(refusalOfName(name));
    require(refusalOfPassword(password));
    const QString user = identifier(name);
    std::vector<Wording> done;
    try {
        // Names and passwords are placed in the text of the statement, so they go through
        // identifier() and literal() and are never inserted raw.
        admin.execute(QStringLiteral("CREATE OR ALTER USER %1 PASSWORD %2").arg(user, literal(password)));
    } catch (const Error &e) {
        // An engine's message may quote a token of the statement: never the password.
        QString message = e.message();
        message.replace(password, QStringLiteral("***"));
        // What leaves here is a plain Error: the error codes of a DbError do not travel with it,
        // so callers can go only by the message.
        throw Error(message);
    }
    done.push_back(Wording{QStringLiteral("login %1: made, or its password set again"),
                           QStringLiteral(u"المستخدم %1: أُنشئ أو أُعيد ضبط كلمة مروره"),
                           QStringLiteral(u"login %1 : créé, ou son mot de passe redéfini")}
                       .arg(canonicalName(name)));
    // Whatever it was given before on this database goes: what follows is all it may do.
    admin.execute(QStringLiteral("REVOKE ALL ON ALL FROM USER %1").arg(user));
    // The grants have to follow the revoke, which would otherwise take them away again. The lookup
    // tables are given for reading only.
    if (lookups) {
        for (const char *table : LookupTables) {
            admin.execute(QStringLiteral("GRANT SELECT ON TABLE %1 TO USER %2").arg(QLatin1String(table), user));
            done.push_back(Wording::as(QStringLiteral("SELECT on %1").arg(QLatin1String(table))));
        }
    }
    // No DELETE is given. rightsOf() counts the same three privileges as the kiosk's own on this
    // table; a change here needs the same change there.
    if (shopHeader) {
        admin.execute(QStringLiteral("GRANT SELECT, INSERT, UPDATE ON TABLE %1 TO USER %2").arg(QLatin1String(ShopHeaderTable), user));
        done.push_back(Wording::as(QStringLiteral("SELECT, INSERT, UPDATE on %1").arg(QLatin1String(ShopHeaderTable))));
    }
    return done;
}

// Spreads the work of make() over one or two databases. second may be null. If the second database
// fails, the exception replaces the lines already collected for the first.
std::vector<Wording> makeOn(UniConnection &first, UniConnection *second, const QString &name, const QString &password)
{
    // Checked before either connection is used, so a bad name or password is refused without
    // touching a database.
    require(refusalOfName(name));
    require(refusalOfPassword(password));
    // The null test comes first and protects the comparison; it also guarantees that second is set
    // wherever oneDatabase is false.
    const bool oneDatabase = !second || second->database().trimmed() == first.database().trimmed();
    // The first database gets the lookup tables in either case, and the shop header too when there
    // is no separate database for it.
    std::vector<Wording> done = first.run([&](const Attachment &a) { return make(a, name, password, true, oneDatabase); });
    if (!oneDatabase) {
        // The login is created or altered here again, which does no harm when both databases share
        // a server's users. This call gives two lines, the login's and the header's, each marked
        // as belonging to the second database.
        const std::vector<Wording> more = second->run([&](const Attachment &a) { return make(a, name, password, false, true); });
        for (const Wording &line : more)
            done.push_back(line + Wording{QStringLiteral(" (line 2's database)"), QStringLiteral(u" (قاعدة بيانات السطر 2)"),
                                          QStringLiteral(u" (base de la ligne 2)")});
    }
    return done;
}

namespace {

// Anything other than I, U or D is named SELECT, which suits the four codes used below; a further
// code would need its own case first.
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

// Null and values that are not text become an empty string, so a missing owner or role simply
// compares as empty. Trimming makes the names fit for exact comparison.
QString text(const Value &value)
{
    const QString *s = std::get_if<QString>(&value);
    return s ? s->trimmed() : QString();
}

} // namespace

// Describes the login the attachment was made with, not one given by name. beyond lists what it
// can change outside the kiosk's needs, missing what the kiosk needs and the login lacks; lookups
// and shopHeader affect only missing.
Rights rightsOf(const Attachment &attachment, bool lookups, bool shopHeader)
{
    Rights rights;
    const ResultData who = attachment.query(QStringLiteral(
        "select trim(current_user), trim(current_role), (select first 1 trim(MON$OWNER) from MON$DATABASE),"
        " (select count(*) from RDB$USER_PRIVILEGES P where P.RDB$USER = current_user and P.RDB$RELATION_NAME = 'RDB$ADMIN'"
        "  and P.RDB$PRIVILEGE = 'M')"
        " from RDB$DATABASE"));
    // RDB$DATABASE holds exactly one row, so the query yields one row and front() has something to
    // return.
    const Row &row = who.rows.front();
    rights.user = text(row.at(0));
    const QString role = text(row.at(1));
    const QString owner = text(row.at(2));
    // The count is accepted as a 64-bit or a 32-bit integer. With another type std::get would
    // throw std::bad_variant_access.
    const bool adminRole = !isNull(row.at(3)) && (std::holds_alternative<qint64>(row.at(3)) ? std::get<qint64>(row.at(3))
                                                                                            : std::get<qint32>(row.at(3))) > 0;
    // One sign is enough: being SYSDBA, owning the database, acting in the role RDB$ADMIN now, or
    // being a member of it without having taken it on at this login.
    rights.administrator = rights.user == QLatin1String("SYSDBA") || rights.user == owner || role == QLatin1String("RDB$ADMIN")
                        || adminRole;

    // Granted to the login or to everyone, and what it owns (its owner may change a table whatever
    // is granted).
    const ResultData granted = attachment.query(QStringLiteral(
        "select trim(RDB$RELATION_NAME), trim(RDB$PRIVILEGE) from RDB$USER_PRIVILEGES"
        " where RDB$USER in (current_user, 'PUBLIC') and RDB$OBJECT_TYPE = 0 and RDB$PRIVILEGE in ('S', 'I', 'U', 'D')"));
    // Privilege codes by table. The set merges repeats, such as the same right given to the login
    // and to PUBLIC, or an UPDATE granted column by column.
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
    // An owned table is reported once as a whole, the shop header included, since ownership goes
    // further than the kiosk's grants.
    for (const QString &table : owns)
        if (!isSystem(table))
            rights.beyond << QStringLiteral("%1 (its owner)").arg(table);
    for (const auto &[table, privileges] : may) {
        // Owned tables were listed above; going on here would name them a second time.
        if (isSystem(table) || owns.count(table))
            continue;
        for (const QString &code : {QStringLiteral("I"), QStringLiteral("U"), QStringLiteral("D")}) {
            // INSERT and UPDATE on the shop header are what make() grants; DELETE on it is still
            // reported.
            const bool kiosks = table == QLatin1String(ShopHeaderTable) && code != u"D";
            if (privileges.count(code) && !kiosks)
                rights.beyond << QStringLiteral("%1 on %2").arg(privilegeName(code), table);
        }
    }
    // An administrator needs no grants, so missing stays empty for one.
    if (!rights.administrator) {
        // Ownership stands in for a grant. Table names are compared exactly with the catalogue's
        // capitals, while the unquoted names in make() are folded by the engine: a table constant
        // in small letters would be granted and still be listed as missing.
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

// Returns an empty Wording when there is nothing to warn about. Only the English text of
// whereSettingsAreChanged is used.
Wording noteOn(const Rights &rights, const Wording &whereSettingsAreChanged)
{
    if (rights.onlyTheKiosks())
        return {};
    // For an administrator the list in beyond is not shown, as the first sentence already covers
    // it.
    const Wording what = rights.administrator
                           ? Wording{QStringLiteral("the login %1 may change everything in the shop's database, its prices included"),
                                     QStringLiteral(u"المستخدم %1 يستطيع تغيير كل شيء في قاعدة بيانات المحل، ومنه الأسعار"),
                                     QStringLiteral(u"le login %1 peut tout modifier dans la base du magasin, prix compris")}
                                 .arg(rights.user)
                           : Wording{QStringLiteral("the login %1 may change more than the shop header: %2"),
                                     QStringLiteral(u"المستخدم %1 يستطيع تغيير أكثر من معلومات المحل: %2"),
                                     QStringLiteral(u"le login %1 peut modifier plus que l'en-tête du magasin : %2")}
                                 .arg(rights.user)
                                 .arg(rights.beyond.join(QStringLiteral(", ")));
    // The command line's (English) names the command; the set-up window's (Arabic and French) its
    // own button, which makes the login and puts it in the fields.
    return what
         + Wording{QStringLiteral("; give the kiosk a login of its own that may only read the catalogue: quelvane"
                                  " --create-kiosk-login KIOSK run with SYSDBA's login (the password read from standard input),"
                                  " then ISC_USER=KIOSK and its password in ")
                       + whereSettingsAreChanged.english,
                   QStringLiteral(u"؛ أعطِ الكشك مستخدمًا خاصًا به لا يستطيع إلا قراءة الأصناف: زر «مستخدم الكشك» أسفل هذه"
                                  u" النافذة ينشئه (بدخول \u2066SYSDBA\u2069 في الحقول) ويضعه فيها، ثم اختبر واحفظ"),
                   QStringLiteral(u" ; donnez au kiosque un login à lui, qui ne peut que lire le catalogue : le bouton « Login"
                                  u" du kiosque » en bas de cette fenêtre le crée (avec le login SYSDBA dans les champs) et l'y"
                                  u" met ; testez, puis enregistrez")};
}

} // namespace kiosklogin
