#include "config/model/LinkRules.h"

#include "db/SqlUtil.h"

#include <QSqlQuery>

namespace rc::config {

using rc::db::execOrThrow;

namespace {
const QString none = QStringLiteral("отсутствует");
}

LinkRules::LinkRules(QSqlDatabase db, TableSet tables)
    : m_db(std::move(db))
    , m_tables(tables)
{}

void LinkRules::link(int a, int b) const
{
    const QString t = m_tables.linkSetup();
    // Free the previous partners of both ends, then make the pair.
    execOrThrow(
        m_db,
        QStringLiteral("update %1 set platefrom=0 where platefrom in (?,?) and kod not in (?,?)").arg(t),
        {a, b, a, b});
    execOrThrow(m_db, QStringLiteral("update %1 set platefrom=?,prmd=? where kod=?").arg(t), {b, none, a});
    execOrThrow(m_db, QStringLiteral("update %1 set platefrom=?,prmd=? where kod=?").arg(t), {a, none, b});
}

void LinkRules::unlink(int a, bool clearChannels) const
{
    const QString t = m_tables.linkSetup();
    const QString set = clearChannels ? QStringLiteral("platefrom=0,w=0,p=0") : QStringLiteral("platefrom=0");
    execOrThrow(
        m_db,
        QStringLiteral("update %1 set %2 where kod=(select platefrom from %1 where kod=?) and platefrom=?")
            .arg(t, set),
        {a, a});
    execOrThrow(m_db, QStringLiteral("update %1 set %2 where kod=?").arg(t, set), {a});
}

void LinkRules::clearOrphanChannels() const
{
    execOrThrow(m_db,
                QStringLiteral("update %1 set w=0,p=0,prmd=? where platefrom=0").arg(m_tables.linkSetup()),
                {none});
}

int LinkRules::removeDanglingLinks() const
{
    const QString t = m_tables.linkSetup();
    QSqlQuery q =
        execOrThrow(m_db,
                    QStringLiteral("update %1 set platefrom=0,w=0,p=0,prmd=? where platefrom<>0 and "
                                   "not exists (select 1 from %1 b where b.kod=%1.platefrom and "
                                   "b.platefrom=%1.kod)")
                        .arg(t),
                    {none});
    return q.numRowsAffected();
}

void LinkRules::pairStreams(int portA, int portB) const
{
    const QString t = m_tables.linkSetup();
    struct Port
    {
        int device = 0;
        int slot = 0;
        int port = 0;
    };
    const auto portOf = [&](int kod) {
        Port p;
        QSqlQuery q = execOrThrow(
            m_db, QStringLiteral("select koddevice,plate,nport from %1 where kod=?").arg(t), {kod});
        if (q.next())
            p = {q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt()};
        return p;
    };
    const Port a = portOf(portA);
    const Port b = portOf(portB);
    // Unlink A's streams (and their partners) first.
    execOrThrow(m_db,
                QStringLiteral("update %1 set platefrom=0 where kod in (select platefrom from %1 where "
                               "adjust=false and plate=? and nport=? and koddevice=? and platefrom<>0)")
                    .arg(t),
                {a.slot, a.port, a.device});
    execOrThrow(
        m_db,
        QStringLiteral("update %1 set platefrom=0 where adjust=false and plate=? and nport=? and koddevice=?")
            .arg(t),
        {a.slot, a.port, a.device});
    const auto freeStreams = [&](const Port& p) {
        QList<int> out;
        QSqlQuery q = execOrThrow(m_db,
                                  QStringLiteral("select kod from %1 where platefrom=0 and plateto=1 and "
                                                 "adjust=false and plate=? and nport=? and koddevice=? "
                                                 "order by npotok")
                                      .arg(t),
                                  {p.slot, p.port, p.device});
        while (q.next())
            out.append(q.value(0).toInt());
        return out;
    };
    const QList<int> mine = freeStreams(a);
    const QList<int> theirs = freeStreams(b);
    for (qsizetype i = 0; i < mine.size() && i < theirs.size(); ++i) {
        execOrThrow(m_db, QStringLiteral("update %1 set platefrom=? where kod=?").arg(t),
                    {theirs[i], mine[i]});
        execOrThrow(m_db, QStringLiteral("update %1 set platefrom=? where kod=?").arg(t),
                    {mine[i], theirs[i]});
    }
}

void LinkRules::createWorkingCopies(const QSqlDatabase& db, int ring)
{
    const TableSet saved = TableSet::saved(ring);
    const TableSet work = TableSet::workingCopy(ring);
    dropWorkingCopies(db, ring);
    execOrThrow(db,
                QStringLiteral("insert into %1 select * from %2 where visible=true and loop=?")
                    .arg(work.devices(), saved.devices()),
                {ring});
    execOrThrow(db,
                QStringLiteral("insert into %1 select * from %2 where kodnamering=?")
                    .arg(work.briges(), saved.briges()),
                {ring});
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
    execOrThrow(
        db,
        QStringLiteral("update %1 set chanelcount=(select w.chanelcount from %2 w where w.kod=%1.kod) "
                       "where kod in (select kod from %2 where kodnamering=?)")
            .arg(saved.briges(), work.briges()),
        {ring});
    execOrThrow(
        db, QStringLiteral("update %1 set (platefrom,canal,we,w,p,prmd)=(select w.platefrom,w.canal,w.we,w.w,"
                           "w.p,w.prmd from %2 w where w.kod=%1.kod) where kod in (select kod from %2)")
                .arg(saved.linkSetup(), work.linkSetup()));
    QString fields;
    for (const char* f : {"wzavorot", "w100", "w200", "w300", "e100", "e200", "e300", "mat_ethw", "mat_ethe",
                          "mat_w100", "mat_w200", "mat_w300", "mat_e100", "mat_e200", "mat_e300"})
        fields += (fields.isEmpty() ? QString() : QStringLiteral(",")) + QString::fromLatin1(f);
    QString selected = fields;
    selected.replace(QStringLiteral(","), QStringLiteral(",w."));
    execOrThrow(db,
                QStringLiteral("update %1 set (%3)=(select w.%4 from %2 w where w.id=%1.id) "
                               "where visible=true and id in (select id from %2 where loop=?)")
                    .arg(saved.devices(), work.devices(), fields, selected),
                {ring});
}

} // namespace rc::config
