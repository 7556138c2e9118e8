/*
 * Applies the link rules as SQL statements on the link-setup table named by the TableSet held at
 * construction. Each instance method changes links or channels by row kod. The three static
 * functions copy a ring's saved devices, cells and link-setup rows into working tables, empty
 * those tables again, and write edited values back. Every statement goes through execOrThrow, so
 * any failing step throws at once. pairStreams is the one rule that works through a RingSnapshot
 * in memory instead of a single statement.
 */
#include "config/model/LinkRules.h"

#include "config/model/RingSnapshot.h"
#include "db/SqlUtil.h"

#include <QSqlQuery>
#include <array>

namespace rc::config {

using rc::db::execOrThrow;

namespace {
// The protection-mode text stored in prmd whenever a rule resets a row. Keeping it in one place
// means link, clearOrphanChannels and removeDanglingLinks all write the identical value.
const QString none = QStringLiteral("отсутствует");
}

// The handle and table set are fixed for the object's lifetime, and every instance statement
// targets m_tables.linkSetup().
LinkRules::LinkRules(QSqlDatabase db, TableSet tables)
    : m_db(std::move(db))
    , m_tables(tables)
{}

void LinkRules::link(int a, int b) const
{
    // The release step clears every third row that still names a or b. Example: if row 5 was
    // linked to row 9, then row 9 has platefrom 5 and is reset to 0. Rows 5 and 6 themselves are
    // excluded by the kod filter when linking 5 with 6.
    const QString t = m_tables.linkSetup();
    // Free the previous partners of both ends, then make the pair.
    execOrThrow(
        m_db,
        QStringLiteral("update %1 set platefrom=0 where platefrom in (?,?) and kod not in (?,?)").arg(t),
        {a, b, a, b});
    // Each end gets the other's kod and the `none` mode. w and p are not in the SET list, so
    // existing channel numbers survive a relink.
    execOrThrow(m_db, QStringLiteral("update %1 set platefrom=?,prmd=? where kod=?").arg(t), {b, none, a});
    execOrThrow(m_db, QStringLiteral("update %1 set platefrom=?,prmd=? where kod=?").arg(t), {a, none, b});
}

void LinkRules::unlink(int a, bool clearChannels) const
{
    const QString t = m_tables.linkSetup();
    // One SET text serves both statements, so with or without clearChannels the two ends are reset
    // the same way.
    const QString set = clearChannels ? QStringLiteral("platefrom=0,w=0,p=0") : QStringLiteral("platefrom=0");
    // The partner is cleared first, found through a's own platefrom. The extra platefrom=? check
    // limits this to a partner that still names a. If the order were reversed, a's platefrom would
    // already be 0 when the subquery reads it, and the partner would keep pointing at a.
    execOrThrow(
        m_db,
        QStringLiteral("update %1 set %2 where kod=(select platefrom from %1 where kod=?) and platefrom=?")
            .arg(t, set),
        {a, a});
    execOrThrow(m_db, QStringLiteral("update %1 set %2 where kod=?").arg(t, set), {a});
}

void LinkRules::clearOrphanChannels() const
{
    // Applies to every row in the table whose platefrom is 0, with no further filter.
    execOrThrow(m_db,
                QStringLiteral("update %1 set w=0,p=0,prmd=? where platefrom=0").arg(m_tables.linkSetup()),
                {none});
}

int LinkRules::removeDanglingLinks() const
{
    const QString t = m_tables.linkSetup();
    // One statement covers both kinds of dangling link. The subquery looks for a row that exists
    // with kod equal to this row's platefrom and also names this row back; if either condition
    // fails, the row is reset. Example: row 4 with platefrom 7, where row 7 has platefrom 0, is
    // cleared, and row 7 is left as it is.
    QSqlQuery q =
        execOrThrow(m_db,
                    QStringLiteral("update %1 set platefrom=0,w=0,p=0,prmd=? where platefrom<>0 and "
                                   "not exists (select 1 from %1 b where b.kod=%1.platefrom and "
                                   "b.platefrom=%1.kod)")
                        .arg(t),
                    {none});
    // Counts only rows changed by this update. Rows already at platefrom 0 never match the
    // platefrom<>0 filter.
    return q.numRowsAffected();
}

void LinkRules::pairStreams(int portA, int portB) const
{
    // One rule for the stream pairing: the ring's rows in memory, the changed ones written back.
    RingSnapshot ring = RingSnapshot::load(m_db, m_tables, RingSettings{});
    // The pairing changes only the snapshot's rows. Nothing reaches the table until storeRows runs
    // on the next line.
    ring.pairStreams(portA, portB);
    ring.storeRows(m_db);
}

void LinkRules::createWorkingCopies(const QSqlDatabase& db, int ring)
{
    const TableSet saved = TableSet::saved(ring);
    const TableSet work = TableSet::workingCopy(ring);
    // Deleting first lets the function run again for the same ring without duplicating rows.
    dropWorkingCopies(db, ring);
    // Only visible half-sets of this ring are copied. copyBack also limits its device update to
    // visible saved half-sets whose id is in the working table.
    execOrThrow(db,
                QStringLiteral("insert into %1 select * from %2 where visible=true and loop=?")
                    .arg(work.devices(), saved.devices()),
                {ring});
    // The cells get keys of the working table's own: a key copied from Briges could meet the key of a cell
    // another open matrix added. They are copied back by their pair of half-sets.
    execOrThrow(
        db,
        QStringLiteral("insert into %1 (devicefrom,deviceto,chanelcount,kodnamering) "
                       "select devicefrom,deviceto,chanelcount,kodnamering from %2 where kodnamering=? "
                       "order by kod")
            .arg(work.briges(), saved.briges()),
        {ring});
    // Link-setup rows are copied whole, keys included, and without a ring filter. copyBack matches
    // them to the saved rows by kod.
    execOrThrow(db,
                QStringLiteral("insert into %1 select * from %2").arg(work.linkSetup(), saved.linkSetup()));
}

void LinkRules::dropWorkingCopies(const QSqlDatabase& db, int ring)
{
    const TableSet work = TableSet::workingCopy(ring);
    execOrThrow(db, QStringLiteral("delete from %1 where loop=?").arg(work.devices()), {ring});
    execOrThrow(db, QStringLiteral("delete from %1 where kodnamering=?").arg(work.briges()), {ring});
    execOrThrow(db, QStringLiteral("delete from %1").arg(work.linkSetup()));
}

void LinkRules::copyBack(const QSqlDatabase& db, int ring)
{
    const TableSet saved = TableSet::saved(ring);
    const TableSet work = TableSet::workingCopy(ring);
    // Cells by their pair of half-sets, in both directions; a pair the saved table does not hold yet is
    // added.
    {
        // Working cells are read in key order, and each one's count is carried back by its pair of
        // half-sets.
        QSqlQuery cells = execOrThrow(
            db,
            QStringLiteral("select devicefrom,deviceto,chanelcount from %1 where kodnamering=? order by kod")
                .arg(work.briges()),
            {ring});
        QSqlQuery update(db);
        QSqlQuery insert(db);
        if (!update.prepare(QStringLiteral("update %1 set chanelcount=? where kodnamering=? and "
                                           "((devicefrom=? and deviceto=?) or (devicefrom=? and deviceto=?))")
                                .arg(saved.briges())) ||
            !insert.prepare(
                QStringLiteral(
                    "insert into %1 (devicefrom,deviceto,chanelcount,kodnamering) values (?,?,?,?)")
                    .arg(saved.briges())))
            rc::db::throwQueryError(update, QStringLiteral("SQL error"));
        // The rows are gathered into a list and the select is finished before any update or insert
        // runs, so the read is closed before writes start on the same connection.
        QList<std::array<int, 3>> rows;
        while (cells.next())
            rows.append({cells.value(0).toInt(), cells.value(1).toInt(), cells.value(2).toInt()});
        cells.finish();
        for (const auto& [from, to, count] : std::as_const(rows)) {
            // The pair is bound both ways round, so a working cell 3→8 also updates a saved cell
            // stored as 8→3. Only chanelcount changes.
            for (const QVariant& v : QVariantList{count, ring, from, to, to, from})
                update.addBindValue(v);
            if (!update.exec())
                rc::db::throwQueryError(update, QStringLiteral("SQL error"));
            // Zero affected rows means neither direction exists in the saved table. The pair is
            // then inserted in the working direction with this ring's kodnamering.
            if (update.numRowsAffected() > 0)
                continue;
            for (const QVariant& v : QVariantList{from, to, count, ring})
                insert.addBindValue(v);
            if (!insert.exec())
                rc::db::throwQueryError(insert, QStringLiteral("SQL error"));
        }
    }
    // Saved rows take six columns from the working row with the same kod. The IN filter keeps
    // saved rows without a working counterpart out of the update, so their columns are not set to
    // null by an empty subquery.
    execOrThrow(
        db, QStringLiteral("update %1 set (platefrom,canal,we,w,p,prmd)=(select w.platefrom,w.canal,w.we,w.w,"
                           "w.p,w.prmd from %2 w where w.kod=%1.kod) where kod in (select kod from %2)")
                .arg(saved.linkSetup(), work.linkSetup()));
    // Builds a comma-separated column list in a fixed order. The same order is used on both sides
    // of the row-value assignment.
    QString fields;
    for (const char* f : {"wzavorot", "w100", "w200", "w300", "e100", "e200", "e300", "mat_ethw", "mat_ethe",
                          "mat_w100", "mat_w200", "mat_w300", "mat_e100", "mat_e200", "mat_e300"})
        fields += (fields.isEmpty() ? QString() : QStringLiteral(",")) + QString::fromLatin1(f);
    QString selected = fields;
    // Prefixes every name after the first with "w."; the query text supplies the first "w.".
    // Example: "wzavorot,w100" becomes "wzavorot,w.w100", giving "w.wzavorot,w.w100" in the
    // statement.
    selected.replace(QStringLiteral(","), QStringLiteral(",w."));
    execOrThrow(db,
                QStringLiteral("update %1 set (%3)=(select w.%4 from %2 w where w.id=%1.id) "
                               "where visible=true and id in (select id from %2 where loop=?)")
                    .arg(saved.devices(), work.devices(), fields, selected),
                {ring});
}

} // namespace rc::config
