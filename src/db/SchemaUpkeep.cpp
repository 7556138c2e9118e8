/*
 * Brings an SQLite database into line with the structures in Schema: it creates missing tables,
 * rebuilds a table whose column names differ, adds missing indexes, rewrites a table's rows in the
 * fields table when they differ, and refills dictionary tables whose names differ from
 * Dictionaries. checkAll checks the fixed tables, then both per-ring tables of each visible ring
 * listed in NameRing; checkTable chooses the step for one table. The writing steps other than
 * addMissingIndexes wrap their work in UpkeepTransaction, which opens a transaction only when
 * m_callerTransaction is false. Each change adds the table name to one list of m_report, and
 * dropStaleRingTables removes per-ring tables whose ring is not visible.
 */
#include "db/SchemaUpkeep.h"

#include "db/Dictionaries.h"
#include "db/SqlUtil.h"

#include <QSet>
#include <optional>

namespace rc::db {

namespace {

QString q(QStringView name)
{
    return Schema::quoteIdentifier(name);
}

QString lower(const QString& s)
{
    return s.toLower();
}

struct ExistingColumn
{
    QString name;
    int pk = 0;
};

QList<ExistingColumn> columnsOf(const QSqlDatabase& db, const QString& table)
{
    QList<ExistingColumn> columns;
    QSqlQuery query = execOrThrow(db, QStringLiteral("select name, pk from pragma_table_info(?)"), {table});
    while (query.next())
        columns << ExistingColumn{query.value(0).toString(), query.value(1).toInt()};
    return columns;
}

// Texts "name field1;field2" (lower case) of the table's own indexes. The table's key counts as
// the index that the structure marks as primary key when it covers the same fields.
QSet<QString> indexTextsOf(const QSqlDatabase& db, const QString& table, const QList<ExistingColumn>& columns,
                           const TableStructure& structure)
{
    QSet<QString> texts;
    QStringList indexNames;
    {
        QSqlQuery list =
            execOrThrow(db, QStringLiteral("select name, origin from pragma_index_list(?)"), {table});
        while (list.next()) {
            // Origin "c" keeps only indexes made by CREATE INDEX and leaves out the automatic
            // indexes behind UNIQUE and PRIMARY KEY constraints.
            if (list.value(1).toString() == QLatin1String("c"))
                indexNames << list.value(0).toString();
        }
    }
    const QString prefix = table + QLatin1Char('_');
    for (const QString& indexName : std::as_const(indexNames)) {
        QStringList fields;
        QSqlQuery info = execOrThrow(
            db, QStringLiteral("select name from pragma_index_info(?) order by seqno"), {indexName});
        while (info.next())
            fields << info.value(0).toString();
        // The "<table>_" prefix added by Schema::sqlIndexName is removed, so an index
        // "Devices_ByName" on fields kod and Name on table Devices gives the text "byname
        // kod;name", comparable with the structure's own names.
        const QString logical =
            indexName.startsWith(prefix, Qt::CaseInsensitive) ? indexName.mid(prefix.size()) : indexName;
        texts << lower(logical + QLatin1Char(' ') + fields.join(QLatin1Char(';')));
    }

    QList<ExistingColumn> keyColumns;
    for (const ExistingColumn& c : columns) {
        if (c.pk > 0)
            keyColumns << c;
    }
    // Key columns are ordered by their position in the key, so a composite key joins its fields in
    // key order rather than in column order.
    std::sort(keyColumns.begin(), keyColumns.end(), [](const auto& a, const auto& b) { return a.pk < b.pk; });
    QStringList keyFields;
    for (const ExistingColumn& c : keyColumns)
        keyFields << c.name;
    // The key's text is added only for a primary-key index whose fields match the actual key, so a
    // table whose only index is its key still yields a non-empty set.
    for (const IndexDef& index : structure.indexes) {
        if (index.primaryKey && !keyFields.isEmpty() &&
            lower(index.fields.join(QLatin1Char(';'))) == lower(keyFields.join(QLatin1Char(';'))))
            texts << lower(index.name + QLatin1Char(' ') + index.fields.join(QLatin1Char(';')));
    }
    return texts;
}

void createIndexes(const QSqlDatabase& db, const TableStructure& structure, const QString& table)
{
    for (const QString& sql : Schema::createIndexSql(structure, table))
        execOrThrow(db, sql);
}

// A write transaction of one upkeep step, or nothing when the caller already holds one.
class UpkeepTransaction
{
public:
    // With callerHoldsOne true, m_tx stays empty and commit does nothing, leaving the commit to
    // the caller.
    UpkeepTransaction(const QSqlDatabase& db, bool callerHoldsOne)
    {
        if (!callerHoldsOne)
            m_tx.emplace(db);
    }
    void commit()
    {
        if (m_tx)
            m_tx->commit();
    }

private:
    std::optional<WriteTransaction> m_tx;
};

bool hasAutoInc(const TableStructure& structure)
{
    return std::any_of(structure.fields.cbegin(), structure.fields.cend(),
                       [](const FieldDef& f) { return f.type == FieldType::AutoInc; });
}

} // namespace

// True only when no step created, rebuilt, refilled, described or dropped any table.
bool UpkeepReport::changedNothing() const
{
    return created.isEmpty() && restructured.isEmpty() && refilled.isEmpty() && described.isEmpty() &&
           dropped.isEmpty();
}

SchemaUpkeep::SchemaUpkeep(QSqlDatabase db)
    : m_db(std::move(db))
{}

// The match ignores case, and the result is the name as stored in sqlite_master, which may be
// spelled differently from table; it is empty when no such table exists.
QString SchemaUpkeep::existingName(const QString& table) const
{
    QSqlQuery query = execOrThrow(
        m_db, QStringLiteral("select name from sqlite_master where type='table' and name=? collate nocase"),
        {table});
    return query.next() ? query.value(0).toString() : QString();
}

void SchemaUpkeep::ensureFieldsTable()
{
    // The check runs at most once per SchemaUpkeep object.
    if (m_fieldsTableChecked)
        return;
    if (existingName(Schema::fieldsTable).isEmpty()) {
        // TableName uses NOCASE, so lookups by a differently spelled table name still find its
        // rows; the key (TableName, Position) allows one row per field position.
        execOrThrow(m_db, QStringLiteral("CREATE TABLE %1 (TableName TEXT COLLATE NOCASE NOT NULL, "
                                         "Position INTEGER NOT NULL, FieldName TEXT NOT NULL, "
                                         "FieldType TEXT NOT NULL, DefaultValue TEXT, "
                                         "Description TEXT NOT NULL DEFAULT '', "
                                         "PRIMARY KEY (TableName, Position)) WITHOUT ROWID")
                              .arg(q(Schema::fieldsTable)));
    }
    m_fieldsTableChecked = true;
}

void SchemaUpkeep::checkAll()
{
    for (const QString& table : Schema::fixedTables())
        checkTable(table);
    // Ring codes are collected first and the query is closed before any table is checked, so no
    // read stays open while tables are written; codes of 0 or below are skipped because
    // createRingTables rejects them.
    QList<int> rings;
    {
        QSqlQuery query =
            execOrThrow(m_db, QStringLiteral("select kod from NameRing where visible=true order by rowid"));
        while (query.next()) {
            const int ring = query.value(0).toInt();
            if (ring > 0)
                rings << ring;
        }
    }
    for (int ring : std::as_const(rings))
        createRingTables(ring);
}

void SchemaUpkeep::createRingTables(int ring)
{
    // A ring code of 0 or below has no per-ring tables, so it throws instead of creating tables
    // named with it.
    if (ring <= 0)
        throw DbError(QStringLiteral("no per-ring tables for ring code %1").arg(ring));
    checkTable(Schema::linkSetupTable(ring));
    checkTable(Schema::tempLinkSetupTable(ring));
}

void SchemaUpkeep::checkTable(const QString& table)
{
    const TableStructure* structure = Schema::structureFor(table);
    // Names without a structure, such as unrelated tables, are left alone.
    if (!structure)
        return;
    ensureFieldsTable();
    const QString existing = existingName(table);
    if (existing.isEmpty()) {
        createTable(*structure, table);
        return;
    }
    switch (needsRestructure(*structure, existing)) {
    case Change::Fields:
        // Rebuilding already rewrites the descriptions and refills a dictionary, so the later
        // checks are skipped.
        restructure(*structure, existing, table);
        return;
    // After indexes are added, control falls through to the description and dictionary checks.
    case Change::Indexes:
        addMissingIndexes(*structure, existing);
        break;
    case Change::None:
        break;
    }
    checkDescriptions(*structure, existing);
    if (Schema::isDictionary(structure->family))
        checkDictionary(structure->family, existing);
}

void SchemaUpkeep::createTable(const TableStructure& structure, const QString& table)
{
    UpkeepTransaction tx(m_db, m_callerTransaction);
    execOrThrow(m_db, Schema::createTableSql(structure, table));
    createIndexes(m_db, structure, table);
    writeDescriptions(structure, table);
    if (Schema::isDictionary(structure.family))
        fillDictionary(structure.family, table);
    tx.commit();
    // The name goes into the report only after the commit succeeds.
    m_report.created << table;
}

// Columns are compared by name only, ignoring case; differing types or column order do not trigger
// a rebuild.
SchemaUpkeep::Change SchemaUpkeep::needsRestructure(const TableStructure& structure,
                                                    const QString& table) const
{
    const QList<ExistingColumn> columns = columnsOf(m_db, table);
    QSet<QString> existingFields;
    for (const ExistingColumn& c : columns)
        existingFields << lower(c.name);
    for (const FieldDef& field : structure.fields) {
        if (!existingFields.contains(lower(field.name)))
            return Change::Fields;
    }
    for (const ExistingColumn& c : columns) {
        if (!structure.field(c.name))
            return Change::Fields;
    }
    // Missing indexes count only on a table that has indexes of its own at all.
    const QSet<QString> indexTexts = indexTextsOf(m_db, table, columns, structure);
    // An empty set means the table has no created indexes and no key that matches the structure,
    // so missing indexes are not reported for it.
    if (indexTexts.isEmpty())
        return Change::None;
    for (const IndexDef& index : structure.indexes) {
        // Index definitions without fields are never expected to exist.
        if (index.fields.isEmpty())
            continue;
        if (!indexTexts.contains(lower(index.name + QLatin1Char(' ') + index.fields.join(QLatin1Char(';')))))
            return Change::Indexes;
    }
    return Change::None;
}

void SchemaUpkeep::addMissingIndexes(const TableStructure& structure, const QString& table)
{
    // The rows stay where they are: only the indexes that are missing (or cover other fields under an
    // expected name) are made, so a large journal is not copied for a new index.
    const QSet<QString> indexTexts = indexTextsOf(m_db, table, columnsOf(m_db, table), structure);
    WriteTransaction tx(m_db);
    for (const IndexDef& index : structure.indexes) {
        // Primary-key indexes are skipped because the key is part of the table itself and cannot
        // be added as an index.
        if (index.primaryKey || index.fields.isEmpty() ||
            indexTexts.contains(lower(index.name + QLatin1Char(' ') + index.fields.join(QLatin1Char(';')))))
            continue;
        // A copy of the structure that holds only this index makes Schema::createIndexSql return
        // just its statements.
        TableStructure one = structure;
        one.indexes = {index};
        // Dropping first replaces an index that has the expected name but covers other fields;
        // without this step, CREATE INDEX would fail on the existing name.
        execOrThrow(
            m_db, QStringLiteral("DROP INDEX IF EXISTS %1").arg(q(Schema::sqlIndexName(table, index.name))));
        for (const QString& sql : Schema::createIndexSql(one, table))
            execOrThrow(m_db, sql);
    }
    tx.commit();
    m_report.restructured << table;
}

void SchemaUpkeep::restructure(const TableStructure& structure, const QString& existing, const QString& table)
{
    QStringList common;
    // Only columns in both the old table and the structure are copied, written with the
    // structure's spelling; new fields get their defaults, and dropped fields lose their data.
    for (const ExistingColumn& c : columnsOf(m_db, existing)) {
        if (const FieldDef* field = structure.field(c.name))
            common << q(field->name);
    }
    const QString columnList = common.join(QStringLiteral(", "));
    const QString rebuilt = table + QStringLiteral("__rebuild");

    UpkeepTransaction tx(m_db, m_callerTransaction);
    qint64 oldSequence = 0;
    // The old counter is read before the old table is dropped, because dropping an AUTOINCREMENT
    // table removes its sqlite_sequence row.
    if (hasAutoInc(structure) && !existingName(QStringLiteral("sqlite_sequence")).isEmpty()) {
        QSqlQuery seq =
            execOrThrow(m_db, QStringLiteral("select seq from sqlite_sequence where name=?"), {existing});
        if (seq.next())
            oldSequence = seq.value(0).toLongLong();
    }
    // A leftover "__rebuild" table is removed so the CREATE below cannot fail on it.
    execOrThrow(m_db, QStringLiteral("DROP TABLE IF EXISTS %1").arg(q(rebuilt)));
    execOrThrow(m_db, Schema::createTableSql(structure, rebuilt));
    if (!common.isEmpty()) {
        execOrThrow(
            m_db,
            QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(q(rebuilt), columnList, q(existing)));
    }
    execOrThrow(m_db, QStringLiteral("DROP TABLE %1").arg(q(existing)));
    // Renaming to table gives the rebuilt table the requested spelling even when existing was
    // spelled differently.
    execOrThrow(m_db, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(q(rebuilt), q(table)));
    createIndexes(m_db, structure, table);
    if (oldSequence > 0) {
        // Keys are never reused: the rebuilt table continues after the highest key ever given.
        execOrThrow(m_db, QStringLiteral("UPDATE sqlite_sequence SET seq=max(seq, ?) WHERE name=?"),
                    {oldSequence, table});
        // When the copied rows set a lower counter, the UPDATE raises it: with an old counter of
        // 500 and a highest copied key of 420, the counter becomes 500 and the next key is 501.
        // The INSERT covers an empty table, where no counter row exists yet.
        execOrThrow(m_db,
                    QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT ?, ? "
                                   "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name=?)"),
                    {table, oldSequence, table});
    }
    writeDescriptions(structure, table);
    if (Schema::isDictionary(structure.family))
        fillDictionary(structure.family, table);
    tx.commit();
    m_report.restructured << table;
}

void SchemaUpkeep::checkDescriptions(const TableStructure& structure, const QString& table)
{
    QSqlQuery query =
        execOrThrow(m_db,
                    QStringLiteral("select FieldName, FieldType, DefaultValue, Description from %1 "
                                   "where TableName=? order by Position")
                        .arg(q(Schema::fieldsTable)),
                    {table});
    qsizetype i = 0;
    bool same = true;
    while (same && query.next()) {
        if (i >= structure.fields.size()) {
            same = false;
            break;
        }
        const FieldDef& f = structure.fields.at(i++);
        const QString def = Schema::defaultText(f);
        // A stored row matches only when its name, type text, default and description all equal
        // the structure's. Null-ness of DefaultValue is compared on its own, because a null value
        // and an empty default both give an empty string.
        same = query.value(0).toString() == f.name &&
               query.value(1).toString() == Schema::typeText(f.type, f.size) &&
               query.value(2).isNull() == def.isNull() && query.value(2).toString() == def &&
               query.value(3).toString() == f.description;
    }
    // The read is closed before writeDescriptions deletes and inserts rows for the same table.
    query.finish();
    // Any differing row, any extra stored row, or too few stored rows cause all of the table's
    // rows to be rewritten.
    if (same && i == structure.fields.size())
        return;
    UpkeepTransaction tx(m_db, m_callerTransaction);
    writeDescriptions(structure, table);
    tx.commit();
    m_report.described << table;
}

void SchemaUpkeep::writeDescriptions(const TableStructure& structure, const QString& table)
{
    // Old rows are deleted first, so a table whose structure lost fields keeps no stale positions.
    execOrThrow(m_db, QStringLiteral("DELETE FROM %1 WHERE TableName=?").arg(q(Schema::fieldsTable)),
                {table});
    QSqlQuery insert(m_db);
    if (!insert.prepare(
            QStringLiteral("INSERT INTO %1 (TableName, Position, FieldName, FieldType, DefaultValue, "
                           "Description) VALUES (?, ?, ?, ?, ?, coalesce(?, ''))")
                .arg(q(Schema::fieldsTable))))
        throwQueryError(insert, QStringLiteral("SQL error"));
    int position = 0;
    for (const FieldDef& f : structure.fields) {
        const QString def = Schema::defaultText(f);
        insert.addBindValue(table);
        // Positions are 1-based and follow the structure's field order, which checkDescriptions
        // reads back by Position.
        insert.addBindValue(++position);
        insert.addBindValue(f.name);
        insert.addBindValue(Schema::typeText(f.type, f.size));
        // A field without a default is stored as NULL rather than as an empty string, keeping the
        // two cases apart.
        insert.addBindValue(def.isNull() ? QVariant() : QVariant(def));
        // Through the coalesce in the statement, a null description is stored as an empty string,
        // as the NOT NULL column requires.
        insert.addBindValue(f.description);
        if (!insert.exec())
            throwQueryError(insert, QStringLiteral("SQL error"));
    }
}

void SchemaUpkeep::checkDictionary(Family family, const QString& table)
{
    QStringList expected;
    QString nameField = QStringLiteral("Name");
    switch (family) {
    case Family::CategName:
        for (const Category& c : Dictionaries::categories())
            expected << c.name;
        break;
    case Family::OptionsName:
        for (const Option& o : Dictionaries::options())
            expected << o.name;
        break;
    case Family::Plate:
        for (const PlateType& p : Dictionaries::plates())
            expected << p.name;
        break;
    case Family::V35CmdName:
        for (const V35Command& v : Dictionaries::v35Commands())
            expected << v.name;
        nameField = QStringLiteral("NameCmd");
        break;
    // Families other than these four are not dictionaries filled from Dictionaries and are not
    // checked.
    default:
        return;
    }
    QSet<QString> names;
    qsizetype rows = 0;
    {
        QSqlQuery query = execOrThrow(m_db, QStringLiteral("select %1 from %2").arg(q(nameField), q(table)));
        while (query.next()) {
            names << query.value(0).toString();
            ++rows;
        }
    }
    // Only the row count and the presence of each expected name are compared; other columns and
    // order are not. If one name is stored twice in place of another, the count still matches, but
    // the missing name fails the check.
    bool same = rows == expected.size();
    for (qsizetype i = 0; same && i < expected.size(); ++i)
        same = names.contains(expected.at(i));
    if (same)
        return;
    UpkeepTransaction tx(m_db, m_callerTransaction);
    fillDictionary(family, table);
    tx.commit();
    m_report.refilled << table;
}

void SchemaUpkeep::fillDictionary(Family family, const QString& table)
{
    // Every row is deleted before inserting, so a refill replaces the whole table rather than
    // merging.
    execOrThrow(m_db, QStringLiteral("DELETE FROM %1").arg(q(table)));
    QSqlQuery insert(m_db);
    auto prepare = [&](const QString& columns, const QString& values) {
        if (!insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(q(table), columns, values)))
            throwQueryError(insert, QStringLiteral("SQL error"));
    };
    auto run = [&](const QVariantList& values) {
        for (const QVariant& v : values)
            insert.addBindValue(v);
        if (!insert.exec())
            throwQueryError(insert, QStringLiteral("SQL error"));
    };
    // Category, option and V.35 lists go in from their last line to their first; plates in order.
    switch (family) {
    case Family::CategName: {
        prepare(QStringLiteral("kod, Name, kodOptions"), QStringLiteral("?, ?, ?"));
        const auto& list = Dictionaries::categories();
        for (auto it = list.crbegin(); it != list.crend(); ++it)
            run({it->kod, it->name, it->kodOptions});
        break;
    }
    case Family::OptionsName: {
        prepare(QStringLiteral("kod, Name, kodCateg"), QStringLiteral("?, ?, ?"));
        const auto& list = Dictionaries::options();
        for (auto it = list.crbegin(); it != list.crend(); ++it)
            run({it->kod, it->name, it->kodCateg});
        break;
    }
    case Family::V35CmdName: {
        prepare(QStringLiteral("kod_kat, cmd, NameCmd"), QStringLiteral("?, ?, ?"));
        const auto& list = Dictionaries::v35Commands();
        for (auto it = list.crbegin(); it != list.crend(); ++it)
            run({it->group, it->cmd, it->name});
        break;
    }
    case Family::Plate:
        prepare(QStringLiteral("kod, Name, port, interface, joint, NThread, Type"),
                QStringLiteral("?, coalesce(?, ''), ?, ?, ?, ?, ?"));
        for (const PlateType& p : Dictionaries::plates())
            run({p.kod, p.name, p.port, p.interface_ ? 1 : 0, p.joint, p.nThread, p.type});
        break;
    default:
        break;
    }
}

QStringList SchemaUpkeep::dropStaleRingTables()
{
    // LinkSetupStr, in any case, is always kept even though its name begins with "LinkSetup". If
    // NameRing is missing, every other per-ring table is stale.
    QSet<QString> expected = {QStringLiteral("linksetupstr")};
    if (!existingName(QStringLiteral("NameRing")).isEmpty()) {
        QSqlQuery query = execOrThrow(m_db, QStringLiteral("select kod from NameRing where visible=true"));
        while (query.next()) {
            const int ring = query.value(0).toInt();
            expected << lower(Schema::linkSetupTable(ring)) << lower(Schema::tempLinkSetupTable(ring));
        }
    }
    QStringList stale;
    {
        QSqlQuery query =
            execOrThrow(m_db, QStringLiteral("select name from sqlite_master where type='table'"));
        while (query.next()) {
            const QString name = query.value(0).toString();
            // Names are compared in lower case, because SQLite table names ignore case.
            if (Schema::isPerRingTableName(name) && !expected.contains(lower(name)))
                stale << name;
        }
    }
    if (stale.isEmpty())
        return stale;
    // The fields table must exist before its rows for the dropped tables are deleted.
    ensureFieldsTable();
    UpkeepTransaction tx(m_db, m_callerTransaction);
    for (const QString& name : std::as_const(stale)) {
        // Stale names are collected in full before any table is dropped, so sqlite_master is not
        // changed while it is read.
        execOrThrow(m_db, QStringLiteral("DROP TABLE %1").arg(q(name)));
        execOrThrow(m_db, QStringLiteral("DELETE FROM %1 WHERE TableName=?").arg(q(Schema::fieldsTable)),
                    {name});
    }
    tx.commit();
    m_report.dropped << stale;
    // The names are returned as stored in sqlite_master, matching what was added to the report.
    return stale;
}

} // namespace rc::db
