#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <atomic>
#include <functional>

namespace rc::db {

// Announces rows added to the journal (Statistics), for an auto-refreshing journal window.
// The writers emit from the thread they run on; a receiver in another thread gets the signal
// queued (the default connection does that), so one notifier serves both writers. It must
// outlive the writers that use it.
class JournalNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // count rows were added; lastKod is the key of the last of them.
    void rowsAdded(qint64 lastKod, int count);
};

// The program-wide current user: 0 = nobody logged in, -1 = no live user exists (everything is
// allowed), otherwise Users.Users of the logged-in user. Readable from any thread.
class CurrentUser
{
public:
    static constexpr int nobody = 0;
    static constexpr int noLiveUser = -1;

    int code() const { return m_code.load(std::memory_order_relaxed); }
    void setCode(int code) { m_code.store(code, std::memory_order_relaxed); }

    // The code for "not logged in": -1 when Users holds no live row (act=true), otherwise 0.
    // Throws DbError on failure.
    static int loggedOutCode(const QSqlDatabase& db);

private:
    std::atomic<int> m_code{nobody};
};

// One journal event as the monitoring engine reports it.
struct JournalEvent
{
    int device = 0; // Devices.id, 0 = none
    int ring = 0;   // NameRing.kod; an event without a ring is not written
    int category = 0;
    int option = 0; // ntract
    QDateTime moment;
    QString text;
};

// Appends user-action rows (category 15) to the journal on the GUI connection (Tdm).
// Reuses one prepared insert; must be destroyed before its connection. GUI thread only.
// A failed insert is returned as false with lastError() set; it is never swallowed silently.
class GeneralJournalWriter
{
public:
    explicit GeneralJournalWriter(const QSqlDatabase& db, JournalNotifier* notifier = nullptr);

    // Appends one row: kodDevice = device, command = 15, ntract = option, event = text,
    // eventdate = now, eventdatefloat = today's day number, kodloop = ring, polz = user.
    bool write(int option, int user, int device, int ring, const QString& text = {});

    // Where "now" comes from (the local clock unless replaced, e.g. by a test).
    void setClock(std::function<QDateTime()> clock);
    QString lastError() const { return m_lastError; }

private:
    QSqlQuery m_insert;
    JournalNotifier* m_notifier;
    std::function<QDateTime()> m_clock;
    QString m_lastError;
};

// Appends the events the monitoring engine reports, on the engine's own connection (TMDM).
// Must be created, used and destroyed on the engine thread, before its connection goes.
class MonitoringJournalWriter
{
public:
    enum class Result
    {
        Added,
        Skipped, // the event has no ring: nothing written
        Failed   // see lastError()
    };

    MonitoringJournalWriter(const QSqlDatabase& db, const CurrentUser& user,
                            JournalNotifier* notifier = nullptr);

    // Appends one row: categories 21..30 are stored as 4; polz = the current user for category
    // 15, otherwise 0; eventdatefloat = the day number of the event's moment.
    Result write(const JournalEvent& event);
    // Appends several events in one transaction (all or none); events without a ring are
    // skipped. Returns the number of rows added, or -1 on failure (nothing added).
    int writeBurst(const QList<JournalEvent>& events);

    static int storedCategory(int category);
    QString lastError() const { return m_lastError; }

private:
    bool insert(const JournalEvent& event, qint64* kod);

    QSqlDatabase m_db;
    QSqlQuery m_insert;
    const CurrentUser& m_user;
    JournalNotifier* m_notifier;
    QString m_lastError;
};

} // namespace rc::db
