/*
 * Converts between QDateTime and the stored local-time text, and between dates and day numbers
 * counted from 30 December 1899.
 */
#include "db/DbTime.h"

namespace rc::db {

namespace {

const QString storedFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

QDate dayZero()
{
    return QDate(1899, 12, 30);
}

} // namespace

QString DbTime::toText(const QDateTime& moment)
{
    return moment.toLocalTime().toString(storedFormat);
}

QDateTime DbTime::fromText(const QVariant& stored)
{
    if (stored.isNull())
        return {};
    const QString text = stored.toString();
    QDateTime moment = QDateTime::fromString(text, storedFormat);
    if (!moment.isValid())
        moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    return moment;
}

int DbTime::dayNumber(const QDate& date)
{
    // The day after the zero day gives 1; dates before it give negative numbers.
    return static_cast<int>(dayZero().daysTo(date));
}

QDate DbTime::dateOfDayNumber(int dayNumber)
{
    return dayZero().addDays(dayNumber);
}

QString DbTime::startOfDay(const QDate& date)
{
    return toText(date.startOfDay());
}

} // namespace rc::db
