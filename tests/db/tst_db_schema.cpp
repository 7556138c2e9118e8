/*
 * Tests the schema upkeep against throwaway databases: a first start in an empty folder, a repeat
 * start that writes nothing, column defaults on bare inserts, rebuilding of tables left with
 * missing or extra fields or indexes, refilling of the built-in dictionaries, and creating and
 * dropping per-ring tables. Each test builds its own TempDatabase. It then runs startUp() or a
 * SchemaUpkeep check and reads the outcome back through the fixture's scalar, column, columnsOf
 * and tables helpers. SchemaUpkeep sums up its work in an UpkeepReport (created, restructured,
 * refilled, described, dropped), and the tests compare those lists as well as the tables
 * themselves. Damaged tables are derived from Schema::structureFor, so the expected structure and
 * the legacy one come from one definition.
 */
#include "DbFixture.h"
#include "db/Dictionaries.h"
#include "db/Schema.h"

#include <QtTest>

using namespace rc::db;

namespace {

// Returns the names lower-cased and sorted, so table and index lists compare regardless of letter
// case and of the order SQLite returns them in; the list is taken by value, so the caller's copy
// is untouched.
QStringList lower(QStringList names)
{
    for (QString& n : names)
        n = n.toLower();
    names.sort();
    return names;
}

// Creates a table of the given family the way an older program might have left it: without
// some fields, with extra ones, with or without its indexes, holding a few rows.
void createLegacyTable(const TempDatabase& t, const QString& table, const QStringList& dropFields,
                       const QStringList& extraFields, bool withIndexes)
{
    // Works on a copy of the reference structure; the dereference requires structureFor to know
    // the table name, including per-ring names such as LinkSetup3.
    TableStructure s = *Schema::structureFor(table);
    // Fields are dropped by exact name match.
    s.fields.removeIf([&](const FieldDef& f) { return dropFields.contains(f.name); });
    for (const QString& extra : extraFields)
        s.fields << FieldDef{extra, FieldType::Int32, 0, 7, {}};
    // The table is created under the requested name, so a per-ring name gets its family's
    // structure.
    t.exec(Schema::createTableSql(s, table));
    if (withIndexes) {
        // Indexes that cover a dropped field are removed before creation, since SQLite refuses to
        // index a column the table lacks.
        s.indexes.removeIf([&](const IndexDef& i) {
            return std::any_of(i.fields.cbegin(), i.fields.cend(),
                               [&](const QString& f) { return dropFields.contains(f); });
        });
        for (const QString& sql : Schema::createIndexSql(s, table))
            t.exec(sql);
    }
}

} // namespace

// A QtTest class; each slot ending in _data feeds rows to the slot of the same name without the
// suffix.
class SchemaTest : public QObject
{
    Q_OBJECT
private slots:
    void firstStartInEmptyFolder();
    void secondStartChangesNothing();
    void bareInsertDefaults_data();
    void bareInsertDefaults();
    void restructure_data();
    void restructure();
    void missingIndexesAddedInPlace();
    void differentTypeOrSizeIsKept();
    void restructureKeepsKeysNeverReused();
    void failedRestructureLeavesOldTable();
    void dictionaryRefill_data();
    void dictionaryRefill();
    void dictionaryContents();
    void v35Lists();
    void ringTablesCreatedAndStaleDropped();
    void quoteInValue();
};

void SchemaTest::firstStartInEmptyFolder()
{
    TempDatabase t;
    const UpkeepReport report = t.startUp();
    // Only the fixed tables count as created; the field description table is added to the expected
    // list separately below.
    QCOMPARE(report.created, Schema::fixedTables());
    QVERIFY(report.restructured.isEmpty() && report.refilled.isEmpty() && report.dropped.isEmpty());

    QStringList expected = Schema::fixedTables();
    expected << Schema::fieldsTable;
    // No per-ring LinkSetup tables exist yet because NameRing has no rows.
    QCOMPARE(lower(t.tables()), lower(expected)); // no LinkSetup<K>: there is no ring

    QCOMPARE(t.scalar("select count(*) from categname").toInt(), 15);
    QCOMPARE(t.scalar("select count(*) from optionsname").toInt(), 108);
    QCOMPARE(t.scalar("select count(*) from plate").toInt(), 4);
    QCOMPARE(t.scalar("select count(*) from v35cmdname").toInt(), 83);
    // Option codes jump from 90 to 100, so the range 91..99 holds no rows (see the category 5 list
    // in dictionaryContents).
    QCOMPARE(t.scalar("select count(*) from optionsname where kod between 91 and 99").toInt(), 0);

    // Every field of every table is described, in order, with its documented type.
    for (const QString& table : Schema::fixedTables()) {
        const TableStructure* s = Schema::structureFor(table);
        // SchemaFields must list each field in Position order, matching fieldNames() exactly, and
        // the live table must have the same number of columns.
        QCOMPARE(t.column("select FieldName from SchemaFields where TableName=? order by Position", {table}),
                 s->fieldNames());
        QCOMPARE(t.columnsOf(table).size(), s->fields.size());
    }
    // The stored description is compared exactly, leading space included.
    QCOMPARE(
        t.scalar("select Description from SchemaFields where TableName='LinkSetupstr' and FieldName='J2ID'")
            .toString(),
        QString::fromUtf8(" идентификатор"));
    // Type and default are joined with '/' so one query checks both.
    QCOMPARE(t.scalar("select FieldType || '/' || DefaultValue from SchemaFields "
                      "where TableName='NameRing' and FieldName='ethw'")
                 .toString(),
             QString::fromUtf8("ShortString(5)/Авто"));
    QCOMPARE(t.column("select name from pragma_index_list('Devices')"), QStringList{"Devices_idxid"});
    QCOMPARE(lower(t.column("select name from pragma_index_list('LinkSetupstr')")),
             lower({"LinkSetupstr_idxPort", "LinkSetupstr_idxkodDevice"}));
}

void SchemaTest::secondStartChangesNothing()
{
    TempDatabase t;
    t.startUp();
    // Rings, their per-ring tables and a journal row give the upkeep existing data to look at, not
    // just empty tables.
    t.exec("insert into NameRing (Name) values ('A')");
    t.exec("insert into NameRing (Name) values ('B')");
    SchemaUpkeep(t.db()).createRingTables(1);
    SchemaUpkeep(t.db()).createRingTables(2);
    t.exec("insert into Statistics (command) values (1)");

    // PRAGMA data_version on one connection changes when another connection commits anything.
    const QString version = QStringLiteral("PRAGMA data_version");
    // Read on the first connection before the second one runs; any commit by the second connection
    // would change this value.
    const QVariant before = t.scalar(version);
    {
        // The block scope closes the second connection before data_version is read again.
        Connection second(t.dir.path(), QStringLiteral("second"));
        SchemaUpkeep upkeep(second.database());
        upkeep.checkAll();
        // On failure the message lists the tables the upkeep rebuilt.
        QVERIFY2(upkeep.report().changedNothing(), qPrintable(upkeep.report().restructured.join(',')));
    }
    QCOMPARE(t.scalar(version), before);
}

void SchemaTest::bareInsertDefaults_data()
{
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QVariantMap>("expected");

    // An invalid QVariant() means the column must hold NULL; other values are compared as strings,
    // so 626 matches "626".
    QTest::newRow("NameRing") << "insert into NameRing (Name) values ('R')"
                              << "NameRing"
                              << QVariantMap{{"IP", "192.168.154.0"},
                                             {"localSerialnumber", "000000"},
                                             {"fmLoopsWidth", 626},
                                             {"fmLoopsHeight", 394},
                                             {"fmLoopsTop", 0},
                                             {"MatrixUsers", -1},
                                             {"Monitoring", 0},
                                             {"visible", 1},
                                             {"ring", 1},
                                             {"status_net", 1},
                                             {"cceoff", 1},
                                             {"ethw", QString::fromUtf8("Авто")},
                                             {"cce12", QString::fromUtf8("Авто")},
                                             {"ethd", QVariant()},
                                             {"filestr", QVariant()}};
    QTest::newRow("Devices")
        << "insert into Devices (loop, device, diagramtop, diagramleft) values (1, 1, 10, 20)"
        << "Devices"
        << QVariantMap{{"WEST", 1},
                       {"EAST", 1},
                       {"J0IDW", "1"},
                       {"J0STE", "1"},
                       {"J1IDE", "1"},
                       {"VC3STE", "1"},
                       {"linkpoint0", -1},
                       {"linkpoint1", -1},
                       {"J0MONW", 0},
                       {"OERRMONW", 0},
                       {"V3ERMONE", 0},
                       {"SYNCMON", 0},
                       {"visible", 1},
                       {"status_device", 1},
                       {"plate3", 0},
                       {"s16", 0},
                       {"DiagramD0", 0},
                       {"J0CLW", QVariant()},
                       {"SerialNumber", QVariant()}};
    QTest::newRow("Users") << "insert into Users (Name) values ('u')"
                           << "Users"
                           << QVariantMap{{"Rights", QString(100, '0')}, {"Act", 1}, {"Psw", QVariant()}};
    QTest::newRow("LinkSetupstr") << "insert into LinkSetupstr (KodDevice) values (5)"
                                  << "LinkSetupstr"
                                  << QVariantMap{{"PRMD", QString::fromUtf8("статический")},
                                                 {"portmode", "DTE"},
                                                 {"NThread", 1},
                                                 {"SSEL", 1},
                                                 {"brmatrix", "OFF"},
                                                 {"NPotok", QVariant()}};
}

void SchemaTest::bareInsertDefaults()
{
    QFETCH(QString, insert);
    QFETCH(QString, table);
    QFETCH(QVariantMap, expected);
    TempDatabase t;
    t.startUp();
    t.exec(insert);
    // Exactly one row was inserted, so the first row fetched is that row.
    QSqlQuery row = execOrThrow(t.db(), QStringLiteral("select * from %1").arg(table));
    QVERIFY(row.next());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant actual = row.value(it.key());
        if (!it.value().isValid())
            QVERIFY2(actual.isNull(), qPrintable(it.key()));
        else
            QVERIFY2(actual.toString() == it.value().toString(),
                     qPrintable(it.key() + ": " + actual.toString() + " != " + it.value().toString()));
    }
    // Releases the read before the update below runs on the same connection.
    row.finish();
    // Booleans answer "=true" / "=false" as other code writes them.
    const QString flag = table == "Users" ? "act" : table == "LinkSetupstr" ? "adjust" : "visible";
    // SQLite reads the keywords true and false as 1 and 0, so the stored default must be stored as
    // 1 to match once.
    QCOMPARE(t.scalar(QStringLiteral("select count(*) from %1 where %2=true").arg(table, flag)).toInt(), 1);
    QCOMPARE(t.scalar(QStringLiteral("select count(*) from %1 where %2=false").arg(table, flag)).toInt(), 0);
    // Binding a C++ false must store a value that the literal false matches, the same as the SQL
    // default does.
    t.exec(QStringLiteral("update %1 set %2=?").arg(table, flag), {false}); // a bound C++ bool
    QCOMPARE(t.scalar(QStringLiteral("select count(*) from %1 where %2=false").arg(table, flag)).toInt(), 1);
}

void SchemaTest::restructure_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("dropFields");
    QTest::addColumn<QStringList>("extraFields");
    QTest::addColumn<bool>("withIndexes");
    // restructured is the expected outcome: whether checkTable reports the table as rebuilt.
    QTest::addColumn<bool>("restructured");

    QTest::newRow("missing field") << "Devices" << QStringList{"status_device"} << QStringList{} << true
                                   << true;
    QTest::newRow("missing fields, per-ring table")
        << "LinkSetup3" << QStringList{"brmatrix", "PRMD"} << QStringList{} << true << true;
    QTest::newRow("extra field") << "NameRing" << QStringList{} << QStringList{"obsolete"} << false << true;
    QTest::newRow("missing and extra") << "Users" << QStringList{"Act"} << QStringList{"Old"} << true << true;
    // A table with no indexes at all is left alone, while the next row, with one of its two
    // indexes missing, is rebuilt.
    QTest::newRow("no index at all is kept") << "Devices" << QStringList{} << QStringList{} << false << false;
    QTest::newRow("one of two indexes missing")
        << "LinkSetupstr" << QStringList{} << QStringList{} << true << true; // see below: one index dropped
    QTest::newRow("up to date") << "Statistics" << QStringList{} << QStringList{} << true << false;
}

void SchemaTest::missingIndexesAddedInPlace()
{
    // A journal of an earlier version has only its date index: the indexes of the filter are added without
    // copying the table (its root page stays), and its rows and key sequence stay.
    TempDatabase t;
    TableStructure s = *Schema::structureFor(QStringLiteral("Statistics"));
    // Keeps only the first declared index, the date index the leading comment names.
    s.indexes = {s.indexes.first()};
    t.exec(Schema::createTableSql(s, QStringLiteral("Statistics")));
    for (const QString& sql : Schema::createIndexSql(s, QStringLiteral("Statistics")))
        t.exec(sql);
    // Rows get keys 1, 2 and 3; deleting key 3 leaves the key sequence ahead of the largest
    // remaining key.
    for (int i = 0; i < 3; ++i)
        t.exec("insert into Statistics (command, event) values (1, ?)", {QString::number(i)});
    t.exec("delete from Statistics where kod=3");
    const QString rootPage =
        QStringLiteral("select rootpage from sqlite_master where type='table' and name='Statistics'");
    // An unchanged root page shows the table was not copied, only given new indexes.
    const QVariant before = t.scalar(rootPage);

    SchemaUpkeep upkeep(t.db());
    upkeep.checkTable(QStringLiteral("Statistics"));
    // Adding indexes alone still counts as restructuring in the report.
    QCOMPARE(upkeep.report().restructured, QStringList{"Statistics"});
    QCOMPARE(t.scalar(rootPage), before);
    QCOMPARE(t.column("select name from pragma_index_list('Statistics') order by name"),
             (QStringList{"Statistics_indcommand", "Statistics_inddate", "Statistics_indkoddevice",
                          "Statistics_indkodloop", "Statistics_indpolz"}));
    QCOMPARE(t.column("select event from Statistics order by kod"), (QStringList{"0", "1"}));
    t.exec("insert into Statistics (command) values (1)");
    // The next key is 4, not 3, so the key sequence survived the index work.
    QCOMPARE(t.scalar("select max(kod) from Statistics").toInt(), 4);

    SchemaUpkeep again(t.db());
    again.checkTable(QStringLiteral("Statistics"));
    QVERIFY(again.report().changedNothing());
}

void SchemaTest::restructure()
{
    QFETCH(QString, table);
    QFETCH(QStringList, dropFields);
    QFETCH(QStringList, extraFields);
    QFETCH(bool, withIndexes);
    QFETCH(bool, restructured);

    TempDatabase t;
    createLegacyTable(t, table, dropFields, extraFields, withIndexes);
    // This data row drops one of the two indexes after creation to test a partly indexed table.
    if (QByteArray(QTest::currentDataTag()) == "one of two indexes missing")
        t.exec("drop index LinkSetupstr_idxPort");
    const TableStructure* s = Schema::structureFor(table);
    // The first field is the key; the second exists in every data row, since none of them drops
    // it.
    const QString key = s->fields.first().name;
    const QString name = s->fields.at(1).name; // a text or integer field present in every case
    for (int i = 1; i <= 3; ++i)
        t.exec(QStringLiteral("insert into %1 (%2, %3) values (?, ?)").arg(table, key, name), {i * 10, i});

    SchemaUpkeep upkeep(t.db());
    upkeep.checkTable(table);
    QCOMPARE(upkeep.report().restructured, restructured ? QStringList{table} : QStringList{});

    if (restructured) {
        // After a rebuild the columns follow the structure's order and the index count matches
        // what createIndexSql would create.
        QCOMPARE(t.column(QStringLiteral("select name from pragma_table_info(?)"), {table}), s->fieldNames());
        QCOMPARE(t.column(QStringLiteral("select name from pragma_index_list(?)"), {table}).size(),
                 Schema::createIndexSql(*s, table).size());
    }
    // Rows are kept with their keys and values; new fields hold their defaults.
    QCOMPARE(t.column(QStringLiteral("select %1 || ':' || %2 from %3 order by 1").arg(key, name, table)),
             (QStringList{"10:1", "20:2", "30:3"}));
    // Each dropped field comes back with its default in all 3 rows; Booleans are compared as 0 or
    // 1, and "is ?" also matches a NULL default.
    for (const QString& field : dropFields) {
        const FieldDef* f = s->field(field);
        QCOMPARE(t.scalar(QStringLiteral("select count(*) from %1 where %2 is ?").arg(table, field),
                          {f->type == FieldType::Boolean ? QVariant(f->defaultValue.toBool() ? 1 : 0)
                                                         : f->defaultValue})
                     .toInt(),
                 3);
    }

    // A second check changes nothing.
    SchemaUpkeep again(t.db());
    again.checkTable(table);
    QVERIFY(again.report().restructured.isEmpty());
}

void SchemaTest::differentTypeOrSizeIsKept()
{
    TempDatabase t;
    // Columns that match by name but differ in declared type or size (varchar(3), a default of 5)
    // do not trigger a rebuild.
    t.exec("create table Briges (kod integer primary key, DeviceFrom varchar(3), DeviceTo text, "
           "ChanelCount integer default 5, kodNameRing integer)");
    const QStringList before = t.columnsOf("Briges");
    SchemaUpkeep upkeep(t.db());
    upkeep.checkTable("Briges");
    QVERIFY(upkeep.report().restructured.isEmpty());
    QCOMPARE(t.columnsOf("Briges"), before);
    // The only change reported is the SchemaFields description rows added for the table.
    QCOMPARE(upkeep.report().described, QStringList{"Briges"}); // only our own description rows were added
}

void SchemaTest::restructureKeepsKeysNeverReused()
{
    TempDatabase t;
    // Missing ChanelCount forces a rebuild of Briges.
    createLegacyTable(t, "Briges", {"ChanelCount"}, {}, false);
    t.exec("insert into Briges (DeviceFrom) values (1)");
    t.exec("insert into Briges (DeviceFrom) values (2)");
    // Key 2 is deleted, so a sequence that reused keys would hand out 2 again; after the rebuild
    // the next row must get 3.
    t.exec("delete from Briges where kod=2"); // the highest key given so far is 2
    SchemaUpkeep(t.db()).checkTable("Briges");
    t.exec("insert into Briges (DeviceFrom) values (3)");
    QCOMPARE(t.column("select kod from Briges order by kod"), (QStringList{"1", "3"}));
}

void SchemaTest::failedRestructureLeavesOldTable()
{
    // An old table whose key column holds a duplicate cannot be copied into the new structure;
    // the rebuild must roll back as a whole.
    TempDatabase t;
    // Plate here has a non-unique kod, and the insert below gives two rows kod 1.
    t.exec("create table Plate (kod integer, Name varchar(150), port integer)");
    t.exec("insert into Plate (kod, Name, port) values (1, 'a', 1), (1, 'b', 2)");
    // The rebuild throws DbError; the checks below show the old columns, both rows and no leftover
    // table named like rebuild.
    QVERIFY_THROWS_EXCEPTION(DbError, SchemaUpkeep(t.db()).checkTable("Plate"));
    QCOMPARE(t.column("select name from pragma_table_info('Plate')"), (QStringList{"kod", "Name", "port"}));
    QCOMPARE(t.scalar("select count(*) from Plate").toInt(), 2);
    QCOMPARE(t.scalar("select count(*) from sqlite_master where name like '%rebuild%'").toInt(), 0);
}

void SchemaTest::dictionaryRefill_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("refilled");

    // Reordered rows are not a change: a refill happens only when the content differs.
    QTest::newRow("categories in another order")
        << "CategName"
        << "create temp table c as select * from CategName; delete from CategName;"
           "insert into CategName select * from c order by kod desc; drop table c"
        << false;
    QTest::newRow("one category missing") << "CategName"
                                          << "delete from CategName where kod=7" << true;
    QTest::newRow("one category too many") << "CategName"
                                           << "insert into CategName values (99, 'x', 0)" << true;
    QTest::newRow("category renamed") << "CategName"
                                      << "update CategName set Name='x' where kod=3" << true;
    // A lookalike letter from another alphabet differs in bytes, so the row counts as changed.
    QTest::newRow("tract with a Latin C") << "OptionsName"
                                          << "update OptionsName set Name='C1.1' where kod=3" << true;
    QTest::newRow("plate with a Latin E")
        << "Plate"
        << "update Plate set Name=replace(Name, 'Е1', 'E1') where kod=1" << true;
    // A changed port with the same names is not refilled, per the expected result.
    QTest::newRow("plate values changed, names same") << "Plate"
                                                      << "update Plate set port=22 where kod=1" << false;
    QTest::newRow("V.35 list emptied") << "V35CmdName"
                                       << "delete from V35CmdName" << true;
    QTest::newRow("V.35 shown text changed") << "V35CmdName"
                                             << "update V35CmdName set NameCmd='x' where cmd='CR40'" << true;
}

void SchemaTest::dictionaryRefill()
{
    QFETCH(QString, table);
    QFETCH(QString, change);
    QFETCH(bool, refilled);
    TempDatabase t;
    t.startUp();
    // Each ';'-separated piece runs as its own statement.
    for (const QString& sql : change.split(';'))
        t.exec(sql);
    // A snapshot of the first column, used to prove an untouched table stays unchanged.
    const QStringList before = t.column(QStringLiteral("select * from %1").arg(table));

    SchemaUpkeep upkeep(t.db());
    upkeep.checkAll();
    QCOMPARE(upkeep.report().refilled, refilled ? QStringList{table} : QStringList{});
    QVERIFY(upkeep.report().restructured.isEmpty());
    // After a refill a second check must find nothing to do; otherwise the table must be exactly
    // as left.
    if (refilled) {
        SchemaUpkeep again(t.db());
        again.checkAll();
        QVERIFY(again.report().changedNothing());
    } else {
        QCOMPARE(t.column(QStringLiteral("select * from %1").arg(table)), before);
    }
}

void SchemaTest::dictionaryContents()
{
    TempDatabase t;
    t.startUp();
    // The viewer's category query.
    QSqlQuery q = execOrThrow(t.db(), "select name,kod,kodoptions from categname order by kod");
    int n = 0;
    while (q.next()) {
        const Category& c = Dictionaries::categories().at(n++);
        QCOMPARE(q.value(0).toString(), c.name);
        QCOMPARE(q.value(1).toInt(), c.kod);
        QCOMPARE(q.value(2).toInt(), c.kodOptions);
    }
    QCOMPARE(n, 15);
    q.finish();

    // The exact bytes of names that mix alphabets.
    QCOMPARE(t.scalar("select Name from OptionsName where kod=3").toString().toUtf8(), QByteArray("\xD0\xA1"
                                                                                                  "1.1"));
    QCOMPARE(t.scalar("select Name from OptionsName where kod=65").toString(), QString::fromUtf8("С3.21"));
    QVERIFY(t.scalar("select Name from Plate where kod=1")
                .toString()
                .toUtf8()
                .contains("\xD0\x95"
                          "1("));
    // Plate row 11 has an empty name, port 0 and Type -1, giving "|0|-1".
    QCOMPARE(t.scalar("select Name || '|' || port || '|' || Type from Plate where kod=11").toString(),
             QStringLiteral("|0|-1"));
    QCOMPARE(t.scalar("select port from Plate where kod=1").toInt(), 21);
    // Category 5 holds 18 options: 87..90 and then 100..113.
    QCOMPARE(t.column("select kod from OptionsName where kodCateg=5 order by kod").join(','),
             QStringLiteral("87,88,89,90,100,101,102,103,104,105,106,107,108,109,110,111,112,113"));
    QCOMPARE(t.scalar("select Name from OptionsName where kod=100").toString(), QStringLiteral("ETH1.5"));
    QCOMPARE(t.scalar("select Name from OptionsName where kod=80").toString(),
             QString::fromUtf8("Сброс ошибок"));
    // The mapping helpers must agree with the codes stored in OptionsName.
    QCOMPARE(Dictionaries::tractOption(2, 14), 37);
    QCOMPARE(Dictionaries::ethernetOption(3, 6), 113);
}

void SchemaTest::v35Lists()
{
    TempDatabase t;
    t.startUp();
    const V35Lists lists = V35Lists::load(t.db());
    const V35Lists builtIn = V35Lists::builtIn();
    // Expected list sizes per group, indexed by g - 1 because group numbers start at 1.
    const int sizes[] = {2, 2, 7, 18, 35, 4, 3, 5, 3, 4};
    for (int g = 1; g <= V35Lists::groupCount; ++g) {
        const auto group = static_cast<V35Group>(g);
        QCOMPARE(lists.list(group).size(), sizes[g - 1]);
        for (qsizetype i = 0; i < lists.list(group).size(); ++i) {
            // The loaded lists must equal the built-in ones in both cmd and name, entry by entry
            // and in order.
            QCOMPARE(lists.list(group).at(i).cmd, builtIn.list(group).at(i).cmd);
            QCOMPARE(lists.list(group).at(i).name, builtIn.list(group).at(i).name);
        }
    }
    QCOMPARE(lists.list(V35Group::BrSync).first().cmd, QStringLiteral("OFF"));
    // nameOf maps a cmd to its shown name; cmdOf below maps a shown name back to its cmd.
    QCOMPARE(lists.nameOf(V35Group::BrSync, "32"), QStringLiteral("2048"));
    QCOMPARE(lists.nameOf(V35Group::BrSync, "34"), QStringLiteral("8192"));
    QCOMPARE(lists.nameOf(V35Group::BrASync, "17"), QStringLiteral("921600"));
    QCOMPARE(lists.cmdOf(V35Group::FC, QString::fromUtf8("программное(XON/XOR)")), QStringLiteral("SC"));
    QCOMPARE(lists.list(V35Group::Intf).last().cmd, QStringLiteral("RS232/V28"));
}

void SchemaTest::ringTablesCreatedAndStaleDropped()
{
    TempDatabase t;
    t.startUp();
    t.exec("insert into NameRing (Name) values ('live 1')");
    t.exec("insert into NameRing (Name) values ('deleted 2')");
    t.exec("insert into NameRing (Name) values ('live 3')");
    // Ring 2 also gets its tables here, so they exist when the ring is hidden below.
    for (int ring = 1; ring <= 3; ++ring)
        SchemaUpkeep(t.db()).createRingTables(ring);
    // Both the LinkSetup and TempLinkSetup copies must match LinkSetupstr's columns and have two
    // indexes each.
    for (const QString table : {"LinkSetup1", "TempLinkSetup1", "LinkSetup3", "TempLinkSetup3"}) {
        QCOMPARE(t.columnsOf(table), t.columnsOf("LinkSetupstr"));
        QCOMPARE(t.column("select name from pragma_index_list(?) order by name", {table}).size(), 2);
    }
    t.exec("insert into LinkSetup1 (KodDevice) values (1)");
    // A hidden ring counts as deleted, so its tables become stale.
    t.exec("update NameRing set visible=false where kod=2");
    t.exec(
        Schema::createTableSql(Schema::structure(Family::LinkSetup), "LinkSetup77")); // left by a purged ring

    // The start-up checks the live rings' tables only and drops nothing.
    QVERIFY(t.startUp().changedNothing());

    SchemaUpkeep upkeep(t.db());
    // dropStaleRingTables returns what it dropped: the hidden ring's pair and the orphan table,
    // which has no NameRing row.
    QCOMPARE(lower(upkeep.dropStaleRingTables()), lower({"LinkSetup2", "TempLinkSetup2", "LinkSetup77"}));
    QCOMPARE(lower(t.column("select name from sqlite_master where type='table' and name like '%linksetup%'")),
             lower({"LinkSetupstr", "LinkSetup1", "TempLinkSetup1", "LinkSetup3", "TempLinkSetup3"}));
    // Live rings' tables keep their rows.
    QCOMPARE(t.scalar("select count(*) from LinkSetup1").toInt(), 1);
    // Description rows of dropped tables are removed with them.
    QCOMPARE(t.scalar("select count(*) from SchemaFields where TableName in ('LinkSetup2', 'LinkSetup77')")
                 .toInt(),
             0);
    // A second call finds nothing left to drop.
    QVERIFY(SchemaUpkeep(t.db()).dropStaleRingTables().isEmpty());

    // A live ring whose tables are missing gets them at the next start.
    t.exec("drop table TempLinkSetup3");
    // Only the missing table is reported as created; its LinkSetup3 partner already exists.
    QCOMPARE(t.startUp().created, QStringList{"TempLinkSetup3"});
}

void SchemaTest::quoteInValue()
{
    TempDatabase t;
    t.startUp();
    // A quote, semicolon, comment marker and double quote are bound as a value, so they are stored
    // verbatim and run as nothing.
    const QString name = QStringLiteral("Кольцо 'Север'; drop table Devices; --\"");
    t.exec("insert into NameRing (Name) values (?)", {name});
    QCOMPARE(t.scalar("select Name from NameRing where Name=?", {name}).toString(), name);
    QVERIFY(t.tables().contains("Devices"));
}

QTEST_GUILESS_MAIN(SchemaTest)
#include "tst_db_schema.moc"
