#pragma once

#include "db/WorkList.h"

#include <QMutex>
#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

namespace rc::db {
class CurrentUser;
class JournalNotifier;
class MonitoringDatabase;
} // namespace rc::db

namespace rc::shell {

// The monitoring thread: a QThread with its own event loop that lives for the whole run, with the
// monitoring side's own data module ("TMDM": connection and monitoring journal writer), opened and
// closed in that thread. Started at
// the lowest priority while the frame is built, stopped when the program ends.
//
// The monitoring engine plugs in through setEngineFactory(): the factory runs in the thread right
// after the connection has been opened and returns the engine object, which then lives in the
// thread and is deleted there when the thread stops (before the connection closes, so the engine
// closes its TELNET link in its destructor). The frame publishes the work list here; the engine
// reads workList() whenever it wants (any thread) and may follow workListChanged().
class MonitoringThread : public QObject
{
    Q_OBJECT
public:
    // Runs in the monitoring thread; `tmdm` is the thread's own data module (connection and
    // monitoring journal writer).
    using EngineFactory = std::function<QObject*(rc::db::MonitoringDatabase& tmdm, MonitoringThread& host)>;

    MonitoringThread(const QString& dataFolder, const rc::db::CurrentUser& currentUser,
                     rc::db::JournalNotifier* notifier, QObject* parent = nullptr);
    ~MonitoringThread() override;

    void setEngineFactory(EngineFactory factory) { m_factory = std::move(factory); }

    // Starts the thread at the lowest priority and waits until its connection is open.
    // Returns false (with error()) when the connection could not be opened; the thread then runs idle.
    bool start();
    // Raises the exit flag, stops the thread's event loop and waits for it.
    void stop();
    bool isRunning() const { return m_thread.isRunning(); }
    QThread* thread() { return &m_thread; }
    QString error() const;

    // The exit flag: raised once the operator has confirmed the end of the program.
    bool exiting() const { return m_exiting.load(); }
    void setExiting() { m_exiting.store(true); }

    // The engine object made by the factory (null before start or without a factory).
    QObject* engine() const { return m_engine.load(); }
    // Whether the thread's connection is open.
    bool connectionOpen() const { return m_connectionOpen.load(); }

    // The monitoring work list: replaced as a whole by the frame, read by the engine.
    void setWorkList(const rc::db::WorkList& list);
    rc::db::WorkList workList() const;
    // Gives every row of ring `loop` the closed-ring flag (the ring window's ring check).
    void setRingFlag(int loop, bool ring);
    quint64 workListGeneration() const { return m_generation.load(); }

signals:
    void workListChanged(quint64 generation);
    // Emitted from the monitoring thread once the engine exists.
    void engineReady(QObject* engine);

private:
    void openInThread();
    void closeInThread();

    QString m_dataFolder;
    QThread m_thread;
    EngineFactory m_factory;
    const rc::db::CurrentUser& m_currentUser;
    rc::db::JournalNotifier* m_notifier;
    std::unique_ptr<rc::db::MonitoringDatabase> m_database; // created and destroyed in m_thread
    std::atomic<QObject*> m_engine{nullptr};
    std::atomic<bool> m_exiting{false};
    std::atomic<bool> m_connectionOpen{false};
    std::atomic<quint64> m_generation{0};
    mutable QMutex m_mutex; // guards m_workList and m_error
    rc::db::WorkList m_workList;
    QString m_error;
};

} // namespace rc::shell
