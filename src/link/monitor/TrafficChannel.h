#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMutex>
#include <atomic>

namespace rc::link {

// The bytes received on the link on their way from the monitoring thread to the terminal window.
//
// The engine puts every received chunk in; the window takes what has gathered. Only while the window is open
// (shown) is anything kept, and never more than `limit` bytes: when the window falls behind, what waits is
// dropped and counted, so a gateway that streams without end costs neither memory nor a growing queue of
// events in the GUI thread. The engine tells the window only when nothing was waiting for it yet, so at most
// one such notice is ever on its way. The terminal log file is written by the engine and keeps every byte.
//
// Thread-safe.
class TrafficChannel
{
public:
    static constexpr qsizetype DefaultLimit = 256 * 1024;

    struct Batch
    {
        QByteArray bytes;
        qint64 dropped = 0; // bytes that did not wait for the window since the last batch
    };

    explicit TrafficChannel(qsizetype limit = DefaultLimit);

    // The window is shown (true) or hidden; hiding drops what waits.
    void setOpen(bool open);
    bool isOpen() const { return m_open.load(); }

    // Received bytes (engine thread). True when the window must be told: nothing was waiting for it before.
    bool push(QByteArrayView bytes);
    // Everything that waits (window thread); the next push tells the window again.
    Batch take();

    qsizetype pending() const;
    qsizetype limit() const { return m_limit; }

private:
    const qsizetype m_limit;
    std::atomic<bool> m_open{false};
    mutable QMutex m_mutex;
    QByteArray m_bytes;
    qint64 m_dropped = 0;
    bool m_told = false;
};

} // namespace rc::link
