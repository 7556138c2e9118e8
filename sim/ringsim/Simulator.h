#pragma once

#include "ringsim/Clock.h"
#include "ringsim/Ring.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

namespace rc::ringsim {

class ControlServer;
class GatewayServer;

// One command line received by a gateway.
struct LogEntry
{
    qint64 seq = 0;  // 0, 1, 2... in order of arrival, over all rings
    qint64 ms = 0;   // since the simulator was created
    QString ring;    // ring name
    int session = 0; // connection number within the simulator
    QString to;      // serial of the half-set the connection addressed when the line arrived
    QString text;    // the line as received (without its CR)
};

// The ring simulator: rings of half-sets behind TELNET gateways, a control interface and the log of every
// command received. Runs in the thread that owns it (its sockets use that thread's event loop).
//
// In-process use (tests):
//     Simulator sim;
//     sim.loadScenario(json);            // or loadScenarioFile()
//     sim.start();                       // every ring's gateway listens
//     ... connect to sim.gatewayAddress(), sim.gatewayPort() with a TELNET client ...
//     sim.control({{"op", "halfset"}, {"serial", "100002"}, {"set", QJsonObject{{"reachable", false}}}});
//     sim.log(), signal commandReceived()
// The same operations reach a running `ringsim` program through its control socket (startControl()).
class Simulator : public QObject
{
    Q_OBJECT

public:
    explicit Simulator(QObject* parent = nullptr);
    ~Simulator() override;

    // Replaces the rings with those of a scenario (see sim/README.md). Nothing changes on error.
    bool loadScenario(const QJsonObject& scenario, QString* error = nullptr);
    bool loadScenarioFile(const QString& path, QString* error = nullptr);

    // Starts listening at every ring's gateway address, and at the control address when the scenario names
    // one. Ports given as 0 get a free port (see gatewayPort()).
    bool start(QString* error = nullptr);
    bool startControl(const QHostAddress& address, quint16 port, QString* error = nullptr);
    void stop();

    SimClock& clock() { return m_clock; }
    const std::vector<std::unique_ptr<Ring>>& rings() const { return m_rings; }
    // A ring by name; an empty name gives the first ring.
    Ring* ring(QStringView name = {}) const;
    HalfSet* halfSet(QStringView serial) const;
    Ring* ringOf(const HalfSet& halfSet) const;
    quint16 gatewayPort(QStringView ring = {}) const;
    QHostAddress gatewayAddress(QStringView ring = {}) const;
    quint16 controlPort() const;
    QHostAddress controlAddress() const;
    int sessionCount(QStringView ring = {}) const;
    // Connections the ring's gateway accepted since it started, refused ones included.
    int connectionAttempts(QStringView ring = {}) const;

    // Runs one request of the control interface and returns its answer ({"ok": true, ...} or
    // {"ok": false, "error": text}). See sim/README.md for the operations.
    QJsonObject control(const QJsonObject& request);

    const QList<LogEntry>& log() const { return m_log; }
    // The texts of the lines received by a ring's gateway, in order.
    QStringList commandsReceived(QStringView ring = {}) const;
    void clearLog();

    // Faults and events on demand.
    void setOffline(Ring& ring, bool offline);
    void dropConnections(Ring& ring);
    void streamLongLine(Ring& ring, int bytes);
    void streamLines(Ring& ring, int bytes);
    void notify(Ring& ring, const QString& serial, const QString& message, int delayMs = 0);
    // The half-set restarts: it loads its permanent memory at once and is away for the ring's restart time.
    // A restarting gateway closes its connections after `closeDelayMs` (time for its last words to go out).
    void restart(Ring& ring, HalfSet& halfSet, int closeDelayMs = 0);

signals:
    void commandReceived(const rc::ringsim::LogEntry& entry);
    void sessionOpened(const QString& ring, int session);
    void sessionClosed(const QString& ring, int session);

private:
    friend class GatewaySession;
    friend class GatewayServer;
    void record(const Ring& ring, int session, const QString& to, const QString& text);
    int nextSessionId() { return ++m_lastSession; }
    GatewayServer* server(const Ring& ring) const;
    QJsonObject controlState(const QJsonObject& request);
    QJsonObject controlHalfSet(const QJsonObject& request);
    QJsonObject controlRing(const QJsonObject& request);
    QJsonObject controlLog(const QJsonObject& request);
    Ring* requestedRing(const QJsonObject& request, QString* error) const;

    SimClock m_clock;
    QElapsedTimer m_started;
    std::vector<std::unique_ptr<Ring>> m_rings;
    std::vector<GatewayServer*> m_servers; // children, parallel to m_rings once started
    ControlServer* m_control = nullptr;
    QHostAddress m_controlAddress;
    int m_controlPortWanted = -1; // from the scenario; -1 none
    QList<LogEntry> m_log;
    qint64 m_nextSeq = 0;
    int m_lastSession = 0;
};

} // namespace rc::ringsim
