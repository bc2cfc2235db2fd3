#pragma once

#include "data/FieldBinding.h"

#include <QString>
#include <QStringList>

#include <map>
#include <span>

// Data definition of the point-of-sale tables the kiosk reads, derived from its field lists. The
// shop's own application owns the real tables; this builds the demo database and test databases.
namespace posschema {

// The column type each field family is declared with.
QString sqlTypeOf(const FieldDef &field);

// Per-column changes to the generated table: a different declaration, or an empty text to leave
// the column out.
using Overrides = std::map<QString, QString>;

QString createTable(const QString &table, std::span<const FieldDef> fields, const Overrides &overrides = {},
                    const QStringList &extraColumns = {});

QString createArticlLots(const Overrides &overrides = {});
QString createMuliteCodeBarre();
QString createEntreprise();
QString createEntet();

// The four tables as the shop's database has them.
QStringList createAll();

} // namespace posschema
