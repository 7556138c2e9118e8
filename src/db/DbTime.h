#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace rc::db {

// How DateTime fields are stored: local time as text "yyyy-MM-ddTHH:mm:ss.zzz" (fixed width, so
// text order is time order and an index on the field serves range queries). It is the form Qt's
// SQLite driver itself binds for a local QDateTime, so a QDateTime in local time may be bound
// directly as well; bind UTC or offset times through toText(), which converts them to local time.
// Day numbers count days since 30 December 1899 (the journal's eventdatefloat).
class DbTime
{
public:
    static QString toText(const QDateTime& moment);
    static QDateTime fromText(const QVariant& stored); // invalid for null or malformed text
    static int dayNumber(const QDate& date);
    static QDate dateOfDayNumber(int dayNumber);

    // Bounds for "eventdate >= :from and eventdate < :to" covering whole days.
    static QString startOfDay(const QDate& date);
};

} // namespace rc::db
