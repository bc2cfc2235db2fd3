/*
 * Opens typed queries on throw-away embedded Firebird databases and checks how the columns of a
 * result are matched to a fixed field list, and how their values are then read. A test varies the
 * table's declaration, reaches the database through a UniConnection, opens a Query and compares
 * either the exact error text or the values of the first row. The binding tests that share
 * openLookupOn() leave the chain of database, connection and query in members, so that they can go
 * on examining the open query until cleanup() releases it. The column types the client cannot read
 * and the truth texts are checked without a database, by calling bindFields() and readsAsTrue()
 * directly.
 */
#include "base/Error.h"
#include "data/DataSet.h"
#include "data/FieldLists.h"
#include "data/Table.h"
#include "data/UniConnection.h"
#include "tests/testbed/TestBed.h"

#include <QTest>

#include <firebird/Interface.h>

using testbed::Engine;
using testbed::TempDatabase;

namespace {

// With "select *" the result has the columns the table was created with, so a change in the
// table's declaration is what makes the binding fail, not the statement.
const QString selectLots = QStringLiteral("select * from ARTICL_LOTS");

} // namespace

// Tests that open the query once and keep it use the three members; the others build the same
// chain as locals, which C++ destroys in reverse order: query, connection, database.
class TestBinding : public QObject
{
    Q_OBJECT

    std::optional<TempDatabase> m_db;
    // Declared after the database and before the query, so that destroying the test object also
    // releases the three in a valid order: the query first, the database last.
    std::optional<UniConnection> m_connection;
    std::optional<Query> m_query;

    // Opens the lookup query on a database whose ARTICL_LOTS has the given column changes;
    // returns the failure message or the empty text.
    QString openLookupOn(const posschema::Overrides &overrides)
    {
        // Needed even though Qt Test calls cleanup() after a test: emplacing a new database first
        // would destroy an old one while its connection and query still existed.
        cleanup();
        // The DDL list holds this one table, so the database has nothing else of the shop's
        // schema; the lookup's plain select needs no more.
        m_db.emplace(Engine::Embedded, QStringList{posschema::createArticlLots(overrides)});
        m_connection.emplace(QStringLiteral("UniConnection1"));
        m_connection->setDatabase(m_db->connectionString());
        m_query.emplace(QStringLiteral("ARTICLE_SEL_COMPTOIR"), *m_connection, fieldlists::articleSelComptoir);
        m_query->setSQL(selectLots);
        try {
            // The binding problems surface here, not in setSQL(): open() is the call whose
            // exception is turned into the returned text.
            m_query->open();
        } catch (const Error &e) {
            return e.message();
        }
        // A null string, which QCOMPARE treats as equal to the empty expected message of the rows
        // that bind.
        return {};
    }

private slots:
    // Qt Test runs this slot by its name after each test function and each data row, also after a
    // failed one. The order is the reverse of openLookupOn()'s: the query goes before the
    // connection it was made with, and the connection before the database.
    void cleanup()
    {
        m_query.reset();
        m_connection.reset();
        m_db.reset();
    }

    void bindsByNameAndFamily_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("declaration"); // empty: the column is left out
        QTest::addColumn<QString>("message");     // empty: binds

        // The query's name leads each message, so a failure can be traced to the dataset that
        // raised it.
        const QString p = QStringLiteral("ARTICLE_SEL_COMPTOIR: ");
        QTest::newRow("all 110 columns") << QString() << QString() << QString();
        QTest::newRow("missing column never read") << "RESTOUREN" << "" << p + "Field 'RESTOUREN' not found";
        QTest::newRow("missing first column") << "CLE_PRODUIT" << "" << p + "Field 'CLE_PRODUIT' not found";
        QTest::newRow("missing last column") << "NBR_FARDO" << "" << p + "Field 'NBR_FARDO' not found";
        // Integer families are not interchangeable upwards: a 64-bit column is refused for an
        // Integer field, while the SMALLINT of the next row fits into it and binds.
        QTest::newRow("BIGINT for an integer") << "CLE_PRODUIT" << "BIGINT"
                                               << p + "Type mismatch for field 'CLE_PRODUIT', expecting: Integer actual: LargeInt";
        QTest::newRow("SMALLINT for an integer") << "CLE_DICO" << "SMALLINT" << QString();
        QTest::newRow("NUMERIC for a float") << "PRIX_DETAIL" << "NUMERIC(15,2)" << QString();
        QTest::newRow("FLOAT for a float") << "PRIX_DETAIL" << "FLOAT" << QString();
        // A whole-number column is refused for a Float field although its values would fit, while
        // NUMERIC(15,2) and FLOAT bind: the family decides, not whether a conversion is possible.
        QTest::newRow("INTEGER for a float") << "PRIX_DETAIL" << "INTEGER"
                                             << p + "Type mismatch for field 'PRIX_DETAIL', expecting: Float actual: Integer";
        QTest::newRow("text for a float") << "PRIX_FARDO" << "VARCHAR(10)"
                                          << p + "Type mismatch for field 'PRIX_FARDO', expecting: Float actual: String";
        QTest::newRow("TIMESTAMP for a date") << "DATE_EXP" << "TIMESTAMP" << QString();
        QTest::newRow("text for a date") << "DATE_EXP" << "VARCHAR(10)"
                                         << p + "Type mismatch for field 'DATE_EXP', expecting: Date actual: String";
        // The blob rows show that the subtype does not matter between the two blob kinds, but that
        // a text blob is still no replacement for a VARCHAR: it is reported as Memo where String
        // is expected.
        QTest::newRow("binary blob for the memo") << "FULL_DESIGNATION" << "BLOB SUB_TYPE 0" << QString();
        QTest::newRow("text blob for the binary blob") << "PHOTO" << "BLOB SUB_TYPE TEXT" << QString();
        QTest::newRow("text blob for a text") << "DESIGNATION" << "BLOB SUB_TYPE TEXT"
                                              << p + "Type mismatch for field 'DESIGNATION', expecting: String actual: Memo";
        QTest::newRow("integer for a text") << "CODE_BARRE" << "INTEGER"
                                            << p + "Type mismatch for field 'CODE_BARRE', expecting: String actual: Integer";
        QTest::newRow("CHAR for a text") << "CODE_BARRE" << "CHAR(13)" << QString();
        // The length of a text column is not part of the match, so both a shorter and a longer
        // declaration bind.
        QTest::newRow("narrower text") << "DESIGNATION" << "VARCHAR(40)" << QString();
        QTest::newRow("wider text") << "DESIGNATION" << "VARCHAR(400)" << QString();
    }

    void bindsByNameAndFamily()
    {
        QFETCH(QString, column);
        QFETCH(QString, declaration);
        QFETCH(QString, message);
        // Left empty for the first row, which therefore tests the unchanged schema; otherwise it
        // holds one entry, and an empty declaration there drops the column.
        posschema::Overrides overrides;
        if (!column.isEmpty())
            overrides[column] = declaration;
        QCOMPARE(openLookupOn(overrides), message);
    }

    void reportsTheFirstProblemInFieldOrder()
    {
        // Three columns are wrong at once and one is reported: the REFERENCE mismatch, though two
        // others are missing altogether. The order of the field list decides, neither the order
        // written here nor the kind of problem.
        const QString message = openLookupOn({{"TAUX_UG", ""}, {"REFERENCE", "BIGINT"}, {"PRIX_FARDO", ""}});
        QCOMPARE(message, QStringLiteral("ARTICLE_SEL_COMPTOIR: Type mismatch for field 'REFERENCE', expecting: String actual: LargeInt"));
    }

    // A price column of a type this client cannot read (a later server's INT128, DECFLOAT or
    // time-zone types) is refused by its name, never read as an empty price of a found lot.
    void refusesAColumnItCannotRead_data()
    {
        QTest::addColumn<unsigned>("sqlType");
        QTest::addColumn<QString>("named");
        QTest::newRow("INT128") << 32752u << "INT128 (not readable here)";
        QTest::newRow("DECFLOAT(34)") << 32762u << "DECFLOAT (not readable here)";
        QTest::newRow("TIMESTAMP WITH TIME ZONE") << 32754u << "TIMESTAMP WITH TIME ZONE (not readable here)";
        QTest::newRow("a code never seen") << 12345u << "Unknown SQL type 12345 (not readable here)";
    }

    void refusesAColumnItCannotRead()
    {
        QFETCH(unsigned, sqlType);
        QFETCH(QString, named);
        // A hand-made column description stands in for a server's answer, because the embedded
        // engine need not know these types.
        std::vector<ColumnInfo> columns;
        for (const FieldDef &field : fieldlists::articleSelComptoir) {
            ColumnInfo c;
            c.name = QString::fromLatin1(field.column);
            // Each column gets a type that suits its field's kind, so that the one column changed
            // below is the sole cause of a problem.
            c.sqlType = field.kind == FieldKind::Float ? SQL_DOUBLE : field.kind == FieldKind::Integer ? SQL_LONG
                      : field.kind == FieldKind::Date ? SQL_TYPE_DATE : field.kind == FieldKind::String ? SQL_VARYING
                      : SQL_BLOB;
            c.subType = field.kind == FieldKind::Memo ? 1 : 0;
            if (c.name == QLatin1String("PRIX_DETAIL")) {
                c.sqlType = sqlType;
                // A scale of -2 means two decimals, as a price column would have; the type must be
                // refused whatever the scale says.
                c.scale = -2;
            }
            columns.push_back(c);
        }
        // bindFields() returns its problems as a list instead of throwing, so comparing the whole
        // list also proves that no other field was refused.
        const Binding binding = bindFields(QStringLiteral("ARTICLE_SEL_COMPTOIR"), fieldlists::articleSelComptoir, columns);
        QCOMPARE(binding.problems,
                 QStringList(QStringLiteral("ARTICLE_SEL_COMPTOIR: Type mismatch for field 'PRIX_DETAIL', expecting: Float actual: ") + named));
    }

    void acceptsFurtherColumns()
    {
        // The empty overrides keep the listed columns as they are, and the last argument appends
        // one that no field asks for.
        TempDatabase db(Engine::Embedded, {posschema::createTable(QStringLiteral("ARTICL_LOTS"), fieldlists::articleSelComptoir,
                                                                  {}, {QStringLiteral("EXTRA_COL BIGINT")})});
        UniConnection c(QStringLiteral("UniConnection1"));
        c.setDatabase(db.connectionString());
        Query q(QStringLiteral("ARTICLE_SEL_COMPTOIR"), c, fieldlists::articleSelComptoir);
        q.setSQL(selectLots);
        q.open();
        // The table has 111 columns now, but the count follows the field list: the extra one is
        // ignored and gets no field.
        QCOMPARE(q.fieldCount(), 110);
    }

    void variableTextTakesTheDeclaredLength()
    {
        QCOMPARE(openLookupOn({{"DESIGNATION", "VARCHAR(40)"}}), QString());
        // openLookupOn() left the query open in the member, so the fields' sizes can be read
        // without a second database. The size comes from the column: 40 as overridden here, 50 for
        // CODE_BARRE as the schema declares it.
        Query *q = &*m_query;
        QCOMPARE(q->fieldByName("DESIGNATION").size(), 40);
        QCOMPARE(q->fieldByName("CODE_BARRE").size(), 50);
    }

    // Values as the server sends them: fixed-length text keeps its blanks, 8-bit text of a column
    // without character set is read in Windows-1256, a column with its own set in that set.
    void readsValues()
    {
        // Three text columns get three treatments: a fixed length, UTF8 and an explicit WIN1256.
        // DESIGNATION keeps the schema's declaration and stands for a column without a character
        // set.
        TempDatabase db(Engine::Embedded,
                        {posschema::createArticlLots({{"CODE_BARRE", "CHAR(13)"},
                                                      {"DESIGNATION_AR", "VARCHAR(255) CHARACTER SET UTF8"},
                                                      {"REMARQUE", "VARCHAR(255) CHARACTER SET WIN1256"}})});
        // ماء in Windows-1256 bytes, written byte for byte.
        db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, CODE_BARRE, DESIGNATION, REMARQUE, DATE_EXP, PRIX_DETAIL, FULL_DESIGNATION)"
                                  " values (7, 'ab12', cast(x'E3C7C1' as varchar(10) character set none),"
                                  " cast(x'E3C7C1' as varchar(10) character set win1256), date '2026-03-04', 12.5, 'long text')"));
        // Passed as a parameter and not as bytes, so this column also covers the way of a Unicode
        // text into a UTF8 column and back.
        db.execute(QStringLiteral("update ARTICL_LOTS set DESIGNATION_AR = ?"), {QStringLiteral(u"زيت زيتون")});

        UniConnection c(QStringLiteral("UniConnection1"));
        c.setDatabase(db.connectionString());
        Query q(QStringLiteral("ARTICLE_SEL_COMPTOIR"), c, fieldlists::articleSelComptoir);
        q.setSQL(selectLots);
        // Must come before open(): the content of a blob field that was not asked for is not read,
        // and asString() on it below would throw.
        q.wantContent(QStringLiteral("FULL_DESIGNATION"));
        q.open();
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.fieldByName("CLE_PRODUIT").asInteger(), 7);
        // The four characters of 'ab12' are followed by nine blanks up to the declared 13. Code
        // that compares such a value has to reckon with them.
        QCOMPARE(q.fieldByName("CODE_BARRE").asString(), QStringLiteral("ab12         "));
        QCOMPARE(q.fieldByName("DESIGNATION").asString(), QStringLiteral(u"ماء"));
        QCOMPARE(q.fieldByName("REMARQUE").asString(), QStringLiteral(u"ماء"));
        QCOMPARE(q.fieldByName("DESIGNATION_AR").asString(), QStringLiteral(u"زيت زيتون"));
        QCOMPARE(q.fieldByName("DATE_EXP").value(), Value(QDate(2026, 3, 4)));
        QCOMPARE(q.fieldByName("PRIX_DETAIL").asFloat(), 12.5);
        QCOMPARE(q.fieldByName("FULL_DESIGNATION").asString(), QStringLiteral("long text"));
    }

    // A blob's content is read only for a field whose content is wanted; any other blob field
    // tells NULL from a value, and asking it for its content is an error, never an empty value.
    void readsTheBlobsWanted_data()
    {
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QString>("fullDesignation");
        QTest::newRow("none") << QString() << QString() << QString();
        QTest::newRow("the photo") << "PHOTO" << "photo bytes" << QString();
        QTest::newRow("the long designation") << "FULL_DESIGNATION" << QString() << "long text";
    }
    void readsTheBlobsWanted()
    {
        QFETCH(QString, wanted);
        QFETCH(QString, photo);
        QFETCH(QString, fullDesignation);
        TempDatabase db(Engine::Embedded);
        db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT, PHOTO, FULL_DESIGNATION) values (1, 'photo bytes', 'long text')"));
        UniConnection c(QStringLiteral("UniConnection1"));
        c.setDatabase(db.connectionString());
        Query q(QStringLiteral("ARTICLE_SEL_COMPTOIR"), c, fieldlists::articleSelComptoir);
        q.setSQL(selectLots);
        // The first row asks for nothing, so both blobs must then stay unread.
        if (!wanted.isEmpty())
            q.wantContent(wanted);
        q.open();
        QCOMPARE(q.recordCount(), 1);
        // An empty content here means "not asked for", not "empty in the database": both blobs
        // hold text in the inserted row.
        const struct
        {
            const char *column;
            QString content;
        } fields[] = {{"PHOTO", photo}, {"FULL_DESIGNATION", fullDesignation}};
        for (const auto &f : fields) {
            const Field field = q.fieldByName(QLatin1String(f.column));
            // Checked before the content is considered, because NULL must be told from a value
            // even for a blob that was not read.
            QVERIFY(!field.isNull());
            if (f.content.isEmpty()) {
                // The value itself carries the unread state, which is what lets the accessors
                // below refuse instead of returning an empty text.
                QVERIFY(std::holds_alternative<UnreadBlob>(field.value()));
                try {
                    (void)field.asBytes();
                    QFAIL("an unread blob gave a value");
                } catch (const Error &e) {
                    QCOMPARE(e.message(), QStringLiteral("ARTICLE_SEL_COMPTOIR: the content of field '%1' was not read")
                                              .arg(QLatin1String(f.column)));
                }
            } else {
                QCOMPARE(field.asString(), f.content);
            }
        }
        // Leaving blobs unread must not disturb the other fields of the row: the key is still 1,
        // and the price, not given in the insert, reads as 0.
        QCOMPARE(q.fieldByName("CLE_PRODUIT").asInteger(), 1);
        QCOMPARE(q.fieldByName("PRIX_DETAIL").asFloat(), 0.0);
    }

    // Text in any character set the converter knows, Arabic ones among them, is read in that set.
    void readsEveryCharacterSet_data()
    {
        QTest::addColumn<QString>("charSet");
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<QString>("text");
        // The bytes differ from set to set for the same text: the first letter of the Arabic word
        // is E5 here and E3 in WIN1256, so a fallback to one fixed code page would fail a row.
        QTest::newRow("ISO8859_6") << "ISO8859_6" << "E5C7C1" << QStringLiteral(u"ماء");
        QTest::newRow("DOS864") << "DOS864" << "B1B2B3" << QStringLiteral(u"١٢٣");
        QTest::newRow("WIN1256") << "WIN1256" << "E3C7C1" << QStringLiteral(u"ماء");
        QTest::newRow("KOI8R") << "KOI8R" << "F0D2C9D7C5D4" << QStringLiteral(u"Привет");
        QTest::newRow("DOS866") << "DOS866" << "8FE0A8A2A5E2" << QStringLiteral(u"Привет");
        QTest::newRow("ISO8859_7") << "ISO8859_7" << "E1E2E3" << QStringLiteral(u"αβγ");
    }

    void readsEveryCharacterSet()
    {
        QFETCH(QString, charSet);
        QFETCH(QString, bytes);
        QFETCH(QString, text);
        // No table is needed: RDB$DATABASE is Firebird's system table with exactly one row.
        TempDatabase db(Engine::Embedded, {});
        UniConnection c(QStringLiteral("UniConnection1"));
        c.setDatabase(db.connectionString());
        // For KOI8R this gives cast(x'F0D2C9D7C5D4' as varchar(20) character set KOI8R): the
        // hexadecimal literal puts the raw bytes into the column without any conversion on the way
        // in.
        const QString sql = QStringLiteral("select cast(x'%1' as varchar(20) character set %2) from RDB$DATABASE").arg(bytes, charSet);
        const ResultData read = c.run([sql](const Attachment &a) { return a.query(sql); });
        QCOMPARE(std::get<QString>(read.rows.front().front()), text);
    }

    void readsNoValueAsZeroOrEmpty()
    {
        TempDatabase db(Engine::Embedded, {posschema::createArticlLots()});
        // Only the key is given, so the fields read below are NULL in a row that exists.
        db.execute(QStringLiteral("insert into ARTICL_LOTS (CLE_PRODUIT) values (1)"));
        UniConnection c(QStringLiteral("UniConnection1"));
        c.setDatabase(db.connectionString());
        Query q(QStringLiteral("ARTICLE_SEL_COMPTOIR"), c, fieldlists::articleSelComptoir);
        q.setSQL(selectLots);
        q.open();
        QCOMPARE(q.fieldByName("PRIX_PROMOTION").asFloat(), 0.0);
        QCOMPARE(q.fieldByName("DESIGNATION").asString(), QString());
        QCOMPARE(q.fieldByName("PROMOTION").asBoolean(), false);
        // The object name is the dataset's name and the column's name joined without a separator.
        QCOMPARE(q.fieldByName("PRIX_DETAIL").objectName(), QStringLiteral("ARTICLE_SEL_COMPTOIRPRIX_DETAIL"));

        // The same query is given a new statement and opened again. No row at all must read like a
        // row of NULLs, and the query still counts as active, so an empty result is not mistaken
        // for a closed one.
        q.setSQL(selectLots + QStringLiteral(" where 1 = 0"));
        q.open();
        QVERIFY(q.isActive());
        QCOMPARE(q.fieldByName("PRIX_DETAIL").asFloat(), 0.0);
        QCOMPARE(q.fieldByName("DESIGNATION").asString(), QString());
    }

    void readsTruth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("truth");
        // "tx" is here on purpose: it is no word for true, so the start of the text counts and not
        // the whole of it.
        for (const char *t : {"True", "TRUE", "true", "T", "t", "Y", "y", "yes", "Yes", "tx"})
            QTest::newRow(t) << QString::fromLatin1(t) << true;
        // "1" and "oui" are false although they may look like a yes, and " T" is false because a
        // leading blank is not skipped.
        for (const char *t : {"False", "F", "N", "no", "0", "1", "", " T", "oui"})
            QTest::newRow(*t ? t : "empty") << QString::fromLatin1(t) << false;
    }

    void readsTruth()
    {
        QFETCH(QString, text);
        QFETCH(bool, truth);
        QCOMPARE(readsAsTrue(text), truth);
    }

    void bindsTheCompanyAndHeaderTables()
    {
        // ENTET is wrong in two ways, a missing TELE and a BIGINT for LOGE; the message expected
        // below names just the missing TELE.
        TempDatabase db(Engine::Embedded, {posschema::createEntreprise(),
                                           posschema::createTable(QStringLiteral("ENTET"), fieldlists::entet,
                                                                  {{"TELE", ""}, {"LOGE", "BIGINT"}})});
        UniConnection c(QStringLiteral("UniConnection2"));
        c.setDatabase(db.connectionString());
        Query company(QStringLiteral("Entreprise"), c, fieldlists::entreprise);
        company.setSQL(fieldlists::EntrepriseStatement);
        company.open();
        Table entet(QStringLiteral("ENTET"), QStringLiteral("ENTET"), c, fieldlists::entet);
        try {
            entet.open();
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QStringLiteral("ENTET: Field 'TELE' not found"));
        }
        // A failed open must leave the table closed, so that nothing reads or edits fields that
        // were never bound.
        QVERIFY(!entet.isActive());
    }
};

// No window is shown here, so the variant with QCoreApplication is enough and the tests run
// without a display.
QUELVANE_TEST_GUILESS_MAIN(TestBinding)
#include "tst_binding.moc"
