#include "app/TechnicianCommands.h"

#include "base/Error.h"
#include "data/ChTxt.h"
#include "data/ConnectionSetup.h"
#include "data/DataSet.h"
#include "data/FieldLists.h"
#include "data/UniConnection.h"
#include "app/IndexAdvice.h"
#include "kiosk/BarcodeLookup.h"

#include <QElapsedTimer>

#include <QStringList>

namespace technician {

namespace {

QString oneLine(QString message)
{
    message.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return message;
}

// Runs a step; its failure becomes a problem line.
template <class Step>
bool attempt(QStringList &problems, Step &&step)
{
    try {
        step();
        return true;
    } catch (const std::exception &e) {
        problems << oneLine(messageOf(e));
    }
    return false;
}

void checkBinding(QStringList &problems, UniConnection &connection, const QString &dataSet, const QString &sql,
                  std::span<const FieldDef> fields)
{
    attempt(problems, [&] {
        const auto columns = connection.run([&](const Attachment &a) { return a.describe(parseNamedParameters(sql).sql); });
        problems << bindFields(dataSet, fields, columns).problems;
    });
}

// A note, not a problem: the lookups work without the indexes, only slower.
void noteMissingIndexes(UniConnection &first, QTextStream &out)
{
    const auto lacking = first.run([](const Attachment &a) { return indexadvice::missing(a); });
    if (lacking.empty())
        return;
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
    out << QStringLiteral("Note: the database lacks %1 of the indexes the lookups can use (see quelvane --advise-indexes);"
                          " with %2 lots one lookup of an unknown code took %3 ms.\n")
               .arg(lacking.size())
               .arg(lotCount)
               .arg(double(micros) / 1000.0, 0, 'f', 1);
}

// The first connection of Ch.txt, attached.
void connectFirst(UniConnection &first)
{
    configureAndConnect(first, chtxt::lineAt(chtxt::readLines(), 0));
}

} // namespace

int check(QTextStream &out)
{
    QStringList problems;
    QStringList lines;
    UniConnection first(QStringLiteral("UniConnection1"));
    UniConnection second(QStringLiteral("UniConnection2"));
    if (attempt(problems, [&] { lines = chtxt::readLines(); })) {
        attempt(problems, [&] { configureAndConnect(first, chtxt::lineAt(lines, 0)); });
        attempt(problems, [&] { configureAndConnect(second, chtxt::lineAt(lines, 1)); });
    }
    if (first.connected()) {
        checkBinding(problems, first, QStringLiteral("ARTICLE_SEL_COMPTOIR"), lookup::StatementA,
                     fieldlists::articleSelComptoir);
        attempt(problems, [&] {
            first.run([&](const Attachment &a) { return a.describe(parseNamedParameters(lookup::StatementB).sql); });
        });
        checkBinding(problems, first, QStringLiteral("Entreprise"),
                     fieldlists::EntrepriseStatement, fieldlists::entreprise);
    }
    if (second.connected())
        checkBinding(problems, second, QStringLiteral("ENTET"), QStringLiteral("SELECT * FROM ENTET"), fieldlists::entet);

    for (const QString &problem : std::as_const(problems))
        out << problem << '\n';
    if (problems.isEmpty())
        out << "No problem found.\n";
    if (first.connected())
        attempt(problems, [&] { noteMissingIndexes(first, out); });
    out.flush();
    return problems.isEmpty() ? 0 : 1;
}

namespace {

// One code looked up and printed; 0 found, 1 not registered.
int lookUpOne(Query &lots, const QString &typed, QTextStream &out)
{
    const lookup::Outcome outcome = lookup::lookUp(lots, lookup::asTypedIntoField(typed));
    if (!outcome.found) {
        out << lookup::NotRegistered << '\n';
        return 1;
    }
    out << QString::number(outcome.price, 'f', 2) << '\t' << outcome.designation << '\n';
    return 0;
}

} // namespace

int lookUp(const QString &typed, QTextStream &out, QTextStream &err)
{
    try {
        UniConnection first(QStringLiteral("UniConnection1"));
        connectFirst(first);
        Query lots(QStringLiteral("ARTICLE_SEL_COMPTOIR"), first, fieldlists::articleSelComptoir);
        const int result = lookUpOne(lots, typed, out);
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
    bool anyFound = false;
    bool anyFailed = false;
    QString code;
    while (in.readLineInto(&code)) {
        if (code.endsWith(u'\r'))
            code.chop(1);
        try {
            anyFound = lookUpOne(lots, code, out) == 0 || anyFound;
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
    for (const indexadvice::Index &index : lacking) {
        try {
            first.run([&](const Attachment &a) { return a.execute(index.statement().chopped(1)); });
            out << "Created: " << index.statement() << '\n';
        } catch (const std::exception &e) {
            anyFailed = true;
            out << "Failed: " << index.statement() << ' ' << oneLine(messageOf(e)) << '\n';
        }
    }
    out.flush();
    return anyFailed ? 1 : 0;
}

} // namespace technician
