/*
 * Turns an exception into a hint, in English, Arabic and French, that says what to check or
 * change. The exception's type is tested first: trouble with Ch.txt, then a call that got no
 * answer. What remains is looked up, if it is a Firebird error, in a table of error codes, where
 * the first row whose code the error carries supplies the text. Some texts then get the place
 * where the setting or Ch.txt is found on this machine, asked of the platform functions at each
 * call. A failure that nothing here recognizes gives an empty wording, so a caller has to be ready
 * to show no hint at all.
 */
#include "data/FailureHints.h"

#include "base/platform/System.h"
#include "data/ChTxt.h"
#include "data/DatabaseThread.h"
#include "data/UniConnection.h"
#include "data/Firebird.h"

namespace failurehint {

namespace {

const Wording NoServer{
    QStringLiteral("no Firebird server answers at that address: check that it runs and that its port (3050"
                   " unless host/port says otherwise) is open in its firewall"),
    QStringLiteral(u"لا يجيب أي خادم Firebird على هذا العنوان: تحقق من أنه يعمل وأن منفذه (\u20663050\u2069 ما لم يذكر"
                   u" السطر \u2066host/port\u2069 غيره) مفتوح في جداره الناري"),
    QStringLiteral(u"aucun serveur Firebird ne répond à cette adresse : vérifiez qu'il tourne et que son port (3050,"
                   u" sauf autre port dans hôte/port) est ouvert dans son pare-feu")};

// Where the thing a hint names is changed.
enum class Place { None, Settings, ChTxt };

// Used for a file that cannot be opened and for the general I/O error alike. Both rows carry
// Place::ChTxt, so the reader is also told where the file with the path lies.
const Wording WrongPath{
    QStringLiteral("the path names a file on the server's disk for a host:path line, on this machine's for"
                   " a local path; check it and the folder's permissions"),
    QStringLiteral(u"المسار يدل على ملف في قرص الخادم لسطر من نوع \u2066host:path\u2069، وفي قرص هذا الجهاز لمسار محلي:"
                   u" تحقق منه ومن أذونات المجلد"),
    QStringLiteral(u"le chemin désigne un fichier sur le disque du serveur pour une ligne hôte:chemin, sur celui de"
                   u" cette machine pour un chemin local : vérifiez-le, ainsi que les droits du dossier")};

} // namespace

// wordingFor returns this for an unknown table and an unknown column, the two rows that leave
// their own hint empty.
Wording missingColumn()
{
    return {QStringLiteral("the shop's database lacks a table or column the kiosk reads: check that this is the"
                           " point-of-sale database, in the version the kiosk knows"),
            QStringLiteral(u"قاعدة بيانات المحل تنقصها جداول أو أعمدة يقرؤها الكشك: تحقق من أنها قاعدة بيانات برنامج"
                           u" نقطة البيع، بالإصدار الذي يعرفه الكشك"),
            QStringLiteral(u"il manque à la base du magasin une table ou une colonne que le kiosque lit : vérifiez que c'est"
                           u" bien la base du logiciel de caisse, dans la version que le kiosque connaît")};
}

// wordingFor never arrives at this one: no exception type or code it tests stands for a type
// mismatch. Code that notices the mismatch has to ask for this wording itself.
Wording typeMismatch()
{
    return {QStringLiteral("the shop's database gives a column another type than the kiosk reads"),
            QStringLiteral(u"في قاعدة بيانات المحل عمود من نوع غير الذي يقرؤه الكشك"),
            QStringLiteral(u"la base du magasin donne à une colonne un autre type que celui que lit le kiosque")};
}

// Chosen in wordingFor only when an attachment timed out and this connection's login had been
// refused before, so it names the password outright instead of listing possible causes.
Wording slowAfterRefusedLogins()
{
    const Wording place = platform::settingsPlace();
    // Each literal ends inside an open bracket, which the appended character closes after the
    // place. The three parts go in the order English, Arabic, French; as all are strings, two
    // swapped ones would still compile and show the wrong language.
    return {QStringLiteral("the server slows its answers after refused logins: check the password (ISC_PASSWORD in ")
                + place.english + u')',
            QStringLiteral(u"الخادم يبطئ ردوده بعد محاولات دخول مرفوضة: تحقق من كلمة المرور (\u2066ISC_PASSWORD\u2069 في ")
                + place.arabic + u')',
            QStringLiteral(u"le serveur ralentit ses réponses après des connexions refusées : vérifiez le mot de passe"
                           u" (ISC_PASSWORD dans ")
                + place.french + u')'};
}

namespace {

// The second half of a sentence: the texts put before it end in a semicolon and a space, so it has
// to read on from there.
const Wording TwoLines{
    QStringLiteral("Ch.txt holds two lines: the database of the lookups, then the shop header's (the same"
                   " line twice, as a rule)"),
    QStringLiteral(u"يحوي Ch.txt سطرين: قاعدة بيانات البحث عن الأسعار، ثم قاعدة معلومات المحل (السطر نفسه مرتين في"
                   u" العادة)"),
    QStringLiteral(u"Ch.txt contient deux lignes : la base des recherches de prix, puis celle de l'en-tête du magasin"
                   u" (en général la même ligne deux fois)")};

Wording chTxtHint(const Wording &what)
{
    return what + Wording::as(QStringLiteral("; ")) + platform::chTxtPlace();
}

} // namespace

// The order of the tests matters, as a derived type has to be tried before its base. The failure
// must arrive by reference as it was thrown: a copy made as std::exception would lose the type
// that the casts look for, and the hint would come out empty.
Wording wordingFor(const std::exception &failure)
{
    // This hint is built from the directory the failure names and the place where Ch.txt is to be
    // written, so it does not go through chTxtHint, which would add a place a second time.
    if (const auto *file = dynamic_cast<const chtxt::CannotOpen *>(&failure))
        return Wording::as(chtxt::missingFileHint(file->directory(), platform::whereChTxtIsWritten()));
    if (const auto *line = dynamic_cast<const chtxt::MissingLine *>(&failure))
        return chTxtHint((line->index() == 0 ? Wording{QStringLiteral("Ch.txt is empty; "), QStringLiteral(u"الملف Ch.txt فارغ؛ "),
                                                       QStringLiteral(u"Ch.txt est vide ; ")}
                                             : Wording{QStringLiteral("Ch.txt has only one line; "),
                                                       QStringLiteral(u"في Ch.txt سطر واحد فقط؛ "),
                                                       QStringLiteral(u"Ch.txt n'a qu'une ligne ; ")})
                         + TwoLines);
    // The number is filled in before TwoLines is added, so only the first part is searched for %1.
    if (const auto *blank = dynamic_cast<const NoDatabaseNamed *>(&failure))
        return chTxtHint(Wording{QStringLiteral("Ch.txt's line %1 is blank; "), QStringLiteral(u"السطر %1 من Ch.txt فارغ؛ "),
                                 QStringLiteral(u"la ligne %1 de Ch.txt est vide ; ")}
                             .arg(blank->line())
                         + TwoLines);
    // Both conditions must hold. An attachment that timed out without an earlier refusal goes on
    // to the next test, which catches it too because NoAnswerAttaching derives from NoAnswer. With
    // the two tests swapped, this branch would never be reached.
    if (const auto *attaching = dynamic_cast<const NoAnswerAttaching *>(&failure); attaching && attaching->afterRefusedLogin())
        return slowAfterRefusedLogins();
    if (dynamic_cast<const NoAnswer *>(&failure)) {
        Wording hint{QStringLiteral("the server takes connections but answers nothing, or the network drops what is sent:"
                                    " it may be hung or overloaded, or a firewall may drop the port"),
                     QStringLiteral(u"الخادم يقبل الاتصال ولا يجيب بشيء، أو الشبكة تُسقط ما يُرسل: ربما الخادم معطل أو"
                                    u" مثقل، أو جدار ناري يحجب المنفذ"),
                     QStringLiteral(u"le serveur accepte la connexion mais ne répond rien, ou le réseau perd ce qui est"
                                    u" envoyé : il est peut-être bloqué ou surchargé, ou un pare-feu bloque le port")};
        // The flag tells only of refusals on this connection, while the server slows down for a
        // whole address, so the password stays a possible cause here. A call that timed out on an
        // existing attachment has passed its login already and gets the first sentence alone.
        if (dynamic_cast<const NoAnswerAttaching *>(&failure))
            hint = hint
                 + Wording{QStringLiteral("; a server also answers slowly after refused logins: check the password"),
                           QStringLiteral(u"؛ والخادم يبطئ ردوده أيضًا بعد محاولات دخول مرفوضة: تحقق من كلمة المرور"),
                           QStringLiteral(u" ; un serveur répond aussi lentement après des connexions refusées : vérifiez le"
                                          u" mot de passe")};
        return hint;
    }
    const auto *error = dynamic_cast<const fb::DbError *>(&failure);
    // From here on only Firebird's own errors can have a hint; another kind of exception gets the
    // empty wording.
    if (!error)
        return {};
    // In order: the first that matches tells the cause.
    static const struct
    {
        long code;
        // Left empty, it stands for missingColumn(). A new row without a text would therefore
        // blame the shop's tables.
        Wording hint;
        // Decides which ending the loop below adds; None leaves the text as it stands.
        Place place;
    } known[] = {
        {335545107, // isc_already_opened
         {QStringLiteral("another program holds this database file on the embedded engine (a kiosk already running, isql, the"
                         " shop's application), which lets one program at a time in: close it, or put a server line (host:path)"
                         " in Ch.txt so that every program goes through the Firebird server"),
          QStringLiteral(u"برنامج آخر يفتح ملف قاعدة البيانات هذا بالمحرك المدمج (كشك يعمل، \u2066isql\u2069، برنامج المحل)،"
                         u" وهو لا يقبل إلا برنامجًا واحدًا: أغلقه، أو ضع في Ch.txt سطر خادم (\u2066host:path\u2069) لتمر"
                         u" كل البرامج عبر خادم Firebird"),
          QStringLiteral(u"un autre programme tient ce fichier de base ouvert avec le moteur embarqué (un kiosque déjà"
                         u" lancé, isql, le logiciel du magasin), qui n'admet qu'un programme à la fois : fermez-le, ou mettez"
                         u" dans Ch.txt une ligne de serveur (hôte:chemin) pour que tous passent par le serveur Firebird")},
         Place::ChTxt},
        {335544472, // isc_login
         {QStringLiteral("the login is ISC_USER and ISC_PASSWORD; they must match a user of the server or of the database's"
                         " security database"),
          QStringLiteral(u"رفض الخادم المستخدم أو كلمة المرور (\u2066ISC_USER\u2069 و\u2066ISC_PASSWORD\u2069): يجب أن"
                         u" يطابقا مستخدمًا في الخادم أو في قاعدة الأمان الخاصة بقاعدة البيانات"),
          QStringLiteral(u"utilisateur ou mot de passe refusé par le serveur (ISC_USER et ISC_PASSWORD) : ils doivent"
                         u" correspondre à un utilisateur du serveur ou de la base de sécurité de la base")},
         Place::Settings},
        {335545106, // isc_login_error, without isc_login: not the password
         {QStringLiteral("the login could not be made for a reason other than the password: this PC may have run out of file"
                         " descriptors (the kiosk's log, process_open_fds on its monitoring endpoint), or the server offers no"
                         " authentication method the client knows (AuthServer in the server's firebird.conf)"),
          QStringLiteral(u"تعذر الدخول لسبب غير كلمة المرور: ربما نفدت واصفات الملفات في هذا الجهاز (سجل الكشك،"
                         u" \u2066process_open_fds\u2069 في نقطة المراقبة)، أو لا يعرض الخادم طريقة مصادقة يعرفها العميل"
                         u" (\u2066AuthServer\u2069 في \u2066firebird.conf\u2069 على الخادم)"),
          QStringLiteral(u"la connexion a échoué pour une autre raison que le mot de passe : ce PC n'a peut-être plus de"
                         u" descripteurs de fichier (le journal du kiosque, process_open_fds sur son point de supervision),"
                         u" ou le serveur n'offre aucune méthode d'authentification connue du client (AuthServer dans son"
                         u" firebird.conf)")},
         Place::None},
        {335544421, // isc_connect_reject: what a client's connect time-out reports of a server that takes the
                    // connection and never answers it (a hung server), as well as of one that turns it away
         {QStringLiteral("the server did not answer the connection in time (hung or overloaded, or a firewall drops the"
                         " port), or it turned the connection away"),
          QStringLiteral(u"لم يجب الخادم على الاتصال في الوقت المحدد (معطل أو مثقل، أو جدار ناري يحجب المنفذ)، أو رفض"
                         u" الاتصال"),
          QStringLiteral(u"le serveur n'a pas répondu à temps à la connexion (bloqué ou surchargé, ou un pare-feu bloque le"
                         u" port), ou il l'a refusée")},
         Place::None},
        {335544704, // isc_net_lookup_err
         {QStringLiteral("the host name does not resolve: check its spelling in Ch.txt, the machine's name service, or put the"
                         " server's address (as 192.168.1.10:path) instead"),
          QStringLiteral(u"اسم الخادم غير معروف: تحقق من كتابته في Ch.txt ومن خدمة الأسماء في الجهاز، أو ضع عنوان الخادم"
                         u" بدلًا منه (مثل \u2066192.168.1.10:path\u2069)"),
          QStringLiteral(u"le nom du serveur est inconnu : vérifiez son orthographe dans Ch.txt et le service de noms de la"
                         u" machine, ou mettez plutôt l'adresse du serveur (comme 192.168.1.10:chemin)")},
         Place::ChTxt},
        {335544722, NoServer, Place::None}, // isc_net_connect_err
        {335544721, NoServer, Place::None}, // isc_network_error
        {335544734, WrongPath, Place::ChTxt}, // isc_io_open_err
        {335544344, WrongPath, Place::ChTxt}, // isc_io_error
        {NoPermission,
         {QStringLiteral("the login may not do this on the shop's database: a kiosk's own login gets exactly its rights from"
                         " quelvane --create-kiosk-login NAME, and making logins or indexes takes SYSDBA's login (or the database"
                         " owner's)"),
          QStringLiteral(u"لا يحق لهذا المستخدم فعل ذلك في قاعدة بيانات المحل: مستخدم الكشك الخاص ينال حقوقه بالضبط من"
                         u" زر «مستخدم الكشك» في نافذة الإعداد، وإنشاء المستخدمين أو الفهارس يحتاج إلى دخول"
                         u" \u2066SYSDBA\u2069 (أو مالك قاعدة البيانات)"),
          QStringLiteral(u"ce login n'a pas le droit de faire cela dans la base du magasin : le login propre au kiosque reçoit"
                         u" exactement ses droits du bouton « Login du kiosque » de la fenêtre de configuration, et créer des"
                         u" logins ou des index demande le login SYSDBA (ou celui du propriétaire de la base)")},
         Place::None},
        {335544580, {}, Place::None}, // isc_dsql_relation_err: a table unknown
        {335544578, {}, Place::None}, // isc_dsql_field_err: a column unknown
    };
    // One error can carry several codes, and the order of the rows, not that of the codes,
    // decides. An error with both 335544472 and 335545106 stops at the first row and speaks of the
    // password; the second row is reached only without it. A specific code therefore has to stand
    // above a general one that may come along with it.
    for (const auto &entry : known) {
        if (!error->hasCode(entry.code))
            continue;
        if (entry.hint.isEmpty())
            return missingColumn();
        // A copy, as the table is constant and shared by all calls, while the ending is added anew
        // each time.
        Wording hint = entry.hint;
        // The ending says "set them", meaning ISC_USER and ISC_PASSWORD in the login row, the only
        // one with this place. Another row given Place::Settings needs a text that "them" can
        // refer to.
        if (entry.place == Place::Settings) {
            const Wording place = platform::settingsPlace();
            hint = hint + Wording{QStringLiteral("; set them in ") + place.english, QStringLiteral(u"؛ اضبطهما في ") + place.arabic,
                                  QStringLiteral(u" ; réglez-les dans ") + place.french};
        } else if (entry.place == Place::ChTxt) {
            const Wording place = platform::chTxtPlace();
            // Put in brackets after the finished sentence, so the hint for an unknown host name
            // ends in "instead (Ch.txt: ", the place and a closing bracket.
            hint = hint + Wording{QStringLiteral(" (Ch.txt: ") + place.english + u')', QStringLiteral(u" (Ch.txt: ") + place.arabic + u')',
                                  QStringLiteral(u" (Ch.txt : ") + place.french + u')'};
        }
        return hint;
    }
    // A Firebird error with none of the listed codes.
    return {};
}

// For callers that need plain text in one language. It makes the same choice as wordingFor, so a
// new case is added there and shows up here by itself.
QString forFailure(const std::exception &failure)
{
    return wordingFor(failure).english;
}

} // namespace failurehint
