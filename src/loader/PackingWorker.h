#pragma once

#include "loader/Firmware.h"

#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <functional>

namespace loader {

// The packing thread: chooses one move at a time, hands it over and sleeps until the board has
// carried it out (resume) or the packing is abandoned (abort).
class PackingWorker : public QThread
{
public:
    using MoveHandler = std::function<void(const PackMove&, const QList<FirmwareRecord>&)>;
    using DoneHandler = std::function<void(const QList<FirmwareRecord>&)>;

    PackingWorker(const PackingPlan& plan, MoveHandler onMove, DoneHandler onDone)
        : plan_(plan)
        , onMove_(std::move(onMove))
        , onDone_(std::move(onDone))
    {
        setObjectName(QStringLiteral("loader-packing"));
    }
    ~PackingWorker() override
    {
        abort();
        wait();
    }

    void resume() { resume_.release(); }
    void abort()
    {
        aborted_.store(true);
        resume_.release();
    }

protected:
    void run() override
    {
        while (!aborted_.load()) {
            const auto move = plan_.next();
            if (!move) {
                onDone_(plan_.table());
                return;
            }
            onMove_(*move, plan_.table());
            resume_.acquire();
        }
    }

private:
    PackingPlan plan_;
    MoveHandler onMove_;
    DoneHandler onDone_;
    QSemaphore resume_;
    std::atomic<bool> aborted_{false};
};

} // namespace loader
