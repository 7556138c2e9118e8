/*
 * Clears the statistics journal, whole or for a period of days. Then, in one write transaction, it
 * purges hidden records that no journal row refers to any more and writes a journal entry
 * recording the cleaning. A period holding every row is handled as the whole journal; other
 * periods are deleted in bounded steps, each committed on its own, before that final transaction.
 * CleaningRequest travels as a QVariantMap payload with fixed keys and supplies the entry's text.
 */
#include "journal/JournalCleaner.h"

#include "db/DbTime.h"
#include "db/Schema.h"
#include "db/SqlUtil.h"

#include <QSqlQuery>

namespace rc::journal {

using rc::db::DbTime;
using rc::db::execOrThrow;
using rc::db::WriteTransaction;

namespace {

const QString fromKey = QStringLiteral("from");
const QString toKey = QStringLiteral("to");
const QString periodKey = QStringLiteral("period");
const QString userKey = QStringLiteral("user");

constexpr int cleaningOption = 76;     // "Чистка журнала статистики"
constexpr int userActionCategory = 15; // "Работа пользователя"

bool tableExists(const QSqlDatabase& db, const QString& table)
{
    // Matches the name regardless of case.
    QSqlQuery q = execOrThrow(
        db, QStringLiteral("select 1 from sqlite_master where type='table' and name=? collate nocase"),
        {table});
    return q.next();
}

QList<int> column(const QSqlDatabase& db, const QString& sql)
{
    QList<int> values;
    QSqlQuery q = execOrThrow(db, sql);
    while (q.next())
        values << q.value(0).toInt();
    return values;
}

// The condition of the period's rows: the day numbers, and the same days as a range of the date index.
QString periodCondition()
{
    // The four placeholders take, in order: the start of `from`, the start of the day after `to`,
    // and the day numbers of `from` and `to`. periodValues supplies them in that order.
    return QStringLiteral("eventdate>=? and eventdate<? and eventdatefloat>=? and eventdatefloat<=?");
}

QVariantList periodValues(const CleaningRequest& r)
{
    // The text range is half-open at the start of the day after `to`, so events late on the last
    // day stay inside; the day-number range is closed at both ends.
    return {DbTime::startOfDay(r.from), DbTime::startOfDay(r.to.addDays(1)), DbTime::dayNumber(r.from),
            DbTime::dayNumber(r.to)};
}

} // namespace

QVariantMap CleaningRequest::toPayload() const
{
    return {{periodKey, period}, {fromKey, from}, {toKey, to}, {userKey, user}};
}

CleaningRequest CleaningRequest::fromPayload(const QVariantMap& payload)
{
    CleaningRequest r;
    // A missing key converts to its default: false, an invalid date or 0.
    r.period = payload.value(periodKey).toBool();
    r.from = payload.value(fromKey).toDate();
    r.to = payload.value(toKey).toDate();
    r.user = payload.value(userKey).toInt();
    return r;
}

QString CleaningRequest::journalText() const
{
    if (!period)
        return QStringLiteral("Очистил весь журнал");
    return QStringLiteral("Очистил за период с ") + from.toString(QStringLiteral("dd.MM.yyyy")) +
           QStringLiteral(" по ") + to.toString(QStringLiteral("dd.MM.yyyy"));
}

CleaningResult JournalCleaner::clean(const QSqlDatabase& db, const CleaningRequest& request,
                                     const QDateTime& now, int stepRows)
{
    CleaningResult result;
    // An invalid request changes nothing and returns ok false with the message.
    if (!request.isValid()) {
        result.error = QStringLiteral("Дата начала интервала не может быть больше даты окончания интервала.");
        return result;
    }
    try {
        bool everything = !request.period;
        if (request.period) {
            // A period that holds every row is the whole journal (removed at once, below).
            QSqlQuery outside = execOrThrow(db,
                                            QStringLiteral("select 1 from statistics where not (") +
                                                periodCondition() + QStringLiteral(") limit 1"),
                                            periodValues(request));
            // No row outside the period means the period covers the whole journal, an empty
            // journal included.
            everything = !outside.next();
            // A statement left open would keep a read transaction that no write transaction can follow
            // once another connection has written.
            outside.finish();
        }
        if (!everything) {
            // The period's rows, a step at a time: each step is a transaction of its own, so that a write of
            // another connection waits for one step, never for the whole removal.
            const QString step =
                QStringLiteral("delete from statistics where kod in (select kod from statistics where ") +
                periodCondition() + QStringLiteral(" limit ?)");
            for (;;) {
                WriteTransaction tx(db);
                // stepRows is appended as the fifth value, the limit of the inner select.
                QSqlQuery q = execOrThrow(db, step, periodValues(request) << stepRows);
                const int removed = q.numRowsAffected();
                q.finish();
                tx.commit();
                // numRowsAffected may report -1 when unknown, which is counted as 0.
                result.rowsRemoved += std::max(removed, 0);
                // A short step ends the loop. With stepRows 1000 and 2500 rows, the steps remove
                // 1000, 1000 and 500. With exactly 2000 rows, a third, empty step is needed to see
                // the end.
                if (removed < stepRows)
                    break;
            }
        }

        // Everything from here commits together, and a DbError rolls it back through the
        // destructor. Steps already committed above stay removed and stay counted in rowsRemoved.
        WriteTransaction tx(db);
        if (everything) {
            // Without a condition the database drops the table's pages at once, however many rows it holds.
            QSqlQuery all = execOrThrow(db, QStringLiteral("delete from statistics"));
            result.rowsRemoved = std::max(all.numRowsAffected(), 0);
        }
        // Hidden tempdevices rows go whatever the journal holds.
        execOrThrow(db, QStringLiteral("delete from tempdevices where visible=false"));

        // Deleted half-sets the journal no longer names, with their link setup and cross-connect rows.
        QList<QPair<int, int>> devices; // id, ring
        {
            QSqlQuery q =
                execOrThrow(db, QStringLiteral("select id, loop from devices d where visible=false and not "
                                               "exists (select 1 from statistics s where s.koddevice=d.id)"));
            while (q.next())
                devices << qMakePair(q.value(0).toInt(), q.value(1).toInt());
        }
        for (const auto& [id, ring] : std::as_const(devices)) {
            for (const QString& table :
                 {rc::db::Schema::linkSetupTable(ring), rc::db::Schema::tempLinkSetupTable(ring)}) {
                // Rows are looked for only in rings with a positive code, and a missing table is
                // skipped rather than raising an error.
                if (ring > 0 && tableExists(db, table))
                    execOrThrow(db, QStringLiteral("delete from %1 where koddevice=?").arg(table), {id});
            }
            execOrThrow(db, QStringLiteral("delete from briges where devicefrom=? or deviceto=?"), {id, id});
            execOrThrow(db, QStringLiteral("delete from tempbriges where devicefrom=? or deviceto=?"),
                        {id, id});
            execOrThrow(db, QStringLiteral("delete from devices where visible=false and id=?"), {id});
            ++result.devicesPurged;
        }
        // Rings and users are purged only when hidden or inactive and no journal row names them,
        // checked after the deletions above.
        const QList<int> rings =
            column(db, QStringLiteral("select kod from namering n where visible=false and not exists "
                                      "(select 1 from statistics s where s.kodloop=n.kod)"));
        for (int kod : rings)
            execOrThrow(db, QStringLiteral("delete from namering where visible=false and kod=?"), {kod});
        result.ringsPurged = int(rings.size());
        const QList<int> users =
            column(db, QStringLiteral("select users from users u where act=false and not exists "
                                      "(select 1 from statistics s where s.polz=u.users)"));
        for (int code : users)
            execOrThrow(db, QStringLiteral("delete from users where act=false and users=?"), {code});
        result.usersPurged = int(users.size());

        // The entry is written in the same transaction, so it exists exactly when the purge
        // committed. Its device and ring codes are 0, and its time is `now`, stored as text and as
        // the local day number.
        execOrThrow(
            db,
            QStringLiteral("insert into statistics (koddevice,command,ntract,event,eventdate,eventdatefloat,"
                           "kodloop,polz) values (0,?,?,?,?,?,0,?)"),
            {userActionCategory, cleaningOption, request.journalText(), DbTime::toText(now),
             DbTime::dayNumber(now.toLocalTime().date()), request.user});
        tx.commit();
        result.ok = true;
    } catch (const rc::db::DbError& e) {
        result.error = e.message();
    }
    return result;
}

} // namespace rc::journal
