#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <utility>

namespace rc::shell {

// Runs an update of the windows at most once per interval (a frame interval: 50 ms gives 20 updates a
// second). A request within the interval after the last run is served when the interval ends, together
// with every request made meanwhile; a request after a quiet interval is served at once. GUI thread.
class UpdatePacer : public QObject
{
public:
    static constexpr std::chrono::milliseconds FrameInterval{50};

    explicit UpdatePacer(std::function<void()> update, std::chrono::milliseconds interval = FrameInterval,
                         QObject* parent = nullptr)
        : QObject(parent)
        , m_update(std::move(update))
        , m_interval(interval)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &UpdatePacer::run);
    }

    void request()
    {
        if (m_timer.isActive())
            return;
        const qint64 since = m_last.isValid() ? m_last.elapsed() : m_interval.count();
        if (since >= m_interval.count())
            run();
        else
            m_timer.start(std::chrono::milliseconds(m_interval.count() - since));
    }
    bool isWaiting() const { return m_timer.isActive(); }

private:
    void run()
    {
        m_last.start();
        m_update();
    }

    std::function<void()> m_update;
    std::chrono::milliseconds m_interval;
    QTimer m_timer;
    QElapsedTimer m_last;
};

} // namespace rc::shell
