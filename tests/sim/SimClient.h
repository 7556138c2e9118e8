#pragma once

// A small TELNET client for tests against the ring simulator: a real socket, the TELNET codec and the reply
// buffer of the control centre's link, with per-byte checks of patterns as the link's parsers make them.

#include "link/Commands.h"
#include "link/Pattern.h"
#include "link/ReplyBuffer.h"
#include "link/TelnetCodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMap>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>

class SimClient
{
public:
    SimClient()
    {
        m_codec = std::make_unique<rc::link::TelnetCodec>(
            rc::link::TelnetCodec::Role::Client,
            [this](QByteArrayView bytes) { m_socket.write(bytes.data(), bytes.size()); },
            [this](QByteArrayView data) { onData(data); });
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] {
            const QByteArray raw = m_socket.readAll();
            rawBytes += raw.size();
            m_codec->receive(raw);
        });
    }

    // Connects and waits for the first prompt.
    bool connectTo(const QHostAddress& address, quint16 port, int timeoutMs = 5000)
    {
        m_socket.connectToHost(address, port);
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return waitFor(
                   [this] { return prompts > 0 || m_socket.state() == QAbstractSocket::UnconnectedState; },
                   timeoutMs) &&
               prompts > 0;
    }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QTcpSocket& socket() { return m_socket; }
    rc::link::TelnetCodec& codec() { return *m_codec; }

    // Sends a command and waits for the next prompt. True when the command's marker (if it has one) arrived
    // before that prompt. text() then holds everything received since the command was sent.
    bool run(const rc::link::Command& command, int timeoutMs = 5000)
    {
        buffer.clear();
        buffer.watchMarker(command.marker);
        hits.clear();
        m_firstHit.clear();
        m_markerSeen = false;
        const int before = prompts;
        m_codec->send(command.wire());
        if (!waitFor([&] { return prompts > before || !isConnected(); }, timeoutMs))
            return false;
        return prompts > before && (command.marker.isEmpty() || m_markerBeforePrompt);
    }
    // Sends bytes as typed (no CR added).
    void type(QByteArrayView bytes) { m_codec->send(bytes); }
    // Runs the event loop until the condition holds; wakes on every event, so replies are taken at once.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        QTimer tick; // wakes the loop now and then, so the timeout is noticed
        tick.start(10);
        while (!condition()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }
    QString text() const { return buffer.text().toString(); }

    // Patterns asked after every received byte (as the link's parsers are); hits counts their matches.
    void watch(const QString& name, const rc::link::Pattern& pattern) { m_watched.insert(name, pattern); }
    int hitCount(const QString& name) const { return hits.value(name); }
    // The text received so far when a watched pattern first matched (since the last run()).
    QString firstHitText(const QString& name) const { return m_firstHit.value(name); }

    rc::link::ReplyBuffer buffer;
    QByteArray received; // every decoded byte since the start
    qint64 rawBytes = 0;
    int prompts = 0;
    QMap<QString, int> hits;

private:
    void onData(QByteArrayView data)
    {
        received += data.toByteArray();
        for (char c : data) {
            const rc::link::ReplyBuffer::Step step = buffer.push(c);
            if (step.marker)
                m_markerSeen = true;
            for (auto it = m_watched.cbegin(); it != m_watched.cend(); ++it) {
                if (it.value().matchesAtEnd(buffer.text()) && ++hits[it.key()] == 1)
                    m_firstHit.insert(it.key(), buffer.text().toString());
            }
            if (step.prompt) {
                m_markerBeforePrompt = m_markerSeen || buffer.marker().isEmpty();
                m_markerSeen = false;
                ++prompts;
            }
        }
    }

    QTcpSocket m_socket;
    std::unique_ptr<rc::link::TelnetCodec> m_codec;
    QMap<QString, rc::link::Pattern> m_watched;
    QMap<QString, QString> m_firstHit;
    bool m_markerSeen = false;
    bool m_markerBeforePrompt = false;
};
