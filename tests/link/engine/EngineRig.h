/*
 * Test fixture that seeds a database in a temporary folder and runs a monitoring engine against
 * the in-process ring simulator. It also reads back what the engine journalled and what the
 * simulator received. The monitoring database is built over the main one and shares its current
 * user and journal notifier; the engine is built over the monitoring database and the shared
 * request board. Tests call startSim with rings that use `port`, seed the tables with addRing and
 * addHalfSet, then call startEngine. startEngine builds the engine if needed and fills its work
 * list from the tables before starting it. Whenever the engine asks for a new work list, it gets
 * one through rebuild.
 */
#pragma once

// A monitoring engine on a real database file in a temporary folder, talking over loopback TELNET to the
// ring simulator in the same thread, with short timeouts.

#include "db/Database.h"
#include "db/SqlUtil.h"
#include "db/WorkList.h"
#include "link/monitor/MonitoringEngine.h"
#include "link/monitor/RequestBoard.h"
#include "ringsim/Simulator.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

struct EngineRig
{
    // Declared first so it is destroyed last, after everything that keeps files under its path.
    QTemporaryDir dir;
    std::unique_ptr<rc::db::Database> gui;
    std::unique_ptr<rc::db::MonitoringDatabase> tmdm;
    rc::link::RequestBoard board;
    rc::ringsim::Simulator sim;
    std::unique_ptr<rc::link::MonitoringEngine> engine;
    // The TELNET port both the simulated gateways and the engine use; chosen once per rig in the
    // constructor.
    quint16 port = 0;

    EngineRig()
    {
        gui = std::make_unique<rc::db::Database>(dir.path());
        tmdm = std::make_unique<rc::db::MonitoringDatabase>(dir.path(), gui->currentUser(),
                                                            &gui->journalNotifier());
        // Listening on port 0 lets the system pick a free port; the probe closes when it goes out
        // of scope, so the port is only expected to stay free, not reserved.
        QTcpServer probe; // a free port for every gateway of the test
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    ~EngineRig()
    {
        // Releases the engine and then the monitoring database before the simulator, the board and
        // the main database are destroyed, so neither outlives what it was built over.
        engine.reset();
        tmdm.reset();
    }

    // All limits stay under a second, so timeouts and reconnects happen well inside the tests'
    // ten-second waits.
    static rc::link::Timings shortTimings()
    {
        rc::link::Timings t;
        t.idle = std::chrono::milliseconds(400);
        t.afterConn = std::chrono::milliseconds(600);
        t.blockedLimit = std::chrono::milliseconds(600);
        t.connectingLimit = std::chrono::milliseconds(600);
        t.idleLimit = std::chrono::milliseconds(600);
        t.reconnectFirst = std::chrono::milliseconds(200);
        t.reconnectMax = std::chrono::milliseconds(800);
        t.pollInterval = std::chrono::milliseconds(0);
        return t;
    }

    QSqlDatabase db() const { return gui->database(); }
    void exec(const QString& sql, const QVariantList& values = {}) const
    {
        rc::db::execOrThrow(db(), sql, values);
    }
    QVariant scalar(const QString& sql, const QVariantList& values = {}) const
    {
        QSqlQuery q = rc::db::execOrThrow(db(), sql, values);
        // With no row the result is an invalid QVariant, so toInt() on it gives 0.
        return q.next() ? q.value(0) : QVariant();
    }

    // A ring scenario: one gateway at `address`:port with half-sets of the given serials (the first is the
    // gateway's own).
    static QJsonObject ringJson(const QString& name, const QString& address, quint16 port,
                                const QStringList& serials)
    {
        QJsonArray halfSets;
        for (const QString& serial : serials)
            halfSets.append(QJsonObject{
                {"serial", serial}, {"name", "HS " + serial}, {"boards", QJsonArray{"e1", "eth6", "none"}}});
        // The timing object is passed to the simulator as is; the values are in milliseconds as
        // the key names state.
        return QJsonObject{{"name", name},
                           {"address", address},
                           {"port", port},
                           {"timing", QJsonObject{{"connMs", 5}, {"replyMs", 0}, {"notifyMs", 0}}},
                           {"halfSets", halfSets}};
    }
    bool startSim(const QJsonArray& rings)
    {
        QString error;
        // Loading and starting stop at the first failure, and its error text is printed before
        // returning false.
        if (!sim.loadScenario(QJsonObject{{"clock", "manual"}, {"rings", rings}}, &error) ||
            !sim.start(&error)) {
            qWarning() << error;
            return false;
        }
        return true;
    }

    int addRing(const QString& name, const QString& ip, const QString& localSerial, bool closed = true)
    {
        exec("insert into namering (name, ip, localSerialnumber, ring) values (?,?,?,?)",
             {name, ip, localSerial, closed ? 1 : 0});
        // The new ring's kod is taken as the largest one in the table, which holds while rows are
        // only added in increasing order.
        const int kod = scalar("select max(kod) from namering").toInt();
        gui->createRingTables(kod);
        return kod;
    }
    // A half-set with the monitoring switches named in `flags` (e.g. "oerrmonw") on.
    int addHalfSet(int ring, const QString& serial, const QStringList& flags = {"oerrmonw"})
    {
        // The device number is one more than the half-sets already on the ring: the first gets 1,
        // the second 2.
        const int device = scalar("select count(*) from devices where loop=?", {ring}).toInt() + 1;
        exec("insert into devices (loop, device, name, serialnumber) values (?,?,?,?)",
             {ring, device, "HS " + serial, serial});
        // The new row's id is taken as the table's largest id.
        const int id = scalar("select max(id) from devices").toInt();
        // Each flag is put into the statement as a column name, not bound as a value, so it must
        // name a column of devices.
        for (const QString& flag : flags)
            exec(QStringLiteral("update devices set %1=1 where id=?").arg(flag), {id});
        return id;
    }

    void makeEngine(rc::link::Timings timings = shortTimings(),
                    std::unique_ptr<rc::link::ReplyParsers> parsers = rc::link::makeReplyParsers())
    {
        rc::link::EngineOptions options;
        options.telnetPort = port;
        options.timings = timings;
        options.terminalLogPath = dir.filePath("trm.txt");
        // The engine reads the monitoring database and journal and shares this rig's board; the
        // parsers are moved into it.
        engine = std::make_unique<rc::link::MonitoringEngine>(tmdm->database(), tmdm->journal(), board,
                                                              std::move(parsers), options);
        // The engine is the connection's context, so the connection ends when the engine is
        // destroyed.
        QObject::connect(engine.get(), &rc::link::MonitoringEngine::workListRebuildRequested, engine.get(),
                         [this] { rebuild(); });
    }
    void rebuild() { engine->setWorkList(rc::db::buildWorkList(db())); }
    void startEngine(rc::link::Timings timings = shortTimings())
    {
        // An engine made earlier, for example by a test with its own timings, is kept and
        // `timings` is then unused.
        if (!engine)
            makeEngine(timings);
        // The work list is filled from the current tables before the start, so rows added earlier
        // are polled from the first round.
        rebuild();
        engine->start();
    }

    // The journal texts in order (optionally of one category).
    QStringList journal() const
    {
        QStringList rows;
        // Reads the event column of every statistics row in kod order, which is the order of
        // insertion.
        QSqlQuery q = rc::db::execOrThrow(db(), "select event from statistics order by kod");
        while (q.next())
            rows << q.value(0).toString();
        return rows;
    }
    // Counts only rows whose text equals `text` exactly.
    int journalCount(const QString& text) const { return int(journal().count(text)); }

    // The lines the gateway received, as "to> text".
    QStringList log(int from = 0) const
    {
        QStringList out;
        const auto& entries = sim.log();
        // `from` is an index into the simulator's log, usually a logSize() taken earlier, so only
        // lines received after that point are listed.
        for (qsizetype i = from; i < entries.size(); ++i)
            out << entries.at(i).to + "> " + entries.at(i).text;
        return out;
    }
    // Commands received while addressing `serial` (without the conn lines).
    QStringList commandsTo(const QString& serial, int from = 0) const
    {
        QStringList out;
        const auto& entries = sim.log();
        for (qsizetype i = from; i < entries.size(); ++i)
            if (entries.at(i).to == serial && !entries.at(i).text.startsWith("conn "))
                out << entries.at(i).text;
        return out;
    }
    // A marker for log(), commandsTo() and the counting helpers, to look only at what follows it.
    int logSize() const { return int(sim.log().size()); }
};
