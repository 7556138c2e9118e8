#pragma once

#include "journal/JournalModel.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace rc::journal {

// The number of events per day and category of a journal view, for the plot of the viewer and the report.
struct EventsPerDay
{
    struct Series
    {
        int category = 0; // CategName.kod as stored (-1 for link events)
        QString name; // the category's name; "Связь" for the link events the dictionary does not know
        QList<int> counts; // one per day of `days`
    };

    QList<QDate> days; // every day from the first to the last day with events (at most maxDays, the newest)
    QList<Series> series;
    qint64 total = 0;

    static constexpr int maxDays = 62;

    bool isEmpty() const { return total == 0; }
    // Counts what a view holds. Throws rc::db::DbError.
    static EventsPerDay count(const QSqlDatabase& db, const JournalScope& scope);
};

} // namespace rc::journal
