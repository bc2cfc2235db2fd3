#include "app/TechnicianCommands.h"

#include "base/Error.h"
#include "data/ChTxt.h"
#include "data/ConnectionSetup.h"
#include "data/DataSet.h"
#include "data/FieldLists.h"
#include "data/UniConnection.h"
#include "kiosk/BarcodeLookup.h"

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
    } catch (const Error &e) {
        problems << oneLine(e.message());
    } catch (const std::exception &e) {
        problems << oneLine(QString::fromLocal8Bit(e.what()));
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
    out.flush();
    return problems.isEmpty() ? 0 : 1;
}

int lookUp(const QString &typed, QTextStream &out, QTextStream &err)
{
    try {
        UniConnection first(QStringLiteral("UniConnection1"));
        configureAndConnect(first, chtxt::lineAt(chtxt::readLines(), 0));
        Query lots(QStringLiteral("ARTICLE_SEL_COMPTOIR"), first, fieldlists::articleSelComptoir);
        const lookup::Outcome outcome = lookup::lookUp(lots, lookup::asTypedIntoField(typed));
        if (!outcome.found) {
            out << lookup::NotRegistered << '\n';
            out.flush();
            return 1;
        }
        out << QString::number(outcome.price, 'f', 2) << '\t' << outcome.designation << '\n';
        out.flush();
        return 0;
    } catch (const Error &e) {
        err << e.message() << '\n';
    } catch (const std::exception &e) {
        err << QString::fromLocal8Bit(e.what()) << '\n';
    }
    err.flush();
    return 2;
}

} // namespace technician
