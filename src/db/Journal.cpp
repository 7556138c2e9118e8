/*
 * Writes journal rows into the statistics table through the same prepared insert, and after each
 * successful write announces the new key through the JournalNotifier. GeneralJournalWriter stores
 * category 15 with a user the caller gives and a clock that can be replaced.
 * MonitoringJournalWriter maps engine categories, takes the user from CurrentUser, drops events
 * that have no ring, and can write a burst in one transaction. A failed write comes back as a
 * result value, with the text kept in m_lastError.
 */
#include "db/Journal.h"

#include "db/DbTime.h"
#include "db/Dictionaries.h"
#include "db/SqlUtil.h"

#include <QLoggingCategory>
#include <QSqlError>

namespace rc::db {

namespace {

Q_LOGGING_CATEGORY(lcJournal, "rc.db.journal")

const QString insertSql = QStringLiteral(
    "insert into statistics (koddevice,command,ntract,event,eventdate,eventdatefloat,kodloop,polz) "
    "values (:koddevice,:command,:ntract,coalesce(:event,''),:eventdate,:eventdatefloat,:kodloop,:polz)");

// One row before binding: category goes to command, option to ntract, ring to kodloop and user to
// polz.
struct Row
{
    int device;
    int category;
    int option;
    QString text;
    QDateTime moment;
    int ring;
    int user;
};

// Binds and runs the shared insert; returns the new key or 0 with *error set.
qint64 insertRow(QSqlQuery& query, const Row& row, QString* error)
{
    // Named placeholders are bound again on each call, so one prepared query serves every row.
    query.bindValue(QStringLiteral(":koddevice"), row.device);
    query.bindValue(QStringLiteral(":command"), row.category);
    query.bindValue(QStringLiteral(":ntract"), row.option);
    // Where :event arrives as NULL, the coalesce in the SQL stores '' instead.
    query.bindValue(QStringLiteral(":event"), row.text);
    query.bindValue(QStringLiteral(":eventdate"), DbTime::toText(row.moment));
    // The day number comes from the moment's local date, the same conversion toText uses, so
    // eventdate and eventdatefloat always name the same day, even for a UTC moment near midnight.
    query.bindValue(QStringLiteral(":eventdatefloat"), DbTime::dayNumber(row.moment.toLocalTime().date()));
    query.bindValue(QStringLiteral(":kodloop"), row.ring);
    query.bindValue(QStringLiteral(":polz"), row.user);
    if (!query.exec()) {
        *error = QStringLiteral("journal insert failed: %1").arg(query.lastError().text());
        qCWarning(lcJournal).noquote() << *error;
        return 0;
    }
    // The new kod is positive. The 0 returned above is what callers test with kod <= 0.
    return query.lastInsertId().toLongLong();
}

QSqlQuery prepareInsert(const QSqlDatabase& db, QString* error)
{
    QSqlQuery query(db);
    // The query is returned even when prepare fails; each later exec then fails and reports
    // through insertRow.
    if (!query.prepare(insertSql)) {
        *error = QStringLiteral("journal insert cannot be prepared: %1").arg(query.lastError().text());
        qCWarning(lcJournal).noquote() << *error;
    }
    return query;
}

} // namespace

int CurrentUser::loggedOutCode(const QSqlDatabase& db)
{
    QSqlQuery query = execOrThrow(db, QStringLiteral("select 1 from users where act=true limit 1"));
    // One live row is enough; "limit 1" stops at the first one.
    return query.next() ? nobody : noLiveUser;
}

GeneralJournalWriter::GeneralJournalWriter(const QSqlDatabase& db, JournalNotifier* notifier)
    : m_insert(prepareInsert(db, &m_lastError))
    , m_notifier(notifier)
    , m_clock([] { return QDateTime::currentDateTime(); })
{}

void GeneralJournalWriter::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

bool GeneralJournalWriter::write(int option, int user, int device, int ring, const QString& text)
{
    // The moment comes from m_clock, so a test can fix both eventdate and eventdatefloat.
    const Row row{device, Dictionaries::userActionCategory, option, text, m_clock(), ring, user};
    const qint64 kod = insertRow(m_insert, row, &m_lastError);
    if (kod <= 0)
        return false;
    if (m_notifier)
        emit m_notifier->rowsAdded(kod, 1);
    return true;
}

MonitoringJournalWriter::MonitoringJournalWriter(const QSqlDatabase& db, const CurrentUser& user,
                                                 JournalNotifier* notifier)
    : m_db(db)
    , m_insert(prepareInsert(db, &m_lastError))
    , m_user(user)
    , m_notifier(notifier)
{}

int MonitoringJournalWriter::storedCategory(int category)
{
    // Examples: 21 and 30 give 4, 15 stays 15, and 31 stays 31.
    return category >= 21 && category <= 30 ? 4 : category;
}

bool MonitoringJournalWriter::insert(const JournalEvent& event, qint64* kod)
{
    const int category = storedCategory(event.category);
    // The test runs after mapping; categories 21..30 become 4 and so never take the current user.
    const int user = category == Dictionaries::userActionCategory ? m_user.code() : 0;
    // An event without a valid moment is stamped with the local time of writing.
    const QDateTime moment = event.moment.isValid() ? event.moment : QDateTime::currentDateTime();
    const Row row{event.device, category, event.option, event.text, moment, event.ring, user};
    *kod = insertRow(m_insert, row, &m_lastError);
    return *kod > 0;
}

MonitoringJournalWriter::Result MonitoringJournalWriter::write(const JournalEvent& event)
{
    if (event.ring == 0)
        return Result::Skipped;
    qint64 kod = 0;
    if (!insert(event, &kod))
        return Result::Failed;
    if (m_notifier)
        emit m_notifier->rowsAdded(kod, 1);
    return Result::Added;
}

int MonitoringJournalWriter::writeBurst(const QList<JournalEvent>& events)
{
    int added = 0;
    qint64 lastKod = 0;
    // A failed insert returns -1 from inside the try without calling commit(). It leaves the rows
    // to the transaction's handling, and no signal is sent.
    try {
        WriteTransaction tx(m_db);
        for (const JournalEvent& event : events) {
            if (event.ring == 0)
                continue;
            if (!insert(event, &lastKod))
                return -1;
            ++added;
        }
        tx.commit();
    } catch (const DbError& e) {
        m_lastError = e.message();
        qCWarning(lcJournal).noquote() << m_lastError;
        return -1;
    }
    // One signal covers the whole burst. Skipped events leave lastKod alone, so it holds the key
    // of the last row written. A burst with nothing to write commits nothing and returns 0 without
    // a signal.
    if (added > 0 && m_notifier)
        emit m_notifier->rowsAdded(lastKod, added);
    return added;
}

} // namespace rc::db
