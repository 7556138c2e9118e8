/*
 * Runs the monitoring side's database and engine in their own QThread and shares a work list with
 * other threads. start() launches the thread and blocks on a semaphore until openInThread() has
 * run from the thread's started signal, so the caller learns whether the connection opened. The
 * engine factory runs only after a successful open. stop() ends the event loop and waits, and
 * closeInThread(), wired to finished, deletes the engine before the database. The work list and
 * the last error sit under one mutex; the engine pointer, the flags and a generation counter are
 * atomics read without locking.
 */
#include "shell/MonitoringThread.h"

#include "db/Database.h"
#include "db/SqlUtil.h"

#include <QMutexLocker>
#include <QSemaphore>

namespace rc::shell {

MonitoringThread::MonitoringThread(const QString& dataFolder, const rc::db::CurrentUser& currentUser,
                                   rc::db::JournalNotifier* notifier, QObject* parent)
    : QObject(parent)
    , m_dataFolder(dataFolder)
    , m_currentUser(currentUser)
    , m_notifier(notifier)
{
    m_thread.setObjectName(QStringLiteral("TMonitoring"));
}

MonitoringThread::~MonitoringThread()
{
    stop();
}

bool MonitoringThread::start()
{
    // A second start() does not relaunch the thread; it reports the state of the connection from
    // the first launch.
    if (m_thread.isRunning())
        return m_connectionOpen.load();
    // The semaphore lives on the caller's stack; acquire() below keeps this frame alive until the
    // thread has released it.
    QSemaphore opened;
    // A direct connection makes openInThread() run in the new thread itself, so the database is
    // created there.
    auto starter = connect(
        &m_thread, &QThread::started, &m_thread,
        [this, &opened] {
            openInThread();
            opened.release();
        },
        Qt::DirectConnection);
    // Runs in the thread after its event loop has ended: the engine goes first, then the connection.
    connect(
        &m_thread, &QThread::finished, &m_thread, [this] { closeInThread(); }, Qt::DirectConnection);
    m_thread.start(QThread::LowestPriority);
    // Blocks until openInThread() has returned, whether the open succeeded or failed.
    opened.acquire();
    // Only the started handler is removed, because its lambda refers to the local semaphore; the
    // finished handler stays until stop().
    disconnect(starter);
    return m_connectionOpen.load();
}

void MonitoringThread::openInThread()
{
    try {
        m_database = std::make_unique<rc::db::MonitoringDatabase>(m_dataFolder, m_currentUser, m_notifier);
        m_connectionOpen.store(true);
    } catch (const rc::db::DbError& e) {
        QMutexLocker lock(&m_mutex);
        m_error = e.message();
        return;
    }
    // When the open failed, the early return above skips this step, so the factory never runs and
    // engine() stays null.
    if (m_factory) {
        QObject* engine = m_factory(*m_database, *this);
        m_engine.store(engine);
        if (engine)
            emit engineReady(engine);
    }
}

void MonitoringThread::closeInThread()
{
    // The engine goes before the database it was built on, and the exchange leaves engine() null
    // afterwards.
    delete m_engine.exchange(nullptr);
    m_database.reset();
    m_connectionOpen.store(false);
}

void MonitoringThread::stop()
{
    if (!m_thread.isRunning())
        return;
    m_exiting.store(true);
    m_thread.requestInterruption();
    m_thread.quit();
    m_thread.wait();
    // The finished handler is removed because start() connects a fresh closeInThread() each time,
    // so a later start() does not add a second one.
    disconnect(&m_thread, &QThread::finished, &m_thread, nullptr);
}

QString MonitoringThread::error() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

void MonitoringThread::setWorkList(const rc::db::WorkList& list)
{
    {
        QMutexLocker lock(&m_mutex);
        m_workList = list;
    }
    // Each replacement gets a new number, so a reader can tell whether the list it holds is stale;
    // the signal is emitted after the lock is released.
    const quint64 generation = ++m_generation;
    emit workListChanged(generation);
}

rc::db::WorkList MonitoringThread::workList() const
{
    QMutexLocker lock(&m_mutex);
    return m_workList;
}

void MonitoringThread::setRingFlag(int loop, bool ring)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        for (rc::db::WorkItem& item : m_workList) {
            if (item.loop == loop && item.ring != ring) {
                item.ring = ring;
                changed = true;
            }
        }
    }
    // The generation advances only when at least one row's flag actually changed.
    if (changed)
        emit workListChanged(++m_generation);
}

} // namespace rc::shell
