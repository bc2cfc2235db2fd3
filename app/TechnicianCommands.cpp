/*
 * Carries out the technician's commands: checking the set-up, looking codes up, listing or
 * creating missing indexes, and making a login for the kiosk. The functions open their own
 * connections from the lines of Ch.txt, so the connection parameters must be installed before they
 * are called. The check gathers what it finds in a CheckReport, one CheckedPart per line of Ch.txt
 * plus one for the file and one for scale labels, and goes on after a failure so that one run
 * shows as much as possible. The other commands write straight to the given streams and answer
 * with a status, 0 meaning success.
 */
#include "app/TechnicianCommands.h"

#include "base/Error.h"
#include "base/Settings.h"
#include "data/ConnectionParameters.h"
#include "data/FailureHints.h"
#include "data/ChTxt.h"
#include "data/ConnectionSetup.h"
#include "data/DataSet.h"
#include "data/FieldLists.h"
#include "data/KioskLogin.h"
#include "data/TextEncoding.h"
#include "base/platform/System.h"
#include "data/UniConnection.h"
#include "app/IndexAdvice.h"
#include "app/MetricsServer.h"
#include "kiosk/BarcodeLookup.h"
#include "base/ScaleLabels.h"

#include <QDir>
#include <QElapsedTimer>

#include <QStringList>

#include <algorithm>

namespace technician {

namespace {

// Server messages can run over several lines, while a finding, a note or an error record here is
// one line of output. Each line feed becomes one space, so "a\nb" is returned as "a b".
QString oneLine(QString message)
{
    message.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return message;
}

// The same for the three languages at once: the parameter is a copy, changed in place through
// pointers to its members, so the caller's wording stays as it was.
Wording oneLine(Wording message)
{
    for (QString *text : {&message.english, &message.arabic, &message.french})
        *text = oneLine(*text);
    return message;
}

// Runs one step of the check and turns a thrown std::exception into a problem of the part, with
// the hint that suits the failure. The result tells the caller whether to add its "checked" line;
// a step that records problems itself without throwing still gives true.
template <class Step>
bool attempt(CheckedPart &part, Step &&step)
{
    try {
        step();
        return true;
    } catch (const std::exception &e) {
        part.problems.push_back({oneLine(wordingOf(e)), failurehint::wordingFor(e)});
    }
    return false;
}

// For findings that come without an exception; with no hint given, hints() later leaves the empty
// one out.
void problem(CheckedPart &part, const Wording &text, const Wording &hint = {})
{
    part.problems.push_back({text, hint});
}

// Compares the columns the database describes for a statement with the fields the kiosk expects. A
// statement that cannot be prepared throws and becomes one problem through attempt(); mismatched
// fields are returned in the binding instead and become one problem each, so a single run shows
// them all.
void checkBinding(CheckedPart &part, UniConnection &connection, const QString &dataSet, const QString &sql,
                  std::span<const FieldDef> fields)
{
    // The result of attempt() is not needed: the "checked" line is added inside the step, and only
    // when the binding is good.
    attempt(part, [&] {
        // The statements are written with named parameters, so they go through
        // parseNamedParameters first and the database is given the resulting text. The statement
        // is described, not queried for rows.
        const auto columns = connection.run([sql](const Attachment &a) { return a.describe(parseNamedParameters(sql).sql); });
        const Binding binding = bindFields(dataSet, fields, columns);
        for (qsizetype i = 0; i < binding.problems.size(); ++i)
            // The kiosk's own message, as its start-up box shows it; the hint says it in every language.
            problem(part, Wording::as(binding.problems.at(i)),
                    binding.problems.at(i).contains(QLatin1String(": Type mismatch")) ? failurehint::typeMismatch()
                                                                                      : failurehint::missingColumn());
        if (binding.ok())
            part.checked.push_back(Wording{QStringLiteral("%1: its statement prepared, its %2 fields bound"),
                                           QStringLiteral(u"%1: استعلامه جاهز، وعدد حقوله المربوطة %2"),
                                           QStringLiteral(u"%1 : sa requête préparée, ses %2 champs liés")}
                                       .arg(dataSet)
                                       .arg(qint64(fields.size())));
    });
}

// The designations as the code page reads them: garbled text on the customer's screen is a
// problem.
void checkCodePage(CheckedPart &part, UniConnection &first, const QString &codePage)
{
    // Stays empty when the read gives no bytes to judge, which is a different answer from an empty
    // list; both end the code page check without a finding.
    std::optional<std::vector<QByteArray>> bytes;
    try {
        bytes = first.run([](const Attachment &a) { return textencoding::designationBytes(a); });
    } catch (const std::exception &) {
        return; // a lot table the kiosk cannot read: the problems above say why
    }
    if (!bytes || bytes->empty())
        return; // the column's own character set decides, or there is nothing to read
    // The raw bytes are judged rather than decoded text, since the question is whether this code
    // page is the right way to decode them.
    const textencoding::Verdict verdict = textencoding::examine(*bytes, codePage);
    if (!verdict.garbled) {
        // The places are numbered because the languages order them differently: the Arabic text
        // names the code page before the count, the other two after it.
        part.checked.push_back(Wording{QStringLiteral("%1 designation(s) read in code page %2"),
                                       QStringLiteral(u"التسميات المقروءة بصفحة الترميز %2: %1"),
                                       QStringLiteral(u"%1 désignation(s) lue(s) dans la page de code %2")}
                                   .arg(qint64(bytes->size()))
                                   .arg(codePage));
        return;
    }
    // Two samples at most, and only garbled ones, are quoted: enough to recognise the fault
    // without filling the report. With four samples of which the second, third and fourth look
    // garbled, the second and third are shown.
    QStringList shown;
    for (const QString &text : verdict.sample)
        if (textencoding::looksGarbled(text) && shown.size() < 2)
            shown << u'"' + text + u'"';
    const Wording place = platform::settingsPlace();
    // The hint depends on the verdict. When examine() names a code page in which the designations
    // read right, the hint gives the exact setting to enter; when the setting is empty, it only
    // says which code page to look for. Both name the place where settings are kept, in the
    // reader's language.
    problem(part,
            Wording{QStringLiteral("the designations read in code page %1 look garbled (%2 of %3 with letters beyond ASCII): %4"),
                    QStringLiteral(u"التسميات المقروءة بصفحة الترميز %1 تبدو مشوهة (%2 من %3 فيها حروف خارج ASCII): %4"),
                    QStringLiteral(u"les désignations lues dans la page de code %1 semblent illisibles (%2 sur %3 ayant des"
                                   u" lettres hors ASCII) : %4")}
                .arg(codePage)
                .arg(qint64(verdict.suspect))
                .arg(qint64(verdict.beyondAscii))
                .arg(shown.join(QStringLiteral(", "))),
            verdict.setting.isEmpty()
                ? Wording{QStringLiteral("set QUELVANE_CODEPAGE to the code page the shop's application writes in (%1)")
                              .arg(place.english),
                          QStringLiteral(u"اضبط \u2066QUELVANE_CODEPAGE\u2069 على صفحة الترميز التي يكتب بها برنامج المحل (%1)")
                              .arg(place.arabic),
                          QStringLiteral(u"réglez QUELVANE_CODEPAGE sur la page de code dans laquelle écrit le logiciel du"
                                         u" magasin (%1)")
                              .arg(place.french)}
                : Wording{QStringLiteral("they read right in code page %1: set QUELVANE_CODEPAGE=%1 (%2)")
                              .arg(verdict.setting, place.english),
                          QStringLiteral(u"تُقرأ صحيحة بصفحة الترميز %1: اضبط \u2066QUELVANE_CODEPAGE=%1\u2069 (%2)")
                              .arg(verdict.setting, place.arabic),
                          QStringLiteral(u"elles se lisent bien dans la page de code %1 : réglez QUELVANE_CODEPAGE=%1 (%2)")
                              .arg(verdict.setting, place.french)});
}

// A note, not a problem: the lookups work without the indexes, only slower.
void noteMissingIndexes(UniConnection &first, CheckReport &report)
{
    // Not caught here: if the catalogue cannot be read, the exception reaches checkLines(), which
    // turns it into a note of its own.
    const auto lacking = first.run([](const Attachment &a) { return indexadvice::missing(a); });
    // Stored before the early return, so that an empty list in the report after a successful read
    // means that nothing is lacking.
    report.missingIndexes = lacking;
    if (lacking.empty())
        return;
    Wording note = Wording{QStringLiteral("Note: the database lacks %1 of the indexes the lookups can use (see quelvane --advise-indexes)"),
                           QStringLiteral(u"ملاحظة: تنقص قاعدة البيانات %1 من الفهارس التي يستفيد منها البحث (انظر"
                                          u" \u2066quelvane --advise-indexes\u2069، أو زر «إنشاء الفهارس»)"),
                           QStringLiteral(u"Remarque : il manque à la base %1 des index dont les recherches peuvent se servir"
                                          u" (voir quelvane --advise-indexes, ou le bouton « Créer les index »)")}
                       .arg(qint64(lacking.size()));
    // The timing is an extra. It has its own try so that a failure in it only changes the end of
    // the note, and the number of missing indexes already in the note is still reported.
    try {
        const ResultData count = first.run([](const Attachment &a) {
            return a.query(QStringLiteral("select count(*) from ARTICL_LOTS"));
        });
        Query lots(QStringLiteral("ARTICLE_SEL_COMPTOIR"), first, fieldlists::articleSelComptoir);
        lookup::lookUp(lots, QStringLiteral("0000000000000")); // prepares; the next one is timed
        QElapsedTimer clock;
        clock.start();
        lookup::lookUp(lots, QStringLiteral("0000000000000"));
        // Whole microseconds first, then milliseconds with one decimal: 12,345,678 ns give 12,345
        // µs, shown as "12.3" ms.
        const qint64 micros = clock.nsecsElapsed() / 1000;
        const Value &n = count.rows.front().front();
        // The count may arrive as a 64-bit or a 32-bit integer. Any other type makes std::get
        // throw, and the catch below then words the note as a failed timing.
        const qint64 lotCount = std::holds_alternative<qint64>(n) ? std::get<qint64>(n) : std::get<qint32>(n);
        note = note
             + Wording{QStringLiteral("; with %1 lots one lookup of an unknown code took %2 ms."),
                       QStringLiteral(u"؛ عدد الدفعات: %1، واستغرق البحث عن رمز غير مسجل %2 مللي ثانية."),
                       QStringLiteral(u" ; avec %1 lots, la recherche d'un code inconnu a pris %2 ms.")}
                   .arg(lotCount)
                   .arg(QString::number(double(micros) / 1000.0, 'f', 1));
    } catch (const std::exception &e) {
        // Continues the sentence begun above, hence the leading semicolon; the error is put on one
        // line to keep the note on one.
        note = note
             + Wording{QStringLiteral("; a timed lookup of an unknown code failed: "),
                       QStringLiteral(u"؛ تعذر البحث التجريبي عن رمز غير مسجل: "),
                       QStringLiteral(u" ; la recherche chronométrée d'un code inconnu a échoué : ")}
             + oneLine(wordingOf(e));
    }
    report.notes.push_back(note);
}

// The first connection of Ch.txt, attached.
void connectFirst(UniConnection &first)
{
    configureAndConnect(first, chtxt::lineAt(chtxt::readLines(), 0));
}

} // namespace

// Gives each distinct hint once, in the order of its first problem, and skips empty ones. Problems
// with the hints A, none, B, A give A, B, so five missing columns do not repeat the same advice
// five times.
std::vector<Wording> CheckedPart::hints() const
{
    std::vector<Wording> each;
    for (const Finding &finding : problems)
        if (!finding.hint.isEmpty() && std::find(each.begin(), each.end(), finding.hint) == each.end())
            each.push_back(finding.hint);
    return each;
}

// Prints the English wording only; the Arabic and French texts stay in the report for other
// readers of it. The hints follow after all the problems because one hint may answer several of
// them.
void CheckedPart::print(QTextStream &out) const
{
    out << heading.english << '\n';
    for (const Wording &line : checked)
        out << "  checked: " << line.english << '\n';
    for (const Finding &finding : problems)
        out << "  problem: " << finding.text.english << '\n';
    for (const Wording &hint : hints())
        out << "  hint: " << hint.english << '\n';
}

// Counts the findings of the file and of the parts in lines, scale labels included. Notes are not
// counted, so a missing index or a factory password does not make the check fail.
qsizetype CheckReport::problems() const
{
    qsizetype n = qsizetype(file.problems.size());
    for (const CheckedPart &part : lines)
        n += qsizetype(part.problems.size());
    return n;
}

bool CheckReport::firstUsable() const
{
    return firstAttached && file.problems.empty() && !lines.empty() && lines.front().problems.empty();
}

// Parts first, then the total, then the notes, which stand after the total because they are not
// part of it.
void CheckReport::print(QTextStream &out) const
{
    file.print(out);
    for (const CheckedPart &part : lines)
        part.print(out);
    const qsizetype n = problems();
    if (n == 0)
        out << "No problem found.\n";
    else
        out << n << (n == 1 ? " problem found.\n" : " problems found.\n");
    for (const Wording &note : notes)
        out << note.english << '\n';
    out.flush();
}

namespace {

// The notes on the settings themselves, which need no database.
void settingNotes(CheckReport &report, const QString &password, bool editorCodeSet)
{
    // Takes the password as an argument rather than reading the settings, so that a candidate
    // login not yet saved is judged by its own password.
    if (password == QLatin1String(settings::FactoryPassword))
        report.notes.push_back({QStringLiteral("Note: the login uses Firebird's factory password (ISC_PASSWORD unset or masterkey);"
                                               " give the database user a password of the shop's own."),
                                QStringLiteral(u"ملاحظة: الدخول بكلمة مرور Firebird الأصلية (\u2066ISC_PASSWORD\u2069 غير مضبوطة أو"
                                               u" \u2066masterkey\u2069)؛ أعطِ مستخدم قاعدة البيانات كلمة مرور خاصة بالمحل."),
                                QStringLiteral(u"Remarque : la connexion utilise le mot de passe d'usine de Firebird (ISC_PASSWORD"
                                               u" non réglé, ou masterkey) ; donnez à l'utilisateur de la base un mot de passe"
                                               u" propre au magasin.")});
    // Passed in for the same reason as the password: the caller knows whether the code in question
    // is the candidate's or the saved one.
    if (!editorCodeSet)
        report.notes.push_back({QStringLiteral("Note: QUELVANE_EDITOR_PIN is not set: anyone at the kiosk can open the shop"
                                               " information editor."),
                                QStringLiteral(u"ملاحظة: لم يُضبط رمز المحرر (\u2066QUELVANE_EDITOR_PIN\u2069): يستطيع أي أحد"
                                               u" أمام الكشك فتح محرر معلومات المحل."),
                                QStringLiteral(u"Remarque : QUELVANE_EDITOR_PIN n'est pas réglé (aucun code de l'éditeur) ;"
                                               u" n'importe qui devant le kiosque peut ouvrir l'éditeur des informations du"
                                               u" magasin.")});
    // Always added, even when monitoring is off, so the report states the endpoint's condition
    // either way.
    const QString endpoint = metricsserver::describeSetting(settings::metricsListen(), settings::metricsToken(),
                                                            settings::metricsOpen());
    // Off, the usual case, said in every language; otherwise the endpoint's own words.
    report.notes.push_back(settings::metricsListen().trimmed().isEmpty()
                               ? Wording{QStringLiteral("Monitoring endpoint: ") + endpoint,
                                         QStringLiteral(u"نقطة المراقبة: مطفأة (\u2066QUELVANE_METRICS_LISTEN\u2069 غير مضبوط)"),
                                         QStringLiteral(u"Point de supervision : éteint (QUELVANE_METRICS_LISTEN non réglé)")}
                               : Wording{QStringLiteral("Monitoring endpoint: ") + endpoint,
                                         QStringLiteral(u"نقطة المراقبة: ") + Wording::ltr(endpoint),
                                         QStringLiteral(u"Point de supervision : ") + endpoint});
}

} // namespace

// Attaches both lines, checks what the kiosk reads through each, then adds the notes. With a
// candidate, its login is tried in place of the installed one, which is left unchanged. Failures
// end up as problems or notes in the report; its file part stays empty here, for the caller to
// fill in.
CheckReport checkLines(const QStringList &lines, const std::optional<CandidateLogin> &candidate)
{
    CheckReport report;
    const ConnectionParameters installed = connectionparameters::current();
    const QString user = candidate ? candidate->user : installed.user;
    const QString password = candidate ? candidate->password : installed.password;
    // Local connections, apart from those of a running kiosk, and gone when the function returns.
    UniConnection first(QStringLiteral("UniConnection1"));
    UniConnection second(QStringLiteral("UniConnection2"));
    first.setLogName(QStringLiteral("Ch.txt line 1"));
    second.setLogName(QStringLiteral("Ch.txt line 2"));
    first.setLine(1);
    second.setLine(2);
    if (candidate) {
        // Must be set before the attach in the loop below, otherwise the installed login would be
        // tried under a heading that names the candidate's user.
        first.setOwnLogin(candidate->user, candidate->password, candidate->codePage);
        second.setOwnLogin(candidate->user, candidate->password, candidate->codePage);
    }
    // Ties each connection to the heading of its line; in the headings %1 is the database and %2
    // the user.
    const struct
    {
        UniConnection *connection;
        Wording heading;
    } uses[] = {{&first,
                 {QStringLiteral("Line 1 (lookups and company record): %1, user %2"),
                  QStringLiteral(u"السطر 1 (البحث عن الأسعار وسجل الشركة): %1، المستخدم %2"),
                  QStringLiteral(u"Ligne 1 (recherches de prix et fiche de l'entreprise) : %1, utilisateur %2")}},
                {&second,
                 {QStringLiteral("Line 2 (shop header): %1, user %2"), QStringLiteral(u"السطر 2 (معلومات المحل): %1، المستخدم %2"),
                  QStringLiteral(u"Ligne 2 (en-tête du magasin) : %1, utilisateur %2")}}};
    // Two turns whatever the number of lines, so that report.lines has a part at index 0 and at
    // index 1 even for an empty file. The checks after the loop count on it when they use at(0)
    // and at(1).
    for (int i = 0; i < 2; ++i) {
        const QString database = i < lines.size() ? lines.at(i).trimmed() : QString();
        CheckedPart &part = report.lines.emplace_back();
        part.heading = uses[i].heading.arg(database.isEmpty() ? QStringLiteral("(none)") : database).arg(user);
        // The arg() above put the English "(none)" into all three languages, so the Arabic and the
        // French are corrected afterwards.
        if (database.isEmpty()) {
            part.heading.arabic.replace(QStringLiteral("(none)"), QStringLiteral(u"(لا شيء)"));
            part.heading.french.replace(QStringLiteral("(none)"), QStringLiteral(u"(aucune)"));
        }
        // The same database as a line that could not be attached: not waited for a second time.
        if (i == 1 && !first.connected() && !report.lines.front().problems.empty() && lines.size() > 1
            && lines.at(1).trimmed() == lines.at(0).trimmed()) {
            problem(part,
                    {QStringLiteral("the same database as line 1, which could not be attached: not tried again"),
                     QStringLiteral(u"قاعدة البيانات نفسها التي في السطر 1، وقد تعذر الاتصال بها: لم تُجرَّب مرة أخرى"),
                     QStringLiteral(u"la même base que la ligne 1, à laquelle la connexion a échoué : pas essayée de nouveau")},
                    report.lines.front().problems.front().hint);
            continue;
        }
        if (attempt(part, [&] { configureAndConnect(*uses[i].connection, chtxt::lineAt(lines, i)); }))
            part.checked.push_back({QStringLiteral("attached"), QStringLiteral(u"تم الاتصال"), QStringLiteral(u"connectée")});
    }
    // Taken from the connections rather than from the problem lists, because the checks below may
    // add problems to a line that is attached.
    report.firstAttached = first.connected();
    report.secondAttached = second.connected();
    if (first.connected()) {
        CheckedPart &part = report.lines.at(0);
        checkBinding(part, first, QStringLiteral("ARTICLE_SEL_COMPTOIR"), lookup::StatementA,
                     fieldlists::articleSelComptoir);
        // Prepared only, without binding fields: an error in the statement or a missing table
        // shows up here instead of at the first scan of such a barcode.
        if (attempt(part, [&] {
                first.run([](const Attachment &a) { return a.describe(parseNamedParameters(lookup::StatementB).sql); });
            }))
            part.checked.push_back({QStringLiteral("the lookup by extra barcode prepared"),
                                    QStringLiteral(u"البحث بالرمز الإضافي جاهز"),
                                    QStringLiteral(u"la recherche par code-barres supplémentaire préparée")});
        checkBinding(part, first, QStringLiteral("Entreprise"), fieldlists::EntrepriseStatement, fieldlists::entreprise);
        // The candidate holds its code page in another form than the installed parameters do, so
        // it is turned into its name first.
        checkCodePage(part, first, candidate ? settings::codePageName(candidate->codePage) : installed.codePage);
    }
    if (second.connected())
        checkBinding(report.lines.at(1), second, QStringLiteral("ENTET"), QStringLiteral("SELECT * FROM ENTET"), fieldlists::entet);

    // What the login may change: a note, not a problem (the kiosk works), once per database.
    const bool oneDatabase = lines.size() < 2 || lines.at(1).trimmed() == first.database();
    // When both lines name one database, the first connection answers for both uses and the second
    // is skipped. When they differ, each one answers for its own.
    for (UniConnection *connection : {&first, &second}) {
        if (!connection->connected() || (connection == &second && oneDatabase))
            continue;
        Wording note;
        try {
            // The two flags say which uses to look at: lookups on the first connection, the shop
            // header on the second, or both on the first when there is one database.
            const kiosklogin::Rights rights = connection->run([&](const Attachment &a) {
                return kiosklogin::rightsOf(a, connection == &first, connection == &second || oneDatabase);
            });
            note = kiosklogin::noteOn(rights, platform::settingsPlace());
        } catch (const std::exception &e) {
            // Rights that cannot be read are worth a note but not a problem, since the kiosk's own
            // reads were checked above.
            note = Wording{QStringLiteral("the login's rights could not be read: "),
                           QStringLiteral(u"تعذرت قراءة حقوق المستخدم: "),
                           QStringLiteral(u"les droits du login n'ont pas pu être lus : ")}
                 + oneLine(wordingOf(e));
        }
        // An empty note means there is nothing to tell about this login.
        if (note.isEmpty())
            continue;
        note = Wording{QStringLiteral("Note: "), QStringLiteral(u"ملاحظة: "), QStringLiteral(u"Remarque : ")} + note
             + Wording::as(QStringLiteral("."));
        // Two databases can give the very same note, for instance when both fail alike; it is kept
        // once.
        if (std::find(report.notes.begin(), report.notes.end(), note) == report.notes.end())
            report.notes.push_back(note);
    }
    // The candidate's own flag is used because its editor code may differ from the one in the
    // saved settings.
    settingNotes(report, password, candidate ? candidate->editorCodeSet : !settings::editorPin().isEmpty());
    if (first.connected()) {
        try {
            noteMissingIndexes(first, report);
        } catch (const std::exception &e) {
            // A note only: the problems above say what is wrong, if anything.
            report.notes.push_back(Wording{QStringLiteral("Note: the indexes the lookups can use could not be checked: "),
                                           QStringLiteral(u"ملاحظة: تعذر فحص الفهارس التي يستفيد منها البحث: "),
                                           QStringLiteral(u"Remarque : les index dont les recherches peuvent se servir n'ont"
                                                          u" pas pu être vérifiés : ")}
                                   + oneLine(wordingOf(e)));
        }
    }
    return report;
}

namespace {

// The scale's labels, when the shop reads any: a part of their own after the lines'.
void checkScaleLabels(CheckReport &report)
{
    // No setting means the shop reads no scale labels, and the report then has no part for them.
    const QString setting = settings::scaleLabels();
    if (setting.isEmpty())
        return;
    // Being one more entry of lines, its problems count towards the total and the exit status. It
    // has to be added after checkLines(), which relies on the first two places.
    CheckedPart &part = report.lines.emplace_back();
    part.heading = Wording{QStringLiteral("Scale labels (QUELVANE_SCALE_LABELS): %1"),
                           QStringLiteral(u"ملصقات الميزان (\u2066QUELVANE_SCALE_LABELS\u2069): %1"),
                           QStringLiteral(u"Étiquettes de balance (QUELVANE_SCALE_LABELS) : %1")}
                       .arg(setting);
    const scalelabels::Patterns labels = scalelabels::parse(setting);
    // Good and wrong patterns are reported side by side: with three patterns of which one is
    // wrong, the part can show two as read and one problem.
    if (!labels.patterns.empty())
        part.checked.push_back(Wording{QStringLiteral("%1 pattern(s) read"), QStringLiteral(u"عدد الأنماط المقروءة: %1"),
                                       QStringLiteral(u"%1 modèle(s) lu(s)")}
                                   .arg(qint64(labels.patterns.size())));
    const Wording patternHint{QStringLiteral("a pattern is 13 characters (digits, I, W or P, V, C last), then /DIVISOR and"
                                             " >base, >item or >prefix if needed; a wrong one is not used"),
                              QStringLiteral(u"النمط 13 حرفًا (أرقام، \u2066I\u2069، \u2066W\u2069 أو \u2066P\u2069،"
                                             u" \u2066V\u2069، و\u2066C\u2069 في آخره)، ثم \u2066/DIVISOR\u2069 و\u2066>base\u2069"
                                             u" أو \u2066>item\u2069 أو \u2066>prefix\u2069 عند الحاجة؛ النمط الخاطئ لا يُستعمل"),
                              QStringLiteral(u"un modèle fait 13 caractères (chiffres, I, W ou P, V, et C à la fin), puis /DIVISEUR"
                                             u" et >base, >item ou >prefix si besoin ; un modèle faux n'est pas utilisé")};
    // The parser's own words (they quote the pattern); the hint says it in every language.
    for (const QString &text : labels.problems)
        problem(part, Wording::as(text), patternHint);
}

} // namespace

// Returns 0 when no problem was found and 1 otherwise; notes do not change the status. Works
// without a database too: if Ch.txt cannot be read, the file's problem, the notes on the settings
// and the scale labels are still printed.
int check(QTextStream &out)
{
    // Kept apart from the report at first, because checkLines() returns a whole new report that
    // would overwrite it; it is put in place afterwards.
    CheckedPart file;
    file.heading = Wording{QStringLiteral("Ch.txt: %1"), QStringLiteral(u"Ch.txt: %1"), QStringLiteral(u"Ch.txt : %1")}.arg(
        QDir::toNativeSeparators(QDir::current().absoluteFilePath(QLatin1String(chtxt::FileName))));
    QStringList lines;
    if (attempt(file, [&] { lines = chtxt::readLines(); }))
        file.checked.push_back(Wording{QStringLiteral("read, %1 line(s)"), QStringLiteral(u"قُرئ، عدد الأسطر: %1"),
                                       QStringLiteral(u"lu, %1 ligne(s)")}
                                   .arg(qint64(lines.size())));
    CheckReport report;
    if (file.problems.empty())
        report = checkLines(lines);
    else {
        // Nothing to attach: the notes that need no database.
        settingNotes(report, connectionparameters::current().password, !settings::editorPin().isEmpty());
    }
    report.file = file;
    checkScaleLabels(report);
    report.print(out);
    return report.problems() == 0 ? 0 : 1;
}

namespace {

// One code looked up and printed; 0 found, 1 not registered.
int lookUpOne(Query &lots, const QString &typed, const std::vector<scalelabels::Pattern> &labels, QTextStream &out)
{
    // The text goes through the same treatment as if typed into the kiosk's field, so the command
    // finds what the kiosk would find.
    const lookup::Outcome outcome = lookup::lookUp(lots, lookup::asTypedIntoField(typed), labels);
    if (!outcome.found) {
        out << lookup::NotRegistered << '\n';
        return 1;
    }
    // As the price box shows it, the decimal point a period; a weight label's weight and price
    // per kilogram after it.
    out << lookup::formatPrice(outcome.price, u'.') << '\t' << outcome.designation;
    // Two more columns for a weight label only. An ordinary article gives price and designation, a
    // weighed one price, designation, kilograms and price per kilogram, separated by tabs.
    if (outcome.weighed)
        out << '\t' << lookup::formatKilograms(outcome.weighed->kilograms, u'.') << '\t'
            << lookup::formatPrice(outcome.weighed->pricePerKilogram, u'.');
    out << '\n';
    return 0;
}

// The scale label patterns the kiosk reads (a wrong one is left out, as the kiosk leaves it).
std::vector<scalelabels::Pattern> scaleLabels()
{
    return scalelabels::parse(settings::scaleLabels()).patterns;
}

} // namespace

// Looks one code up: 0 when found, 1 when not registered, 2 when the lookup could not be done. A
// code that is not registered is an answer and goes to out; only failures go to err.
int lookUp(const QString &typed, QTextStream &out, QTextStream &err)
{
    try {
        UniConnection first(QStringLiteral("UniConnection1"));
        connectFirst(first);
        // Declared after the connection it uses, so it is destroyed before it.
        Query lots(QStringLiteral("ARTICLE_SEL_COMPTOIR"), first, fieldlists::articleSelComptoir);
        const int result = lookUpOne(lots, typed, scaleLabels(), out);
        out.flush();
        return result;
    } catch (const std::exception &e) {
        err << messageOf(e) << '\n';
    }
    err.flush();
    return 2;
}

// Looks up one code per input line over a single connection and a single query, which spares
// attaching and preparing for each code. Returns 2 if any lookup failed, otherwise 0 if at least
// one code was found, otherwise 1, also for empty input.
int lookUpEach(QTextStream &in, QTextStream &out, QTextStream &err)
{
    UniConnection first(QStringLiteral("UniConnection1"));
    try {
        connectFirst(first);
    } catch (const std::exception &e) {
        err << messageOf(e) << '\n';
        return 2;
    }
    Query lots(QStringLiteral("ARTICLE_SEL_COMPTOIR"), first, fieldlists::articleSelComptoir);
    const std::vector<scalelabels::Pattern> labels = scaleLabels();
    bool anyFound = false;
    bool anyFailed = false;
    QString code;
    while (in.readLineInto(&code)) {
        // Input with Windows line ends can leave a carriage return that is not part of the code.
        if (code.endsWith(u'\r'))
            code.chop(1);
        try {
            // lookUpOne() stands on the left of || on purpose: the other way round, the first code
            // found would stop the remaining ones from being looked up and printed.
            anyFound = lookUpOne(lots, code, labels, out) == 0 || anyFound;
        } catch (const std::exception &e) {
            // A failed code does not end the run. It still gets its line on out, starting with
            // "error" and a tab, so the answers stay in step with the codes read; err gets the
            // same message with the code before it.
            anyFailed = true;
            const QString message = oneLine(messageOf(e));
            out << "error\t" << message << '\n';
            err << code << ": " << message << '\n';
        }
        // Flushed after each code, so that a program feeding codes one at a time gets its answer
        // before it sends the next.
        out.flush();
    }
    err.flush();
    return anyFailed ? 2 : (anyFound ? 0 : 1);
}

// Only statements go to out, so the output can be handed on as it is; the database is not changed.
// Nothing lacking gives no output and 0, a failure gives 2.
int adviseIndexes(QTextStream &out, QTextStream &err)
{
    try {
        UniConnection first(QStringLiteral("UniConnection1"));
        connectFirst(first);
        for (const indexadvice::Index &index : first.run([](const Attachment &a) { return indexadvice::missing(a); }))
            out << index.statement() << '\n';
        out.flush();
        return 0;
    } catch (const std::exception &e) {
        err << messageOf(e) << '\n';
    }
    err.flush();
    return 2;
}

// Makes the kiosk's login in the database or databases of Ch.txt, using the login now configured
// for the connection. Returns 2 when the name, the password or the connection is refused before
// anything is made, and 1 when the making itself fails. The kiosk's settings are not changed; the
// closing message says what to set.
int createKioskLogin(const QString &name, QTextStream &in, QTextStream &out, QTextStream &err)
{
    // Checked before the password is asked for, so nobody types one for a name that will be
    // refused.
    if (const Wording refusal = kiosklogin::refusalOfName(name); !refusal.isEmpty()) {
        err << "quelvane: " << refusal.english << '\n';
        return 2;
    }
    // With input from a pipe or a file there is no prompt and no echo to switch; the password is
    // then simply the first line.
    const bool console = platform::standardInputIsConsole();
    if (console) {
        err << "Password of the login " << kiosklogin::canonicalName(name) << ": ";
        // Without the flush the prompt could stay in the stream's buffer while the program already
        // waits for input.
        err.flush();
        platform::setStandardInputEcho(false);
    }
    QString password = in.readLine();
    if (console) {
        // Restored straight after the read, ahead of the checks that may return early; otherwise
        // the console would stay without echo. The line feed stands in for the Enter that was not
        // shown.
        platform::setStandardInputEcho(true);
        err << '\n';
    }
    if (password.endsWith(u'\r'))
        password.chop(1);
    if (const Wording refusal = kiosklogin::refusalOfPassword(password); !refusal.isEmpty()) {
        err << "quelvane: " << refusal.english << '\n';
        return 2;
    }
    UniConnection first(QStringLiteral("UniConnection1"));
    UniConnection second(QStringLiteral("UniConnection2"));
    try {
        const QStringList lines = chtxt::readLines();
        configureAndConnect(first, chtxt::lineAt(lines, 0));
        // The second connection is opened only for a second line that is not empty and names
        // another database; the same database twice needs the login made only once.
        const QString secondLine = lines.size() > 1 ? lines.at(1).trimmed() : QString();
        if (!secondLine.isEmpty() && secondLine != first.database())
            configureAndConnect(second, secondLine);
    } catch (const std::exception &e) {
        err << messageOf(e) << '\n';
        return 2;
    }
    try {
        // A null second connection tells makeOn() that there is one database to work on.
        const std::vector<Wording> done = kiosklogin::makeOn(first, second.connected() ? &second : nullptr, name, password);
        for (const Wording &line : done)
            out << "Done: " << line.english << '\n';
        // The name is printed in its canonical form, as the prompt showed it, since that is the
        // form to enter in the settings.
        out << "The kiosk logs in with it once ISC_USER=" << kiosklogin::canonicalName(name) << " and its password are set in "
            << platform::whereSettingsAreChanged() << ".\n";
        out.flush();
        return 0;
    } catch (const std::exception &e) {
        QString message = oneLine(messageOf(e));
        // The server's message may quote the statement, and with it the new password, so the
        // password is masked before the message is printed.
        message.replace(password, QStringLiteral("***"));
        err << "The login could not be made: " << message << '\n';
        const QString hint = failurehint::forFailure(e);
        if (!hint.isEmpty())
            err << "Hint: " << hint << '\n';
    }
    err.flush();
    return 1;
}

// Creates the indexes that adviseIndexes() would list. Returns 2 when the database cannot be
// reached or read, 1 when at least one index could not be created, and 0 otherwise, also when none
// was lacking.
int createIndexes(QTextStream &out, QTextStream &err)
{
    std::vector<indexadvice::Index> lacking;
    UniConnection first(QStringLiteral("UniConnection1"));
    try {
        connectFirst(first);
        lacking = first.run([](const Attachment &a) { return indexadvice::missing(a); });
    } catch (const std::exception &e) {
        err << messageOf(e) << '\n';
        return 2;
    }
    if (lacking.empty())
        out << "Every index the lookups can use is there.\n";
    bool anyFailed = false;
    bool notAllowed = false;
    // Each index is tried on its own: one that fails is reported and the next is still attempted.
    // Running the command again asks for the missing ones afresh, so those already made are not
    // tried twice.
    for (const indexadvice::Index &index : lacking) {
        try {
            // The last character of the statement is left off for execution, while the printed
            // lines keep the whole text.
            first.run([statement = index.statement().chopped(1)](const Attachment &a) { return a.execute(statement); });
            out << "Created: " << index.statement() << '\n';
        } catch (const std::exception &e) {
            anyFailed = true;
            // Null when the exception is not a database error, hence the test before hasCode().
            const auto *error = dynamic_cast<const fb::DbError *>(&e);
            // Once set it stays set, so a later failure of another kind does not hide the lack of
            // permission.
            notAllowed = notAllowed || (error && error->hasCode(failurehint::NoPermission));
            out << "Failed: " << index.statement() << ' ' << oneLine(messageOf(e)) << '\n';
        }
    }
    // Said once after the loop rather than for each index, since one missing right usually stops
    // them all and the remedy is the same.
    if (notAllowed)
        out << "The login " << connectionparameters::current().user
            << " may not create indexes (a kiosk's own login may only read the catalogue): run this command once with"
               " SYSDBA's login or the database owner's (ISC_USER and ISC_PASSWORD set for it alone), or have the shop's"
               " database administrator run the statements of quelvane --advise-indexes.\n";
    out.flush();
    return anyFailed ? 1 : 0;
}

} // namespace technician
