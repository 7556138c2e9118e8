#pragma once

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

namespace rc::journal {

// What the operator asked to clean: the whole journal or the days from `from` to `to`, for a user.
struct CleaningRequest
{
    bool period = false;
    QDate from;
    QDate to;
    int user = 0; // the current user when asked (journalled with the cleaning)

    // The request as the cleaning window publishes it for the monitoring engine, and back.
    QVariantMap toPayload() const;
    static CleaningRequest fromPayload(const QVariantMap& payload);
    // A period whose start lies after its end cannot be cleaned.
    bool isValid() const { return !period || (from.isValid() && to.isValid() && from <= to); }
    // The journal text: "Очистил весь журнал" or "Очистил за период с <from> по <to>".
    QString journalText() const;
};

struct CleaningResult
{
    bool ok = false;
    qint64 rowsRemoved = 0;
    int devicesPurged = 0;
    int ringsPurged = 0;
    int usersPurged = 0;
    QString error;
};

// Cleans the journal and purges what was deleted earlier and is no longer named by it. Runs on the
// monitoring engine's connection, so it never overlaps with the engine's own database work:
//
//   1. the journal rows (all, or those of the days of the period);
//   2. the deleted rows of TempDevices;
//   3. every deleted half-set no journal row names, with its rows of its ring's LinkSetup and TempLinkSetup
//      tables and the rows of Briges and TempBriges that name it;
//   4. every deleted ring and every deleted user no journal row names;
//   5. the journal event "Чистка журнала статистики" (option 76) for the user.
//
// A large removal goes in steps of its own transactions, so that the program's other writes (the
// journal of operator actions) wait for one step only; the purge and the journal event are one
// transaction. A refused request (a reversed period) changes nothing.
class JournalCleaner
{
public:
    static constexpr int defaultStepRows = 5000;

    // `stepRows`: rows removed per step of a period's removal.
    static CleaningResult clean(const QSqlDatabase& db, const CleaningRequest& request,
                                const QDateTime& now = QDateTime::currentDateTime(),
                                int stepRows = defaultStepRows);
};

} // namespace rc::journal
