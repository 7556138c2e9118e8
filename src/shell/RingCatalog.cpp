/*
 * Wraps the SQL for the ring list and for naming new half-sets over one QSqlDatabase handle. Each
 * method runs one statement with bound values through execOrThrow, except markDeleted(), which
 * runs three statements in a write transaction. Rings and half-sets are hidden with visible=false
 * rather than removed. Only a deleted ring's bridge links and half-sets that were never named lose
 * their rows. The live queries filter on visible=true.
 */
#include "shell/RingCatalog.h"

#include "db/SqlUtil.h"

#include <QSqlQuery>
#include <QVariant>

namespace rc::shell {

using rc::db::execOrThrow;

RingCatalog::RingCatalog(QSqlDatabase db)
    : m_db(std::move(db))
{}

QList<RingListEntry> RingCatalog::liveRings() const
{
    QSqlQuery query =
        execOrThrow(m_db, QStringLiteral("select kod,name from namering where visible=true order by kod"));
    QList<RingListEntry> rings;
    while (query.next())
        rings.append({query.value(0).toInt(), query.value(1).toString()});
    return rings;
}

bool RingCatalog::liveRingNamed(const QString& name) const
{
    // Only live rows count, so the name of a deleted ring may be used again.
    return execOrThrow(m_db, QStringLiteral("select name from namering where visible=true and name=?"),
                       {name})
        .next();
}

QString RingCatalog::ringName(int kod) const
{
    QSqlQuery query = execOrThrow(m_db, QStringLiteral("select name from namering where kod=?"), {kod});
    // Hidden rings are found too; an unknown code gives an empty string.
    return query.next() ? query.value(0).toString() : QString();
}

int RingCatalog::insertRing(const QString& name) const
{
    QSqlQuery insert = execOrThrow(m_db, QStringLiteral("insert into namering (name) values (?)"), {name});
    // The code the database assigned to the new row.
    return insert.lastInsertId().toInt();
}

void RingCatalog::rename(int kod, const QString& name) const
{
    execOrThrow(m_db, QStringLiteral("update namering set name=? where kod=?"), {name, kod});
}

void RingCatalog::markDeleted(int kod) const
{
    // The three changes are committed together, and commit() is reached only after all three
    // statements succeeded.
    rc::db::WriteTransaction tx(m_db);
    execOrThrow(m_db, QStringLiteral("delete from briges where kodnamering=?"), {kod});
    execOrThrow(m_db, QStringLiteral("update devices set visible=false where loop=?"), {kod});
    execOrThrow(m_db, QStringLiteral("update namering set visible=false where kod=?"), {kod});
    tx.commit();
}

bool RingCatalog::halfSetNameUsed(int ring, const QString& name) const
{
    // The name check is per ring: the same half-set name in another ring does not count.
    return execOrThrow(m_db,
                       QStringLiteral("select name from devices where visible=true and name=? and loop=?"),
                       {name, ring})
        .next();
}

bool RingCatalog::serialUsed(const QString& serial) const
{
    return execOrThrow(
               m_db, QStringLiteral("select serialnumber from devices where visible=true and serialnumber=?"),
               {serial})
        .next();
}

void RingCatalog::nameHalfSet(int id, const QString& name, const QString& serial) const
{
    execOrThrow(m_db, QStringLiteral("update devices set name=?,serialnumber=? where id=?"),
                {name, serial, id});
}

void RingCatalog::removeNewHalfSet(int id) const
{
    // The visible=true condition limits the delete to a live row.
    execOrThrow(m_db, QStringLiteral("delete from devices where visible=true and id=?"), {id});
}

} // namespace rc::shell
