/*
 * Counts journal events per day and category for a journal scope in one grouped query. Keeps at
 * most the newest maxDays days, ending at the last day with events. Names each category from
 * categname and drops categories with no events in that window.
 */
#include "journal/EventsPerDay.h"

#include "db/DbTime.h"
#include "db/SqlUtil.h"

#include <QMap>
#include <QSqlQuery>

namespace rc::journal {

EventsPerDay EventsPerDay::count(const QSqlDatabase& db, const JournalScope& scope)
{
    EventsPerDay out;
    // An empty scope returns no days and no series without touching the database.
    if (scope.count == 0)
        return out;
    QVariantList values;
    // The unary plus on s.kod keeps SQLite from using an index on kod for that term; values are
    // collected in placeholder order, lastKod first.
    const QString sql =
        QStringLiteral("select s.eventdatefloat, s.command, count(*) from Statistics s where +s.kod<=?") +
        [&] {
            values << scope.lastKod;
            const SqlClause where = scope.filter.where(JournalFilter::Plan::Indexed);
            values << where.values;
            return where.isEmpty() ? QString() : QStringLiteral(" and ") + where.sql;
        }() +
        QStringLiteral(" group by s.eventdatefloat, s.command");
    QMap<int, QMap<int, int>> byCategory; // category -> day number -> count
    int firstDay = 0;
    int lastDay = 0;
    bool any = false;
    QSqlQuery q = rc::db::execOrThrow(db, sql, values);
    while (q.next()) {
        const int day = q.value(0).toInt();
        const int category = q.value(1).toInt();
        const int n = q.value(2).toInt();
        byCategory[category][day] += n;
        firstDay = any ? std::min(firstDay, day) : day;
        lastDay = any ? std::max(lastDay, day) : day;
        any = true;
    }
    q.finish();
    if (!any)
        return out;
    // With events on days 100 and 300, firstDay becomes max(100, 300 - 61) = 239, so the days
    // listed are 239 to 300, which is 62 days.
    firstDay = std::max(firstDay, lastDay - maxDays + 1);
    for (int day = firstDay; day <= lastDay; ++day)
        out.days << rc::db::DbTime::dateOfDayNumber(day);

    QMap<int, QString> names;
    QSqlQuery categories = rc::db::execOrThrow(db, QStringLiteral("select kod, name from categname"));
    while (categories.next())
        names.insert(categories.value(0).toInt(), categories.value(1).toString());
    categories.finish();
    for (auto it = byCategory.cbegin(); it != byCategory.cend(); ++it) {
        Series series;
        series.category = it.key();
        series.name = names.value(it.key());
        // A category missing from categname, or with an empty name, is labelled "Связь" when its
        // code is -1 and by its number otherwise.
        if (series.name.isEmpty())
            series.name = it.key() == -1 ? QStringLiteral("Связь") : QString::number(it.key());
        qint64 inRange = 0;
        for (int day = firstDay; day <= lastDay; ++day) {
            const int n = it->value(day);
            series.counts << n;
            inRange += n;
        }
        // Series come out in ascending category code; counts outside the window are not added, so
        // total covers only the listed days.
        if (inRange == 0)
            continue;
        out.total += inRange;
        out.series << series;
    }
    return out;
}

} // namespace rc::journal
