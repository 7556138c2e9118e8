#pragma once

#include "db/Schema.h"

#include <QSqlDatabase>
#include <QStringList>

namespace rc::db {

// What schema upkeep did to the database. All lists empty = nothing was changed.
struct UpkeepReport
{
    QStringList created;      // tables created (dictionaries among them filled)
    QStringList restructured; // tables rebuilt with their rows kept
    QStringList refilled;     // dictionary tables refilled because their contents differed
    QStringList described;    // tables whose stored field descriptions were rewritten
    QStringList dropped;      // stale per-ring tables dropped

    bool changedNothing() const;
};

// Brings the tables of a database up to the built-in schema. A check reads the structure of a
// table through PRAGMAs only, never its rows (the small dictionary tables excepted), so the time
// of a check does not depend on the size of the journal. Every change runs in its own write
// transaction: a crash leaves either the old or the new table, never a half-built one.
// SQL failures throw DbError (the start-up cannot go on without its database).
class SchemaUpkeep
{
public:
    explicit SchemaUpkeep(QSqlDatabase db);

    // With true, every change runs inside the write transaction the caller has opened on the
    // connection (and is undone with it) instead of in one of its own.
    void setCallerTransaction(bool callerHoldsOne) { m_callerTransaction = callerHoldsOne; }

    // The start-up check: the fixed tables in their order, then the per-ring tables of every
    // live ring (NameRing.visible = true) in row order.
    void checkAll();

    // Checks one table by name: creates it when missing; rebuilds it in place when a field is
    // missing or extra; adds the expected indexes that are missing when it has indexes at all
    // (its rows stay in place, so a large journal is not copied for a new index); then
    // refills it when it is a dictionary whose contents differ from the built-in list. Field
    // types, sizes and defaults of existing fields are not compared. A name without a structure
    // is left alone.
    void checkTable(const QString& table);

    // Creates (or brings up to date) LinkSetup<ring> and TempLinkSetup<ring> with the structure
    // of LinkSetupstr. Called when a ring is created.
    void createRingTables(int ring);

    // Drops every table named "LinkSetup*" or "TempLinkSetup*" other than LinkSetupstr and the
    // per-ring tables of live rings. Called at an orderly exit, with no query of the database
    // left open on any connection. Returns the names dropped.
    QStringList dropStaleRingTables();

    const UpkeepReport& report() const { return m_report; }

private:
    QString existingName(const QString& table) const;
    void ensureFieldsTable();
    void createTable(const TableStructure& structure, const QString& table);
    enum class Change
    {
        None,
        Indexes, // only indexes are missing: they are added, the rows stay in place
        Fields,  // a field is missing or extra: the table is rebuilt
    };
    Change needsRestructure(const TableStructure& structure, const QString& table) const;
    void addMissingIndexes(const TableStructure& structure, const QString& table);
    void restructure(const TableStructure& structure, const QString& existing, const QString& table);
    void checkDescriptions(const TableStructure& structure, const QString& table);
    void writeDescriptions(const TableStructure& structure, const QString& table);
    void checkDictionary(Family family, const QString& table);
    void fillDictionary(Family family, const QString& table);

    QSqlDatabase m_db;
    UpkeepReport m_report;
    bool m_fieldsTableChecked = false;
    bool m_callerTransaction = false;
};

} // namespace rc::db
