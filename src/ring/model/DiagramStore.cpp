/*
 * Reads and writes the Devices rows of a ring's live half-sets and the ring's NameRing row for the
 * ring window, and keeps the ring's per-ring link-setup table consistent when a half-set goes.
 * load returns the visible rows in id order, and save rewrites their positions and link points
 * after first clearing every neighbour code of the ring. insertHalfSet gives a new block the next
 * free number. deleteHalfSet and clearDanglingLinks touch the link-setup table only when
 * sqlite_master lists it. Deleting a half-set only sets visible=false on its Devices row, so the
 * row stays but load, localHalfSet and the numbering stop seeing it.
 */
#include "ring/model/DiagramStore.h"

#include "db/Schema.h"
#include "db/SqlUtil.h"

#include <QSqlQuery>
#include <QVariant>

namespace rc::ring {

using rc::db::execOrThrow;

namespace {

// The serial stored in NameRing.localserialnumber when the ring's local half-set is unknown.
const QString noLocalSerial = QStringLiteral("000000");

// Null columns become the fallback. A half-set never placed on the diagram reads as position 0,0,
// and an empty link point reads with otherPoint -1.
int intOr(const QVariant& value, int fallback)
{
    return value.isNull() ? fallback : value.toInt();
}

} // namespace

DiagramStore::DiagramStore(QSqlDatabase db)
    : m_db(std::move(db))
{}

QList<StoredHalfSet> DiagramStore::load(int ring) const
{
    // Only visible rows are read, and ordering by id gives the order in which the diagram adds its
    // blocks.
    QSqlQuery query = execOrThrow(m_db,
                                  QStringLiteral("select id,diagramtop,diagramleft,diagramLinkPoint0,"
                                                 "diagramLinkPoint1,diagramD0,diagramD1,name,linkpoint0,"
                                                 "linkpoint1,serialnumber from devices where visible=true "
                                                 "and loop=? order by id"),
                                  {ring});
    QList<StoredHalfSet> rows;
    while (query.next()) {
        StoredHalfSet row;
        row.id = query.value(0).toInt();
        row.top = intOr(query.value(1), 0);
        row.left = intOr(query.value(2), 0);
        // Trimmed so that loadLinks, which compares the letter with "S" or "T", is not put off by
        // surrounding spaces in the column.
        row.points[West].letter = query.value(3).toString().trimmed();
        row.points[East].letter = query.value(4).toString().trimmed();
        row.points[West].other = intOr(query.value(5), 0);
        row.points[East].other = intOr(query.value(6), 0);
        row.name = query.value(7).toString();
        // The fallback -1 is the value loadLinks treats as a point with no link.
        row.points[West].otherPoint = intOr(query.value(8), -1);
        row.points[East].otherPoint = intOr(query.value(9), -1);
        row.serial = query.value(10).toString();
        rows.append(row);
    }
    return rows;
}

void DiagramStore::save(int ring, const QList<StoredHalfSet>& rows) const
{
    rc::db::WriteTransaction tx(m_db);
    // Clears the neighbour codes of every row of the ring, including hidden rows and rows missing
    // from `rows`. A half-set left out of the list therefore keeps no stale neighbour, and this
    // runs inside the same transaction as the updates below.
    execOrThrow(m_db, QStringLiteral("update devices set diagramD0=0,diagramD1=0 where loop=?"), {ring});
    // Prepared once and executed for each row with named bindings. A row whose id matches nothing
    // updates no row and raises no error.
    QSqlQuery update(m_db);
    if (!update.prepare(QStringLiteral("update devices set diagramtop=:diagramtop,diagramleft=:diagramleft,"
                                       "diagramLinkPoint0=:diagramLinkPoint0,"
                                       "diagramLinkPoint1=:diagramLinkPoint1,diagramD0=:diagramD0,"
                                       "diagramD1=:diagramD1,linkpoint0=:linkpoint0,linkpoint1=:linkpoint1 "
                                       "where id=:id")))
        rc::db::throwQueryError(update, QStringLiteral("SQL error"));
    for (const StoredHalfSet& row : rows) {
        update.bindValue(QStringLiteral(":diagramtop"), row.top);
        update.bindValue(QStringLiteral(":diagramleft"), row.left);
        update.bindValue(QStringLiteral(":diagramLinkPoint0"), row.points[West].letter);
        update.bindValue(QStringLiteral(":diagramLinkPoint1"), row.points[East].letter);
        update.bindValue(QStringLiteral(":diagramD0"), row.points[West].other);
        update.bindValue(QStringLiteral(":diagramD1"), row.points[East].other);
        update.bindValue(QStringLiteral(":linkpoint0"), row.points[West].otherPoint);
        update.bindValue(QStringLiteral(":linkpoint1"), row.points[East].otherPoint);
        update.bindValue(QStringLiteral(":id"), row.id);
        if (!update.exec())
            rc::db::throwQueryError(update, QStringLiteral("SQL error"));
    }
    // Releases the prepared statement before the transaction is committed.
    update.finish();
    tx.commit();
}

NewHalfSet DiagramStore::insertHalfSet(int ring, int top, int left) const
{
    rc::db::WriteTransaction tx(m_db);
    // The maximum is taken over visible rows only, so the number of a hidden half-set can be given
    // again. For example, live numbers 1, 2 and 4 give 5, and a ring with no live half-set gives
    // null, read as 0, so the new number is 1.
    QSqlQuery max = execOrThrow(
        m_db, QStringLiteral("select max(device) from devices where visible=true and loop=?"), {ring});
    NewHalfSet added;
    added.device = (max.next() && !max.value(0).isNull() ? max.value(0).toInt() : 0) + 1;
    max.finish();
    QSqlQuery insert = execOrThrow(m_db,
                                   QStringLiteral("insert into devices (loop,device,diagramtop,diagramleft) "
                                                  "values (?,?,?,?)"),
                                   {ring, added.device, top, left});
    // The new row's id comes from the driver's last insert id and is read before the transaction
    // commits.
    added.id = insert.lastInsertId().toInt();
    insert.finish();
    tx.commit();
    return added;
}

LocalHalfSet DiagramStore::localHalfSet(int ring) const
{
    LocalHalfSet local;
    QSqlQuery serial =
        execOrThrow(m_db, QStringLiteral("select localserialnumber from namering where kod=?"), {ring});
    // A ring with no NameRing row yields an empty serial and so has no local half-set.
    const QString localSerial = serial.next() ? serial.value(0).toString() : QString();
    // "000000" means the ring's local half-set is not known: no half-set counts as local then.
    if (!localSerial.isEmpty() && localSerial != noLocalSerial) {
        // When several live half-sets carry the serial, the one with the lowest id counts as
        // local.
        QSqlQuery found = execOrThrow(
            m_db,
            QStringLiteral(
                "select id from devices where visible=true and loop=? and serialnumber=? order by id"),
            {ring, localSerial});
        if (found.next()) {
            local.hasHalfSets = true;
            local.id = found.value(0).toInt();
            return local;
        }
    }
    // Fallback path: id stays 0, and hasHalfSets only reports whether the ring has any live
    // half-set at all.
    QSqlQuery any = execOrThrow(
        m_db, QStringLiteral("select id from devices where visible=true and loop=? limit 1"), {ring});
    local.hasHalfSets = any.next();
    return local;
}

void DiagramStore::storeRingFlag(int ring, bool closed) const
{
    execOrThrow(m_db, QStringLiteral("update namering set ring=? where kod=?"), {closed, ring});
}

bool DiagramStore::linkSetupExists(int ring) const
{
    // Looks the per-ring table up in SQLite's catalogue, ignoring the case of its name.
    QSqlQuery query = execOrThrow(
        m_db, QStringLiteral("select 1 from sqlite_master where type='table' and lower(name)=lower(?)"),
        {rc::db::Schema::linkSetupTable(ring)});
    return query.next();
}

void DiagramStore::deleteHalfSet(int ring, int id) const
{
    // Checked before the write transaction opens.
    const bool withLinkSetup = linkSetupExists(ring);
    rc::db::WriteTransaction tx(m_db);
    // Both stay 0 when the half-set is not live or its neighbour columns are null. The neighbour
    // updates then target koddevice=0.
    int west = 0;
    int east = 0;
    {
        // The block scope ends the query before the writes start.
        QSqlQuery neighbours = execOrThrow(
            m_db, QStringLiteral("select diagramd0,diagramd1 from devices where visible=true and id=?"),
            {id});
        if (neighbours.next()) {
            west = intOr(neighbours.value(0), 0);
            east = intOr(neighbours.value(1), 0);
        }
    }
    if (withLinkSetup) {
        const QString table = rc::db::Schema::linkSetupTable(ring);
        auto run = [&](const QString& sql, const QVariantList& values) {
            execOrThrow(m_db, sql.arg(table), values);
        };
        // The west neighbour loses the channels of its east-facing rows and the protection channels
        // of its west-facing rows; the east neighbour the reverse.
        run(QStringLiteral("update %1 set w=0,p=0 where we=false and koddevice=?"), {west});
        run(QStringLiteral("update %1 set p=0 where we=true and koddevice=?"), {west});
        run(QStringLiteral("update %1 set w=0,p=0 where we=true and koddevice=?"), {east});
        run(QStringLiteral("update %1 set p=0 where we=false and koddevice=?"), {east});
        // Every row cross-connected to the deleted half-set is disconnected.
        run(QStringLiteral("update %1 set platefrom=0,w=0,p=0 where kod in (select platefrom from %1 where "
                           "koddevice=?)"),
            {id});
        run(QStringLiteral("delete from %1 where koddevice=?"), {id});
    }
    // A soft delete: the row stays, hidden from every visible=true query.
    execOrThrow(m_db, QStringLiteral("update devices set visible=false where id=?"), {id});
    // Bridges are removed in both directions.
    execOrThrow(m_db, QStringLiteral("delete from briges where devicefrom=?"), {id});
    execOrThrow(m_db, QStringLiteral("delete from briges where deviceto=?"), {id});
    tx.commit();
}

void DiagramStore::clearDanglingLinks(int ring) const
{
    if (!linkSetupExists(ring))
        return;
    // A single statement, so it runs without an explicit transaction. It resets the links that
    // point at a kod removed from the table.
    execOrThrow(m_db, QStringLiteral("update %1 set platefrom=0 where platefrom<>0 and platefrom not in "
                                     "(select kod from %1)")
                          .arg(rc::db::Schema::linkSetupTable(ring)));
}

RingRecord DiagramStore::ring(int kod) const
{
    // A ring that is hidden or absent returns the default record with kod 0, which isValid reports
    // as invalid.
    QSqlQuery query = execOrThrow(m_db,
                                  QStringLiteral("select kod,name,ip,fmloopsleft,fmloopstop,fmloopswidth,"
                                                 "fmloopsheight,localserialnumber from namering where "
                                                 "visible=true and kod=?"),
                                  {kod});
    RingRecord record;
    if (!query.next())
        return record;
    record.kod = query.value(0).toInt();
    record.name = query.value(1).toString();
    record.ip = query.value(2).toString();
    // Missing geometry columns give a 626×394 window at 0,0.
    record.geometry = QRect(intOr(query.value(3), 0), intOr(query.value(4), 0), intOr(query.value(5), 626),
                            intOr(query.value(6), 394));
    record.localSerial = query.value(7).toString();
    return record;
}

void DiagramStore::saveGeometry(int kod, const QRect& geometry) const
{
    // The values are bound in the order top, left, width, height to match the column list. These
    // columns are spelt with different case from those read in ring(), which SQLite treats as the
    // same columns.
    execOrThrow(
        m_db,
        QStringLiteral("update namering set fmloopsTop=?,fmLoopsLeft=?,fmLoopsWidth=?,fmLoopsHeight=? "
                       "where kod=?"),
        {geometry.top(), geometry.left(), geometry.width(), geometry.height(), kod});
}

} // namespace rc::ring
