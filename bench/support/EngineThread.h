// The monitoring engine in a thread of its own with its own database connection, as in the program, for the
// bench programs that drive it. Header only; needs rc_monitor.
#pragma once

#include "db/Database.h"
#include "db/WorkList.h"
#include "link/monitor/MonitoringEngine.h"

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>

namespace rc::bench {

class EngineThread
{
public:
    EngineThread()
    {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
    }
    ~EngineThread() { stop(); }
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    // Runs `f` in the engine thread and waits for it.
    template <typename F> void call(F&& f)
    {
        QMetaObject::invokeMethod(&m_anchor, std::forward<F>(f), Qt::BlockingQueuedConnection);
    }

    // Makes the engine's connection to the database in `dataFolder` and the engine in the engine thread;
    // `setUp` runs there on the new engine before it is given the work list and started.
    void start(const QString& dataFolder, const rc::db::CurrentUser& user, rc::link::RequestBoard& board,
               std::unique_ptr<rc::link::ReplyParsers> parsers, const rc::link::EngineOptions& options,
               const rc::db::WorkList& list,
               const std::function<void(rc::link::MonitoringEngine&)>& setUp = {})
    {
        call([&] {
            m_tmdm = std::make_unique<rc::db::MonitoringDatabase>(dataFolder, user, nullptr);
            m_engine = std::make_unique<rc::link::MonitoringEngine>(m_tmdm->database(), m_tmdm->journal(),
                                                                    board, std::move(parsers), options);
            if (setUp)
                setUp(*m_engine);
            m_engine->setWorkList(list);
            m_engine->start();
        });
    }

    // The engine: only for calls run in the engine thread (see call()).
    rc::link::MonitoringEngine& engine() { return *m_engine; }

    // The commands the engine has sent so far.
    qint64 commandsSent()
    {
        qint64 n = 0;
        call([&] { n = qint64(m_engine->commandsSent()); });
        return n;
    }

    // Of those, the commands sent before the reply to the one before was read.
    qint64 commandsSentAhead()
    {
        qint64 n = 0;
        call([&] { n = qint64(m_engine->commandsSentAhead()); });
        return n;
    }

    // Destroys the engine and its connection in the engine thread and ends the thread.
    void stop()
    {
        if (!m_thread.isRunning())
            return;
        call([&] {
            m_engine.reset();
            m_tmdm.reset();
        });
        m_thread.quit();
        m_thread.wait();
    }

private:
    QThread m_thread;
    QObject m_anchor; // runs calls in the engine thread
    std::unique_ptr<rc::db::MonitoringDatabase> m_tmdm;
    std::unique_ptr<rc::link::MonitoringEngine> m_engine;
};

} // namespace rc::bench
