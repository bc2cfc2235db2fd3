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

namespace technician {

namespace {

QString oneLine(QString message)
{
    message.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return message;
}

template <class Step>
bool attempt(CheckedPart &part, Step &&step)
{
    try {
        step();
        return true;
    } catch (const std::exception &e) {
        part.problems << oneLine(messageOf(e));
        part.failures.push_back(std::current_exception());
        if (const QString hint = failurehint::forFailure(e); !hint.isEmpty() && !part.hints.contains(hint))
            part.hints << hint;
    }
    return false;
}

void problem(CheckedPart &part, const QString &text, const QString &hint = {})
{
    part.problems << text;
    part.failures.push_back(nullptr);
    if (!hint.isEmpty() && !part.hints.contains(hint))
        part.hints << hint;
}

void checkBinding(CheckedPart &part, UniConnection &connection, const QString &dataSet, const QString &sql,
                  std::span<const FieldDef> fields)
{
    attempt(part, [&] {
        const auto columns = connection.run([sql](const Attachment &a) { return a.describe(parseNamedParameters(sql).sql); });
        const Binding binding = bindFields(dataSet, fields, columns);
        for (qsizetype i = 0; i < binding.problems.size(); ++i)
            problem(part, binding.problems.at(i), binding.problems.at(i).contains(QLatin1String(": Type mismatch"))
                                                      ? failurehint::typeMismatch()
                                                      : failurehint::missingColumn());
        if (binding.ok())
            part.checked << QStringLiteral("%1: its statement prepared, its %2 fields bound").arg(dataSet).arg(fields.size());
    });
}

// The designations as the code page reads them: garbled text on the customer's screen is a
// problem.
void checkCodePage(CheckedPart &part, UniConnection &first, const QString &codePage)
{
    std::optional<std::vector<QByteArray>> bytes;
    try {
        bytes = first.run([](const Attachment &a) { return textencoding::designationBytes(a); });
    } catch (const std::exception &) {
        return; // a lot table the kiosk cannot read: the problems above say why
    }
    if (!bytes || bytes->empty())
        return; // the column's own character set decides, or there is nothing to read
    const textencoding::Verdict verdict = textencoding::examine(*bytes, codePage);
    if (!verdict.garbled) {
        part.checked << QStringLiteral("%1 designation(s) read in code page %2").arg(bytes->size()).arg(codePage);
        return;
    }
    QStringList shown;
    for (const QString &text : verdict.sample)
        if (textencoding::looksGarbled(text) && shown.size() < 2)
            shown << u'"' + text + u'"';
    problem(part,
            QStringLiteral("the designations read in code page %1 look garbled (%2 of %3 with letters beyond ASCII): %4")
                .arg(codePage)
                .arg(verdict.suspect)
                .arg(verdict.beyondAscii)
                .arg(shown.join(QStringLiteral(", "))),
            verdict.setting.isEmpty()
                ? QStringLiteral("set QUELVANE_CODEPAGE to the code page the shop's application writes in (%1)")
                      .arg(platform::whereSettingsAreChanged())
                : QStringLiteral("they read right in code page %1: set QUELVANE_CODEPAGE=%1 (%2)")
                      .arg(verdict.setting, platform::whereSettingsAreChanged()));
}

// A note, not a problem: the lookups work without the indexes, only slower.
void noteMissingIndexes(UniConnection &first, CheckReport &report)
{
    const auto lacking = first.run([](const Attachment &a) { return indexadvice::missing(a); });
    report.missingIndexes = lacking;
    if (lacking.empty())
        return;
    QString note = QStringLiteral("Note: the database lacks %1 of the indexes the lookups can use (see quelvane --advise-indexes)")
                       .arg(lacking.size());
    try {
        const ResultData count = first.run([](const Attachment &a) {
            return a.query(QStringLiteral("select count(*) from ARTICL_LOTS"));
        });
        Query lots(QStringLiteral("ARTICLE_SEL_COMPTOIR"), first, fieldlists::articleSelComptoir);
        lookup::lookUp(lots, QStringLiteral("0000000000000")); // prepares; the next one is timed
        QElapsedTimer clock;
        clock.start();
        lookup::lookUp(lots, QStringLiteral("0000000000000"));
        const qint64 micros = clock.nsecsElapsed() / 1000;
        const Value &n = count.rows.front().front();
        const qint64 lotCount = std::holds_alternative<qint64>(n) ? std::get<qint64>(n) : std::get<qint32>(n);
        note += QStringLiteral("; with %1 lots one lookup of an unknown code took %2 ms.")
                    .arg(lotCount)
                    .arg(double(micros) / 1000.0, 0, 'f', 1);
    } catch (const std::exception &e) {
        note += QStringLiteral("; a timed lookup of an unknown code failed: ") + oneLine(messageOf(e));
    }
    report.notes << note;
}

// The first connection of Ch.txt, attached.
void connectFirst(UniConnection &first)
{
    configureAndConnect(first, chtxt::lineAt(chtxt::readLines(), 0));
}

} // namespace

void CheckedPart::print(QTextStream &out) const
{
    out << heading << '\n';
    for (const QString &line : checked)
        out << "  checked: " << line << '\n';
    for (const QString &line : problems)
        out << "  problem: " << line << '\n';
    for (const QString &line : hints)
        out << "  hint: " << line << '\n';
}

qsizetype CheckReport::problems() const
{
    qsizetype n = file.problems.size();
    for (const CheckedPart &part : lines)
        n += part.problems.size();
    return n;
}

bool CheckReport::firstUsable() const
{
    return firstAttached && file.problems.isEmpty() && !lines.empty() && lines.front().problems.isEmpty();
}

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
    for (const QString &note : notes)
        out << note << '\n';
    out.flush();
}

namespace {

// The notes on the settings themselves, which need no database.
void settingNotes(CheckReport &report, const QString &password, bool editorCodeSet)
{
    if (password == QLatin1String(settings::FactoryPassword))
        report.notes << QStringLiteral("Note: the login uses Firebird's factory password (ISC_PASSWORD unset or masterkey);"
                                       " give the database user a password of the shop's own.");
    if (!editorCodeSet)
        report.notes << QStringLiteral("Note: QUELVANE_EDITOR_PIN is not set: anyone at the kiosk can open the shop"
                                       " information editor.");
    report.notes << QStringLiteral("Monitoring endpoint: ")
                        + metricsserver::describeSetting(settings::metricsListen(), settings::metricsToken(),
                                                         settings::metricsOpen());
}

} // namespace

CheckReport checkLines(const QStringList &lines, const std::optional<CandidateLogin> &candidate)
{
    CheckReport report;
    const ConnectionParameters installed = connectionparameters::current();
    const QString user = candidate ? candidate->user : installed.user;
    const QString password = candidate ? candidate->password : installed.password;
    UniConnection first(QStringLiteral("UniConnection1"));
    UniConnection second(QStringLiteral("UniConnection2"));
    first.setLogName(QStringLiteral("Ch.txt line 1"));
    second.setLogName(QStringLiteral("Ch.txt line 2"));
    first.setLine(1);
    second.setLine(2);
    if (candidate) {
        first.setOwnLogin(candidate->user, candidate->password, candidate->codePage);
        second.setOwnLogin(candidate->user, candidate->password, candidate->codePage);
    }
    const struct
    {
        UniConnection *connection;
        const char *role;
    } uses[] = {{&first, "lookups and company record"}, {&second, "shop header"}};
    for (int i = 0; i < 2; ++i) {
        const QString database = i < lines.size() ? lines.at(i).trimmed() : QString();
        CheckedPart &part = report.lines.emplace_back();
        part.heading = QStringLiteral("Line %1 (%2): %3, user %4")
                           .arg(i + 1)
                           .arg(QLatin1String(uses[i].role), database.isEmpty() ? QStringLiteral("(none)") : database, user);
        // The same database as a line that could not be attached: not waited for a second time.
        if (i == 1 && !first.connected() && !report.lines.front().problems.isEmpty() && lines.size() > 1
            && lines.at(1).trimmed() == lines.at(0).trimmed()) {
            part.problems << QStringLiteral("the same database as line 1, which could not be attached: not tried again");
            part.failures.push_back(report.lines.front().failures.front());
            continue;
        }
        if (attempt(part, [&] { configureAndConnect(*uses[i].connection, chtxt::lineAt(lines, i)); }))
            part.checked << QStringLiteral("attached");
    }
    report.firstAttached = first.connected();
    report.secondAttached = second.connected();
    if (first.connected()) {
        CheckedPart &part = report.lines.at(0);
        checkBinding(part, first, QStringLiteral("ARTICLE_SEL_COMPTOIR"), lookup::StatementA,
                     fieldlists::articleSelComptoir);
        if (attempt(part, [&] {
                first.run([](const Attachment &a) { return a.describe(parseNamedParameters(lookup::StatementB).sql); });
            }))
            part.checked << QStringLiteral("the lookup by extra barcode prepared");
        checkBinding(part, first, QStringLiteral("Entreprise"), fieldlists::EntrepriseStatement, fieldlists::entreprise);
        checkCodePage(part, first, candidate ? settings::codePageName(candidate->codePage) : installed.codePage);
    }
    if (second.connected())
        checkBinding(report.lines.at(1), second, QStringLiteral("ENTET"), QStringLiteral("SELECT * FROM ENTET"), fieldlists::entet);

    // What the login may change: a note, not a problem (the kiosk works), once per database.
    const bool oneDatabase = lines.size() < 2 || lines.at(1).trimmed() == first.database();
    for (UniConnection *connection : {&first, &second}) {
        if (!connection->connected() || (connection == &second && oneDatabase))
            continue;
        QString note;
        try {
            const kiosklogin::Rights rights = connection->run([&](const Attachment &a) {
                return kiosklogin::rightsOf(a, connection == &first, connection == &second || oneDatabase);
            });
            note = kiosklogin::noteOn(rights, platform::whereSettingsAreChanged());
        } catch (const std::exception &e) {
            note = QStringLiteral("the login's rights could not be read: ") + oneLine(messageOf(e));
        }
        if (!note.isEmpty() && !report.notes.contains(QStringLiteral("Note: ") + note + u'.'))
            report.notes << QStringLiteral("Note: ") + note + u'.';
    }
    settingNotes(report, password, candidate ? candidate->editorCodeSet : !settings::editorPin().isEmpty());
    if (first.connected()) {
        try {
            noteMissingIndexes(first, report);
        } catch (const std::exception &e) {
            // A note only: the problems above say what is wrong, if anything.
            report.notes << QStringLiteral("Note: the indexes the lookups can use could not be checked: ")
                                + oneLine(messageOf(e));
        }
    }
    return report;
}

namespace {

// The scale's labels, when the shop reads any: a part of their own after the lines'.
void checkScaleLabels(CheckReport &report)
{
    const QString setting = settings::scaleLabels();
    if (setting.isEmpty())
        return;
    CheckedPart &part = report.lines.emplace_back();
    part.heading = QStringLiteral("Scale labels (QUELVANE_SCALE_LABELS): ") + setting;
    const scalelabels::Patterns labels = scalelabels::parse(setting);
    if (!labels.patterns.empty())
        part.checked << QStringLiteral("%1 pattern(s) read").arg(labels.patterns.size());
    for (const QString &text : labels.problems)
        problem(part, text);
    if (!labels.problems.isEmpty())
        part.hints << QStringLiteral("a pattern is 13 characters (digits, I, W or P, V, C last), then /DIVISOR and"
                                     " >base, >item or >prefix if needed; a wrong one is not used");
}

} // namespace

int check(QTextStream &out)
{
    CheckedPart file;
    file.heading = QStringLiteral("Ch.txt: ") + QDir::toNativeSeparators(QDir::current().absoluteFilePath(QLatin1String(chtxt::FileName)));
    QStringList lines;
    if (attempt(file, [&] { lines = chtxt::readLines(); }))
        file.checked << QStringLiteral("read, %1 line(s)").arg(lines.size());
    CheckReport report;
    if (file.problems.isEmpty())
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
    const lookup::Outcome outcome = lookup::lookUp(lots, lookup::asTypedIntoField(typed), labels);
    if (!outcome.found) {
        out << lookup::NotRegistered << '\n';
        return 1;
    }
    // As the price box shows it, the decimal point a period; a weight label's weight and price
    // per kilogram after it.
    out << lookup::formatPrice(outcome.price, u'.') << '\t' << outcome.designation;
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

int lookUp(const QString &typed, QTextStream &out, QTextStream &err)
{
    try {
        UniConnection first(QStringLiteral("UniConnection1"));
        connectFirst(first);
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
        if (code.endsWith(u'\r'))
            code.chop(1);
        try {
            anyFound = lookUpOne(lots, code, labels, out) == 0 || anyFound;
        } catch (const std::exception &e) {
            anyFailed = true;
            const QString message = oneLine(messageOf(e));
            out << "error\t" << message << '\n';
            err << code << ": " << message << '\n';
        }
        out.flush();
    }
    err.flush();
    return anyFailed ? 2 : (anyFound ? 0 : 1);
}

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

int createKioskLogin(const QString &name, QTextStream &in, QTextStream &out, QTextStream &err)
{
    if (const QString refusal = kiosklogin::refusalOfName(name); !refusal.isEmpty()) {
        err << "quelvane: " << refusal << '\n';
        return 2;
    }
    const bool console = platform::standardInputIsConsole();
    if (console) {
        err << "Password of the login " << kiosklogin::canonicalName(name) << ": ";
        err.flush();
        platform::setStandardInputEcho(false);
    }
    QString password = in.readLine();
    if (console) {
        platform::setStandardInputEcho(true);
        err << '\n';
    }
    if (password.endsWith(u'\r'))
        password.chop(1);
    if (const QString refusal = kiosklogin::refusalOfPassword(password); !refusal.isEmpty()) {
        err << "quelvane: " << refusal << '\n';
        return 2;
    }
    UniConnection first(QStringLiteral("UniConnection1"));
    UniConnection second(QStringLiteral("UniConnection2"));
    try {
        const QStringList lines = chtxt::readLines();
        configureAndConnect(first, chtxt::lineAt(lines, 0));
        const QString secondLine = lines.size() > 1 ? lines.at(1).trimmed() : QString();
        if (!secondLine.isEmpty() && secondLine != first.database())
            configureAndConnect(second, secondLine);
    } catch (const std::exception &e) {
        err << messageOf(e) << '\n';
        return 2;
    }
    try {
        const QStringList done = kiosklogin::makeOn(first, second.connected() ? &second : nullptr, name, password);
        for (const QString &line : done)
            out << "Done: " << line << '\n';
        out << "The kiosk logs in with it once ISC_USER=" << kiosklogin::canonicalName(name) << " and its password are set in "
            << platform::whereSettingsAreChanged() << ".\n";
        out.flush();
        return 0;
    } catch (const std::exception &e) {
        QString message = oneLine(messageOf(e));
        message.replace(password, QStringLiteral("***"));
        err << "The login could not be made: " << message << '\n';
        const QString hint = failurehint::forFailure(e);
        if (!hint.isEmpty())
            err << "Hint: " << hint << '\n';
    }
    err.flush();
    return 1;
}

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
    for (const indexadvice::Index &index : lacking) {
        try {
            first.run([statement = index.statement().chopped(1)](const Attachment &a) { return a.execute(statement); });
            out << "Created: " << index.statement() << '\n';
        } catch (const std::exception &e) {
            anyFailed = true;
            const auto *error = dynamic_cast<const fb::DbError *>(&e);
            notAllowed = notAllowed || (error && error->hasCode(failurehint::NoPermission));
            out << "Failed: " << index.statement() << ' ' << oneLine(messageOf(e)) << '\n';
        }
    }
    if (notAllowed)
        out << "The login " << connectionparameters::current().user
            << " may not create indexes (a kiosk's own login may only read the catalogue): run this command once with"
               " SYSDBA's login or the database owner's (ISC_USER and ISC_PASSWORD set for it alone), or have the shop's"
               " database administrator run the statements of quelvane --advise-indexes.\n";
    out.flush();
    return anyFailed ? 1 : 0;
}

} // namespace technician
