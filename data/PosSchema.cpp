/*
 * Builds the CREATE TABLE texts as plain strings; running them is left to the caller. createTable
 * turns a field list into column lines, taking each type from sqlTypeOf unless an override
 * replaces it. The functions for single tables feed it one list each, except the one for
 * MULITE_CODE_BARRE, whose text is written out in full. createAll gathers the four texts, with no
 * overrides applied.
 */
#include "data/PosSchema.h"

#include "data/FieldLists.h"

namespace posschema {

QString sqlTypeOf(const FieldDef &field)
{
    switch (field.kind) {
    case FieldKind::Integer: return QStringLiteral("INTEGER");
    case FieldKind::String: return QStringLiteral("VARCHAR(%1)").arg(field.size);
    case FieldKind::Float: return QStringLiteral("DOUBLE PRECISION");
    case FieldKind::Date: return QStringLiteral("DATE");
    case FieldKind::Memo: return QStringLiteral("BLOB SUB_TYPE TEXT");
    case FieldKind::Blob: return QStringLiteral("BLOB SUB_TYPE 0");
    }
    return {};
}

QString createTable(const QString &table, std::span<const FieldDef> fields, const Overrides &overrides,
                    const QStringList &extraColumns)
{
    QStringList columns;
    for (const FieldDef &f : fields) {
        const QString name = QString::fromLatin1(f.column);
        QString type = sqlTypeOf(f) + (f.required ? QStringLiteral(" NOT NULL") : QString());
        // An override replaces the whole declaration, NOT NULL included. A required String field
        // of size 50 gives VARCHAR(50) NOT NULL; overridden with CHAR(10) it becomes just
        // CHAR(10), so an override that should stay mandatory must say so itself.
        if (auto it = overrides.find(name); it != overrides.end())
            type = it->second;
        if (!type.isEmpty())
            columns << name + u' ' + type;
    }
    // Each extra entry must be a complete declaration, name and type, since it is appended as it
    // stands and no override is looked up for it.
    columns << extraColumns;
    return QStringLiteral("CREATE TABLE %1 (\n  %2\n)").arg(table, columns.join(QStringLiteral(",\n  ")));
}

QString createArticlLots(const Overrides &overrides)
{
    return createTable(QStringLiteral("ARTICL_LOTS"), fieldlists::articleSelComptoir, overrides);
}

QString createMuliteCodeBarre()
{
    return QStringLiteral("CREATE TABLE MULITE_CODE_BARRE (\n"
                          "  CLE_MULITE INTEGER NOT NULL,\n"
                          "  CODE_BARRE VARCHAR(50),\n"
                          "  CLE_LOTS_AUTO INTEGER,\n"
                          "  DATE_AJOUT DATE,\n"
                          "  REMARQUE_CODE VARCHAR(100)\n"
                          ")");
}

QString createEntreprise()
{
    return createTable(QStringLiteral("ENTREPRISE"), fieldlists::entreprise);
}

QString createEntet()
{
    return createTable(QStringLiteral("ENTET"), fieldlists::entet);
}

QStringList createAll()
{
    return {createArticlLots(), createMuliteCodeBarre(), createEntreprise(), createEntet()};
}

} // namespace posschema
