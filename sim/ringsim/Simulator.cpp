/*
 * Holds the rings loaded from a scenario, one gateway server per ring, an optional control server
 * and the log of every command line the gateways receive. loadScenario() builds and checks
 * everything in local containers before it replaces any state, and start() must follow it, because
 * loading stops and drops the old servers. Control requests enter through control(), which
 * dispatches on "op" to helpers that change rings or half-sets and answer with JSON built by
 * failure() and success(). Delayed events (notify, restart) capture ring names and serials rather
 * than pointers and look them up again when their timer fires, so they act on whatever ring and
 * half-set hold those names then, and do nothing if none does.
 */
#include "ringsim/Simulator.h"

#include "ringsim/ControlServer.h"
#include "ringsim/GatewayServer.h"
#include "ringsim/Scenario.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTimer>
#include <algorithm>

namespace rc::ringsim {

namespace {

QJsonObject failure(const QString& text)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), text}};
}

// An "ok" key already present in the given fields is overwritten with true.
QJsonObject success(QJsonObject answer = {})
{
    answer.insert(QStringLiteral("ok"), true);
    return answer;
}

} // namespace

Simulator::Simulator(QObject* parent)
    : QObject(parent)
{
    // Started at construction, so LogEntry::ms counts from the simulator's creation, not from
    // start().
    m_started.start();
}

Simulator::~Simulator()
{
    // Members are destroyed before the QObject base deletes its children, and each server holds a
    // reference to its Ring, so the servers are deleted here, while m_rings still exists.
    stop();
}

bool Simulator::loadScenario(const QJsonObject& scenario, QString* error)
{
    // Writes the text only when the caller passed an error pointer, so each check below is a
    // single return.
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    for (auto it = scenario.begin(); it != scenario.end(); ++it) {
        // Only four top-level keys are accepted; "comment" is accepted and otherwise ignored.
        if (it.key() != QLatin1String("clock") && it.key() != QLatin1String("control") &&
            it.key() != QLatin1String("rings") && it.key() != QLatin1String("comment"))
            return fail(QStringLiteral("scenario: unknown key \"%1\"").arg(it.key()));
    }
    // toString() returns the default both when "clock" is absent and when it is not a string, so
    // either case gives "real".
    const QString clock = scenario.value(QLatin1String("clock")).toString(QStringLiteral("real"));
    if (clock != QLatin1String("real") && clock != QLatin1String("manual"))
        return fail(QStringLiteral("scenario: clock is \"real\" or \"manual\""));
    // The time handed to ringFromJson comes from the clock in its current mode, since the new mode
    // is only applied after every check passes.
    const qint64 now = m_clock.seconds();
    // Everything is built in locals, and m_rings is not touched until all checks pass; that is
    // what keeps "nothing changes on error".
    std::vector<std::unique_ptr<Ring>> rings;
    QSet<QString> serials;
    QSet<QString> names;
    for (const QJsonValue& item : scenario.value(QLatin1String("rings")).toArray()) {
        QString ringError;
        std::unique_ptr<Ring> ring = ringFromJson(item.toObject(), now, &ringError);
        if (!ring)
            return fail(ringError);
        if (names.contains(ring->name))
            return fail(QStringLiteral("scenario: ring \"%1\" twice").arg(ring->name));
        names.insert(ring->name);
        for (const auto& hs : ring->halfSets) {
            // The set spans every ring loaded so far, the current one included, so a serial
            // repeated inside one ring fails here too.
            if (serials.contains(hs->serial))
                return fail(QStringLiteral("scenario: serial %1 in two rings").arg(hs->serial));
            serials.insert(hs->serial);
        }
        rings.push_back(std::move(ring));
    }
    // A missing or non-array "rings" value reads as an empty array and fails here.
    if (rings.empty())
        return fail(QStringLiteral("scenario: no rings"));
    // -1 means no control socket; a "control" object without "port" gives 0, which asks for any
    // free port.
    int controlPort = -1;
    QHostAddress controlAddress(QHostAddress::LocalHost);
    if (scenario.contains(QLatin1String("control"))) {
        const QJsonObject control = scenario.value(QLatin1String("control")).toObject();
        controlPort = control.value(QLatin1String("port")).toInt(0);
        if (controlPort < 0 || controlPort > 65535)
            return fail(QStringLiteral("scenario: control port 0..65535"));
        if (control.contains(QLatin1String("address")) &&
            !controlAddress.setAddress(control.value(QLatin1String("address")).toString()))
            return fail(QStringLiteral("scenario: control address is not an IP address"));
    }
    // The old servers refer to the old rings, so they must be closed and deleted before m_rings is
    // replaced; nothing listens again until start() is called.
    stop();
    m_rings = std::move(rings);
    m_clock.setMode(clock == QLatin1String("manual") ? SimClock::Mode::Manual : SimClock::Mode::Real);
    m_controlPortWanted = controlPort;
    m_controlAddress = controlAddress;
    return true;
}

bool Simulator::loadScenarioFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error) {
            *error = QStringLiteral("%1: not a JSON object (%2 at offset %3)")
                         .arg(path, parseError.errorString())
                         .arg(parseError.offset);
        }
        return false;
    }
    QString scenarioError;
    if (!loadScenario(document.object(), &scenarioError)) {
        if (error)
            *error = path + QStringLiteral(": ") + scenarioError;
        return false;
    }
    return true;
}

bool Simulator::start(QString* error)
{
    // Servers are created only when none exist, that is on the first start after construction,
    // loading or stop(); a later call reuses them.
    if (m_servers.empty()) {
        for (const auto& ring : m_rings)
            m_servers.push_back(new GatewayServer(*this, *ring, this));
    }
    for (GatewayServer* server : m_servers) {
        // An offline ring still gets a server but does not listen; setOffline(ring, false) makes
        // it listen later.
        if (server->ring().faults.offline || server->isListening())
            continue;
        if (!server->listen(error)) {
            // One failed listen shuts everything down, including a control server that was already
            // running.
            stop();
            return false;
        }
    }
    // The control server starts only when the scenario asked for one and none is running; its
    // outcome becomes start()'s result.
    if (m_controlPortWanted >= 0 && !m_control)
        return startControl(m_controlAddress, quint16(m_controlPortWanted), error);
    return true;
}

bool Simulator::startControl(const QHostAddress& address, quint16 port, QString* error)
{
    // Any running control server is replaced; when listening fails, none is left running.
    delete m_control;
    m_control = new ControlServer(*this, this);
    if (!m_control->listen(address, port, error)) {
        delete m_control;
        m_control = nullptr;
        return false;
    }
    return true;
}

void Simulator::stop()
{
    for (GatewayServer* server : m_servers) {
        server->close();
        delete server;
    }
    // Cleared so that the next start() builds servers afresh from m_rings.
    m_servers.clear();
    delete m_control;
    m_control = nullptr;
}

Ring* Simulator::ring(QStringView name) const
{
    for (const auto& ring : m_rings) {
        // An empty name matches the first ring; an unknown name gives nullptr.
        if (name.isEmpty() || ring->name == name)
            return ring.get();
    }
    return nullptr;
}

HalfSet* Simulator::halfSet(QStringView serial) const
{
    for (const auto& ring : m_rings) {
        if (HalfSet* hs = ring->find(serial))
            return hs;
    }
    return nullptr;
}

Ring* Simulator::ringOf(const HalfSet& halfSet) const
{
    for (const auto& ring : m_rings) {
        // Compares addresses, so a copy of a half-set with the same serial is not recognised as
        // belonging to any ring.
        if (ring->find(halfSet.serial) == &halfSet)
            return ring.get();
    }
    return nullptr;
}

GatewayServer* Simulator::server(const Ring& ring) const
{
    for (GatewayServer* server : m_servers) {
        if (&server->ring() == &ring)
            return server;
    }
    return nullptr;
}

quint16 Simulator::gatewayPort(QStringView name) const
{
    const Ring* r = ring(name);
    const GatewayServer* s = r ? server(*r) : nullptr;
    // Prefers the port the server reports, which is the one actually bound when the ring asked for
    // 0; when the server reports 0 or none exists, the configured port is given. Example: ring
    // port 0, server bound to 41234, result 41234.
    return s && s->port() != 0 ? s->port() : (r ? r->port : 0);
}

QHostAddress Simulator::gatewayAddress(QStringView name) const
{
    const Ring* r = ring(name);
    return r ? r->address : QHostAddress();
}

quint16 Simulator::controlPort() const
{
    return m_control ? m_control->port() : 0;
}

QHostAddress Simulator::controlAddress() const
{
    return m_control ? m_control->address() : QHostAddress();
}

int Simulator::sessionCount(QStringView name) const
{
    const Ring* r = ring(name);
    const GatewayServer* s = r ? server(*r) : nullptr;
    return s ? int(s->sessions().size()) : 0;
}

int Simulator::connectionAttempts(QStringView name) const
{
    const Ring* r = ring(name);
    const GatewayServer* s = r ? server(*r) : nullptr;
    return s ? s->connectionAttempts() : 0;
}

void Simulator::record(const Ring& ring, int session, const QString& to, const QString& text)
{
    // The sequence counter spans all rings and survives clearLog(), so numbers are never reused
    // for a client reading with "since".
    LogEntry entry{m_nextSeq++, m_started.elapsed(), ring.name, session, to, text};
    m_log.append(entry);
    emit commandReceived(entry);
}

QStringList Simulator::commandsReceived(QStringView name) const
{
    const Ring* r = ring(name);
    QStringList texts;
    for (const LogEntry& entry : m_log) {
        // An unknown ring name gives an empty list, while an empty name gives the first ring's
        // lines.
        if (r && entry.ring == r->name)
            texts.append(entry.text);
    }
    return texts;
}

void Simulator::clearLog()
{
    // Only the entries go; m_nextSeq keeps counting.
    m_log.clear();
}

void Simulator::setOffline(Ring& ring, bool offline)
{
    // The flag is set even when no server exists yet, so a later start() leaves this ring closed.
    ring.faults.offline = offline;
    GatewayServer* s = server(ring);
    if (!s)
        return;
    if (offline)
        s->close();
    else
        s->listen(nullptr);
}

void Simulator::dropConnections(Ring& ring)
{
    if (GatewayServer* s = server(ring))
        s->dropSessions();
}

void Simulator::streamLines(Ring& ring, int bytes)
{
    if (GatewayServer* s = server(ring))
        s->broadcastLines(bytes);
}

void Simulator::streamLongLine(Ring& ring, int bytes)
{
    if (GatewayServer* s = server(ring))
        s->broadcastLongLine(bytes);
}

void Simulator::notify(Ring& ring, const QString& serial, const QString& message, int delayMs)
{
    const QString name = ring.name;
    // The lambda looks the ring up by name when it runs, so a ring replaced or removed in the
    // meantime is handled without a dangling pointer.
    auto send = [this, name, serial, message] {
        Ring* r = this->ring(name);
        if (GatewayServer* s = r ? server(*r) : nullptr)
            s->broadcastNotification(serial, message);
    };
    // With no delay, the notification is sent before notify() returns.
    if (delayMs <= 0)
        send();
    else
        QTimer::singleShot(delayMs, this, send);
}

void Simulator::restart(Ring& ring, HalfSet& halfSet, int closeDelayMs)
{
    // The half-set restarts at the current simulated time; the restarting flag stays set until the
    // timer below runs `back`.
    halfSet.restart(m_clock.seconds());
    halfSet.restarting = true;
    // Only the half-set that is the ring's gateway takes the TCP listener down with it.
    const bool gateway = ring.gateway() == &halfSet;
    const QString name = ring.name;
    const QString serial = halfSet.serial;
    auto back = [this, name, serial, gateway] {
        Ring* r = this->ring(name);
        HalfSet* hs = r ? r->find(serial) : nullptr;
        if (!hs)
            return;
        hs->restarting = false;
        GatewayServer* gatewayServer = server(*r);
        if (gateway && gatewayServer && !r->faults.offline)
            gatewayServer->listen(nullptr);
    };
    // A non-gateway half-set only stays flagged for the ring's restart time.
    if (!gateway) {
        QTimer::singleShot(ring.timing.restartMs, this, back);
        return;
    }
    // The restart time is captured now, so a timing change during the close delay does not affect
    // this restart. Example: closeDelayMs 200 and restartMs 5000 close the server at about 200 ms
    // and listen again at about 5200 ms.
    const int restartMs = ring.timing.restartMs;
    // A negative close delay is treated as 0.
    QTimer::singleShot(qMax(0, closeDelayMs), this, [this, name, restartMs, back] {
        Ring* r = this->ring(name);
        if (GatewayServer* gatewayServer = r ? server(*r) : nullptr)
            gatewayServer->close();
        QTimer::singleShot(restartMs, this, back);
    });
}

Ring* Simulator::requestedRing(const QJsonObject& request, QString* error) const
{
    // A request without "ring" gives an empty name, which selects the first ring.
    const QString name = request.value(QLatin1String("ring")).toString();
    Ring* r = ring(name);
    if (!r && error)
        *error = QStringLiteral("no ring \"%1\"").arg(name);
    return r;
}

QJsonObject Simulator::control(const QJsonObject& request)
{
    // Operations that need no ring are handled first; the remaining ring-based ones resolve the
    // ring once, below.
    const QString op = request.value(QLatin1String("op")).toString();
    if (op == QLatin1String("state"))
        return controlState(request);
    if (op == QLatin1String("halfset"))
        return controlHalfSet(request);
    if (op == QLatin1String("ring"))
        return controlRing(request);
    if (op == QLatin1String("log"))
        return controlLog(request);
    if (op == QLatin1String("clearLog")) {
        clearLog();
        return success();
    }
    if (op == QLatin1String("advance")) {
        // Seconds are read as a double and truncated toward zero: 1.9 advances by 1, and a missing
        // value or -0.5 becomes 0 and advances nothing.
        const qint64 seconds = qint64(request.value(QLatin1String("seconds")).toDouble());
        if (seconds < 0)
            return failure(QStringLiteral("advance: seconds must not be negative"));
        m_clock.advance(seconds);
        return success({{QStringLiteral("clock"), double(m_clock.seconds())}});
    }
    if (op == QLatin1String("clock")) {
        const QString mode = request.value(QLatin1String("mode")).toString();
        if (mode != QLatin1String("real") && mode != QLatin1String("manual"))
            return failure(QStringLiteral("clock: mode is \"real\" or \"manual\""));
        m_clock.setMode(mode == QLatin1String("manual") ? SimClock::Mode::Manual : SimClock::Mode::Real);
        return success({{QStringLiteral("clock"), double(m_clock.seconds())}});
    }
    QString error;
    Ring* r = nullptr;
    if (op == QLatin1String("drop") || op == QLatin1String("longLine") || op == QLatin1String("lines") ||
        op == QLatin1String("notify") || op == QLatin1String("sessions")) {
        r = requestedRing(request, &error);
        if (!r)
            return failure(error);
    }
    if (op == QLatin1String("drop")) {
        dropConnections(*r);
        return success();
    }
    if (op == QLatin1String("longLine")) {
        const int bytes = request.value(QLatin1String("bytes")).toInt();
        // The limit is 256 MiB (268435456 bytes); a missing or non-numeric value reads as 0 and
        // fails.
        if (bytes <= 0 || bytes > 256 * 1024 * 1024)
            return failure(QStringLiteral("longLine: bytes 1..268435456"));
        streamLongLine(*r, bytes);
        return success();
    }
    if (op == QLatin1String("lines")) {
        const int bytes = request.value(QLatin1String("bytes")).toInt();
        if (bytes <= 0 || bytes > 256 * 1024 * 1024)
            return failure(QStringLiteral("lines: bytes 1..268435456"));
        streamLines(*r, bytes);
        return success();
    }
    if (op == QLatin1String("notify")) {
        const QString serial = request.value(QLatin1String("serial")).toString();
        // The serial must belong to the requested ring; the notification then goes out at once,
        // with the default delay of 0.
        if (!r->find(serial))
            return failure(QStringLiteral("notify: no half-set %1 in ring \"%2\"").arg(serial, r->name));
        notify(*r, serial, request.value(QLatin1String("message")).toString());
        return success();
    }
    if (op == QLatin1String("sessions"))
        return success({{QStringLiteral("sessions"), sessionCount(r->name)},
                        {QStringLiteral("attempts"), connectionAttempts(r->name)}});
    return failure(QStringLiteral("unknown op \"%1\"").arg(op));
}

QJsonObject Simulator::controlState(const QJsonObject& request)
{
    const qint64 now = m_clock.seconds();
    const QString serial = request.value(QLatin1String("serial")).toString();
    // With a serial, only that half-set is reported; otherwise every ring is, with its gateway
    // port and session count added.
    if (!serial.isEmpty()) {
        HalfSet* hs = halfSet(serial);
        if (!hs)
            return failure(QStringLiteral("no half-set %1").arg(serial));
        return success({{QStringLiteral("halfSet"), halfSetState(*hs, now)}});
    }
    QJsonArray rings;
    for (const auto& ring : m_rings) {
        QJsonObject state = ringState(*ring, now);
        // gatewayPort() gives the bound port, so rings configured with port 0 report the port
        // clients must use.
        state.insert(QStringLiteral("port"), gatewayPort(ring->name));
        state.insert(QStringLiteral("sessions"), sessionCount(ring->name));
        rings.append(state);
    }
    return success({{QStringLiteral("clock"), double(now)}, {QStringLiteral("rings"), rings}});
}

QJsonObject Simulator::controlHalfSet(const QJsonObject& request)
{
    const QString serial = request.value(QLatin1String("serial")).toString();
    HalfSet* hs = halfSet(serial);
    if (!hs)
        return failure(QStringLiteral("no half-set %1").arg(serial));
    const QJsonObject changes = request.value(QLatin1String("set")).toObject();
    // Half-sets are looked up by serial everywhere, so changing one would break those lookups.
    if (changes.contains(QLatin1String("serial")))
        return failure(QStringLiteral("the serial of a half-set cannot change"));
    // Check on a copy first, so that a bad request changes nothing.
    const qint64 now = m_clock.seconds();
    HalfSet trial = *hs;
    QString error;
    if (!applyHalfSet(trial, changes, now, &error))
        return failure(error);
    *hs = std::move(trial);
    // The state is reported at the same `now` that the changes were applied with.
    return success({{QStringLiteral("halfSet"), halfSetState(*hs, now)}});
}

QJsonObject Simulator::controlRing(const QJsonObject& request)
{
    QString error;
    Ring* r = requestedRing(request, &error);
    if (!r)
        return failure(error);
    QJsonObject changes = request.value(QLatin1String("set")).toObject();
    // These keys are rejected before applyRing() sees them, because the ring's identity and its
    // half-sets come only from the scenario.
    if (changes.contains(QLatin1String("halfSets")) || changes.contains(QLatin1String("name")))
        return failure(QStringLiteral("a ring's name and half-sets are fixed by the scenario"));
    // The old values decide afterwards whether the gateway server must be rebuilt or only opened
    // or closed.
    const bool wasOffline = r->faults.offline;
    const QHostAddress oldAddress = r->address;
    const quint16 oldPort = r->port;
    // The trial ring holds only the four fields applyRing() may change, so `r` is changed only
    // after the whole request has been applied without error.
    Ring trial;
    trial.name = r->name;
    trial.address = r->address;
    trial.port = r->port;
    trial.timing = r->timing;
    trial.faults = r->faults;
    if (!applyRing(trial, changes, &error))
        return failure(error);
    r->address = trial.address;
    r->port = trial.port;
    r->timing = trial.timing;
    r->faults = trial.faults;
    // A server is bound to its address and port, so a change in either replaces it; when no server
    // exists yet, the new values are simply used by the next start().
    if (r->address != oldAddress || r->port != oldPort) {
        if (GatewayServer* s = server(*r)) {
            s->close();
            delete s;
            m_servers.erase(std::find(m_servers.begin(), m_servers.end(), s));
            auto* moved = new GatewayServer(*this, *r, this);
            m_servers.push_back(moved);
            // When listening fails, the new address and port are already in place and the answer
            // reports the error.
            if (!r->faults.offline && !moved->listen(&error))
                return failure(error);
        }
    } else if (r->faults.offline != wasOffline) {
        setOffline(*r, r->faults.offline);
    }
    return success({{QStringLiteral("ring"), ringState(*r, m_clock.seconds())}});
}

QJsonObject Simulator::controlLog(const QJsonObject& request)
{
    // "since" defaults to 0, which returns every entry still in the log.
    const qint64 since = qint64(request.value(QLatin1String("since")).toDouble(0));
    const QString ringName = request.value(QLatin1String("ring")).toString();
    QJsonArray entries;
    for (const LogEntry& entry : m_log) {
        // Here an empty ring name means all rings, unlike ring(), where it means the first ring.
        if (entry.seq < since || (!ringName.isEmpty() && entry.ring != ringName))
            continue;
        entries.append(QJsonObject{{QStringLiteral("seq"), double(entry.seq)},
                                   {QStringLiteral("ms"), double(entry.ms)},
                                   {QStringLiteral("ring"), entry.ring},
                                   {QStringLiteral("session"), entry.session},
                                   {QStringLiteral("to"), entry.to},
                                   {QStringLiteral("text"), entry.text}});
    }
    // "next" is the sequence number the next entry will get, so a client can pass it as "since" to
    // read only new entries. Example: entries 0 to 4 give next 5.
    return success({{QStringLiteral("entries"), entries}, {QStringLiteral("next"), double(m_nextSeq)}});
}

} // namespace rc::ringsim
