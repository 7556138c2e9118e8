// A ring of three half-sets A (the gateway), B and C, in the database and in the ring simulator, with the
// monitoring engine that writes into it as the program makes it (the write parsers and builders installed).
// A and C carry an E1 plate in slot 1 and one tract between them that B passes through; every half-set has
// settings of its own. The simulator starts with other settings, so a write changes every half-set.
#pragma once

#include "../engine/EngineRig.h"
#include "TractRows.h"
#include "config/model/LoopBack.h"
#include "config/model/TransitMap.h"
#include "link/Names.h"
#include "link/write/RingWrite.h"
#include "link/write/WriteJobs.h"
#include "link/write/WriteTexts.h"
#include "ring/model/DiagramStore.h"
#include "ring/model/RingDiagram.h"
#include "ringsim/Ring.h"

#include <QJsonArray>
#include <QtTest>

namespace rc::testing {

using namespace rc::link;

// Call start first: it fills the simulator, the ring and ids. Then make builds the engine and
// requestWrite publishes the ring window that starts a write. The inspection helpers then read the
// simulator's layers and log, or the database through ids, so savedDiffers and expectedValues need
// start to have succeeded.
struct WriteRig : EngineRig
{
    // The serials name the half-sets both in the simulator and in the database, and the simulator
    // log lines are matched against them.
    static constexpr const char* A = "100001";
    static constexpr const char* B = "100002";
    static constexpr const char* C = "100003";

    // Stays 0 until start has added the ring; every linksetup table name is built from it.
    int ring = 0;
    // savedDiffers maps its index 0, 1, 2 onto this order.
    QList<int> ids; // A, B, C
    // Filled by the connection made in make, one entry per windowRecord signal, in emission order;
    // ended and endText take the last Ended entry.
    QList<WindowRecord> records;
    int messages = 0;

    static QJsonObject halfSetJson(const QString& serial, const QJsonArray& boards,
                                   const QJsonObject& extra = {})
    {
        // What the half-sets held before: other identifiers, sources, modes and links.
        QJsonObject h{{"serial", serial},
                      {"name", "HS " + serial},
                      {"boards", boards},
                      {"config", QJsonObject{{"j0id.w", "OLD"},
                                             {"sync", QJsonArray{"a"}},
                                             {"subnet", 9},
                                             {"dccr.w", "T"},
                                             {"phtp", "AC"}}},
                      {"links", QJsonArray{"w.111=e.111", "w.121=e.121"}}};
        // QJsonObject::insert replaces a key already present, so a scenario can override "boards"
        // or "config" as well as add keys such as "reachable".
        for (auto it = extra.begin(); it != extra.end(); ++it)
            h.insert(it.key(), it.value());
        return h;
    }

    // `extra`: scenario keys per half-set (index 0 = A).
    bool start(const QList<QJsonObject>& extra = {}, int notifyMs = 10)
    {
        // Missing entries give no extra keys: with two scenario objects, C is built from the
        // defaults alone.
        auto more = [&](int i) { return i < extra.size() ? extra.at(i) : QJsonObject{}; };
        QJsonObject r{{"name", "r"},
                      {"address", "127.0.0.1"},
                      {"port", port},
                      {"timing", QJsonObject{{"connMs", 5}, {"replyMs", 0}, {"notifyMs", notifyMs}}},
                      {"halfSets", QJsonArray{halfSetJson(A, {"e1", "none", "none"}, more(0)),
                                              halfSetJson(B, {"none", "none", "none"}, more(1)),
                                              halfSetJson(C, {"e1", "none", "none"}, more(2))}}};
        // On failure nothing is added to the database, so ring stays 0 and ids empty.
        if (!startSim({r}))
            return false;
        ring = addRing("Кольцо", "127.0.0.1", A);
        for (const char* serial : {A, B, C})
            ids << addHalfSet(ring, QString::fromLatin1(serial), {});
        const QSqlDatabase d = db();
        // The diagram: a closed ring, each east side linked to the next half-set's west side.
        rc::ring::RingDiagram diagram;
        for (int id : ids)
            diagram.addBlock(id);
        // (i + 1) % 3 closes the ring: i = 0 links A to B, i = 1 links B to C, and i = 2 links C's
        // east side back to A's west side.
        for (int i = 0; i < 3; ++i)
            diagram.addLink({ids[i], rc::ring::East}, {ids[(i + 1) % 3], rc::ring::West});
        QList<rc::ring::StoredHalfSet> stored;
        for (int id : ids) {
            rc::ring::StoredHalfSet row;
            row.id = id;
            // Each stored row takes both of its points from the diagram, so the saved diagram
            // holds every link added above.
            for (int point : {rc::ring::West, rc::ring::East})
                row.points[point] = diagram.storedPoint(id, point);
            stored << row;
        }
        rc::ring::DiagramStore(d).save(ring, stored);
        // Settings of every half-set.
        exec("update devices set ledw=1,lede=0,j0idw='N4 W',typej0idw=1,j0ide='12',typej0ide=0,j0stw='N4 S',"
             "typej0stw=1,j0ste='7',typej0ste=0,j0clw=1,s1=2,s2=3,nsubnet=5,ethm=1,dccrw=3,dccre=1,dccmw=0,"
             "dccme=2,slplate=2,koeffper=-3,koeffpr=4,signal=1 where loop=?",
             {ring});
        // Only A and C get the plate; B has no tract rows of its own, so its expected links come
        // from its transit map and the streams passed straight through.
        for (int id : {ids[0], ids[2]}) {
            addE1Plate(d, ring, id, 1);
            // 'T'||nport gives every port its own J2 text identifier; typej2id=1 marks it as text
            // for identifier(), and vcst=2 matches the "vcst" value expectedValues always expects.
            exec(
                QStringLiteral("update linksetup%1 set j2id='T'||nport,typej2id=1,j2st='5',typej2st=0,vcst=2 "
                               "where koddevice=?")
                    .arg(ring),
                {id});
        }
        // A's C1.1 leaves east through B to C's C1.1, which leaves west; the transit maps are rebuilt.
        const int rowA = tractRow(d, ring, ids[0], 1, 1);
        const int rowC = tractRow(d, ring, ids[2], 1, 1);
        linkTracts(d, ring, rowA, rowC, 1, 0, false, QStringLiteral("отсутствует"));
        // expectedLinks reads we=1 as the west side, so C's tract end is counted on its west
        // streams.
        exec(QStringLiteral("update linksetup%1 set we=1 where kod=?").arg(ring), {rowC});
        // Runs after the tract is linked so that the rebuilt transit maps carry it through B.
        rc::config::LoopBack(d).AutoZavorot(ring);
        return true;
    }

    // The engine's clock (the test cycle's time of day), moved by the test.
    QDateTime clock = QDateTime(QDate(2024, 3, 1), QTime(12, 0));

    // The default commit wait is 1.5 s. A failing installWriteJobs fails the test and returns
    // before the signals are connected.
    void make(std::chrono::milliseconds commitWait = std::chrono::milliseconds(1500))
    {
        write::WriteOptions writeOptions;
        writeOptions.commitWait = commitWait;
        EngineOptions options;
        options.telnetPort = port;
        options.timings = shortTimings();
        options.terminalLogPath = dir.filePath("trm.txt");
        // The lambda reads the field on every call, so a test can move clock after make and the
        // engine sees the new time.
        options.clock = [this] { return clock; };
        engine = std::make_unique<MonitoringEngine>(tmdm->database(), tmdm->journal(), board,
                                                    write::withWriteJobs(makeReplyParsers(), writeOptions),
                                                    options);
        QVERIFY(write::installWriteJobs(*engine));
        QObject::connect(engine.get(), &MonitoringEngine::windowRecord, engine.get(),
                         [this](const WindowRecord& r) { records << r; });
        QObject::connect(engine.get(), &MonitoringEngine::messageRequested, engine.get(),
                         [this] { ++messages; });
    }

    // The ring window asks for the write (tag 1) with its grid in device order.
    void requestWrite(int tag = 1)
    {
        RingWindowState w;
        w.ring = ring;
        w.address = "127.0.0.1";
        w.actionTag = tag;
        // The grid is read from the database at request time, so settings changed after start are
        // part of the write.
        w.rows = write::ringWriteRows(db(), ring);
        board.publish(w);
        // The state is published before the job is raised, so the engine finds the tag when it
        // handles the job.
        board.raiseNewJob();
    }
    void setTag(int tag)
    {
        board.modify<RingWindowState>(ring, [tag](RingWindowState& w) { w.actionTag = tag; });
        board.raiseNewJob();
    }
    // A default state with no rows when nothing has been published for the ring.
    RingWindowState window() const { return board.find<RingWindowState>(ring).value_or(RingWindowState{}); }
    QStringList statuses() const
    {
        QStringList out;
        for (const ProgressRow& row : window().rows)
            out << row.status;
        return out;
    }
    QList<WindowRecord> recordsOf(const QString& what) const
    {
        QList<WindowRecord> out;
        for (const WindowRecord& r : records)
            if (r.what == what)
                out << r;
        return out;
    }
    // The result of the write once it ended ("" while it runs).
    QString ended() const
    {
        // The last Ended record counts, so a second write's result replaces the first.
        const QList<WindowRecord> e = recordsOf(write::records::Ended);
        return e.isEmpty() ? QString() : e.last().values.value("result").toString();
    }
    QString endText() const
    {
        const QList<WindowRecord> e = recordsOf(write::records::Ended);
        return e.isEmpty() ? QString() : e.last().values.value("text").toString();
    }

    QJsonObject layers(const QString& serial) { return sim.control({{"op", "layers"}, {"serial", serial}}); }
    QJsonObject saved(const QString& serial) { return layers(serial).value("saved").toObject(); }
    // Nothing written and left uncommitted, nothing committed and left unsaved.
    bool unchangedSinceSaved(const QString& serial)
    {
        // pending and committed both equal saved when every written change was either rolled back,
        // or committed and saved.
        const QJsonObject l = layers(serial);
        return l.value("pending") == l.value("saved") && l.value("committed") == l.value("saved");
    }
    int count(const QString& command, int from = 0) const
    {
        // Counts log lines that contain "> " followed by the command, from log entry `from` on.
        return int(log(from).filter("> " + command).size());
    }
    QStringList commandsOnly(int from = 0) const
    {
        QStringList out;
        // Connection lines are skipped, and each line keeps only the text after its first "> ".
        for (const QString& line : log(from))
            if (!line.contains("> conn "))
                out << line.section("> ", 1);
        return out;
    }

    // --- What the saved layer must hold after a write: the database's settings as the half-sets keep them --

    static QString identifier(const QString& value, bool text)
    {
        // A text-typed value goes through identifierText; any other value is expected exactly as
        // stored.
        return text ? identifierText(value) : value;
    }
    QMap<QString, QString> expectedValues(int id) const
    {
        QSqlQuery q = rc::db::execOrThrow(db(), "select * from devices where id=?", {id});
        q.next();
        auto on = [&](const char* f) {
            return q.value(f).toBool() ? QStringLiteral("ON") : QStringLiteral("OFF");
        };
        QMap<QString, QString> v;
        v["optic.w"] = on("ledw");
        v["optic.e"] = on("lede");
        // The column name joins kind and side, and the key renames vc3 to v3: vc3idw becomes
        // "v3id.w", and its type column is typevc3idw.
        for (const char* kind : {"j0id", "j0st", "j1id", "j1st", "vc3id", "vc3st"})
            for (const char* side : {"w", "e"}) {
                const QString field = QString::fromLatin1(kind) + side;
                const QString key = QString::fromLatin1(kind).replace("vc3", "v3") + u'.' + side;
                v[key] = identifier(q.value(field).toString(), q.value("type" + field).toBool());
            }
        v["j0cl.w"] = on("j0clw");
        v["j0cl.e"] = on("j0cle");
        QStringList sources;
        const QStringList args{"", "a", "w", "e", "g", "b"};
        // Sources are read from s1 up to the first zero. Codes 1 to 5 pick a letter; from 6 on,
        // each 21 codes make one plate: code 6 is Tract{1,1}, 26 is Tract{1,21}, 27 is Tract{2,1}.
        // The fixture's s1=2, s2=3 give "w e".
        for (int k = 1; k <= 16; ++k) {
            const int code = q.value(QStringLiteral("s%1").arg(k)).toInt();
            if (code == 0)
                break;
            sources << (code <= 5 ? args[code] : Tract{(code - 6) / 21 + 1, (code - 6) % 21 + 1}.name());
        }
        v["sync"] = sources.join(u' ');
        v["subnet"] = q.value("nsubnet").toString();
        // The fixture's ethm=1 gives "W".
        v["ethm"] = QStringList{"A", "W", "E", "T"}.at(q.value("ethm").toInt());
        const QStringList modes{"ON", "L", "T", "LT"};
        // Lock transparent is set on a side's pair: the DCC-M form shows on the DCC-R channel too.
        const int rw = q.value("dccrw").toInt(), re = q.value("dccre").toInt();
        const int mw = q.value("dccmw").toInt(), me = q.value("dccme").toInt();
        // A side whose DCC-M mode is 3 shows LT on DCC-R too: dccmw=3 with dccrw=1 gives "LT". The
        // fixture's dccre=1, dccme=2 give dccr.e "L" and dccm.e "T".
        v["dccr.w"] = modes[mw == 3 ? 3 : rw];
        v["dccr.e"] = modes[me == 3 ? 3 : re];
        v["dccm.w"] = modes[mw];
        v["dccm.e"] = modes[me];
        // slplate=2 gives "SC". The sign of koeffper is dropped, so the fixture's -3 is expected
        // as "3".
        v["phtp"] = QStringList{"NA", "AC", "SC", "TF1", "TF2"}.at(q.value("slplate").toInt());
        v["phsl.tx"] = QString::number(std::abs(q.value("koeffper").toInt()));
        v["phsl.rx"] = q.value("koeffpr").toString();
        v["astp"] = q.value("signal").toBool() ? "NZ" : "NR";
        // Only rows with adjust=1 add tract keys.
        QSqlQuery t = rc::db::execOrThrow(
            db(), QStringLiteral("select * from linksetup%1 where koddevice=? and adjust=1").arg(ring), {id});
        while (t.next()) {
            const QString c = Tract{t.value("plate").toInt(), t.value("nport").toInt()}.name();
            v["j2id." + c] = identifier(t.value("j2id").toString(), t.value("typej2id").toBool());
            v["j2st." + c] = identifier(t.value("j2st").toString(), t.value("typej2st").toBool());
            v["j2cl." + c] = t.value("j2cl").toBool() ? "ON" : "OFF";
            v["vcst." + c] = "2";
        }
        return v;
    }
    // The cross-connections of a half-set of this fixture: its tract ends, its transit map and every other
    // stream passed straight through.
    QStringList expectedLinks(int id) const
    {
        QStringList links;
        // Indexed by stream number 1 to 63; a stream marked on either side is not passed straight
        // through below.
        bool west[64] = {};
        bool east[64] = {};
        QSqlQuery t = rc::db::execOrThrow(
            db(),
            QStringLiteral("select plate,npotok,we,w,p from linksetup%1 where koddevice=? and w<>0")
                .arg(ring),
            {id});
        while (t.next()) {
            const Tract c{t.value(0).toInt(), t.value(1).toInt()};
            const bool we = t.value(2).toBool();
            const int w = t.value(3).toInt(), p = t.value(4).toInt();
            (we ? west : east)[w] = true;
            // Example: "<tract>=<stream w>" for a tract end, extended with "/<stream p>" when p
            // names a stream on the other side.
            QString record = c.lowerName() + u'=' + Stream{we ? Side::West : Side::East, w}.text();
            if (p != 0) {
                (we ? east : west)[p] = true;
                record += u'/' + Stream{we ? Side::East : Side::West, p}.text();
            }
            links << record;
        }
        const rc::config::TransitMap map = rc::config::TransitMap::fromText(
            scalar("select wzavorot from devices where id=?", {id}).toString());
        // Each west channel with an east partner in the transit map is a cross-connection, and
        // both of its streams count as used.
        for (int i = 1; i <= 63; ++i)
            if (const int e = map.eastChannel(i); e > 0) {
                west[i] = east[e] = true;
                links << Stream{Side::West, i}.text() + u'=' + Stream{Side::East, e}.text();
            }
        // Stream i passes straight through only when neither side's stream i is used.
        for (int i = 1; i <= 63; ++i)
            if (!west[i] && !east[i])
                links << Stream{Side::West, i}.text() + u'=' + Stream{Side::East, i}.text();
        // Each link goes through the simulator's parser and back to text, and the list is sorted,
        // so the order and spelling of the rows above do not matter.
        QStringList canonical;
        for (const QString& l : std::as_const(links))
            canonical << rc::ringsim::Link::parse(l)->text();
        canonical.sort();
        return canonical;
    }
    // Compares the saved layer of a half-set with the database; empty when they agree.
    QString savedDiffers(int index)
    {
        // Any index other than 0 or 1 means C.
        const QString serial = QString::fromLatin1(index == 0 ? A : index == 1 ? B : C);
        const QJsonObject layer = saved(serial);
        const QJsonObject values = layer.value("values").toObject();
        const QMap<QString, QString> expected = expectedValues(ids[index]);
        // Only the expected keys are checked, and the first mismatch is reported; keys the saved
        // layer holds beyond them are not compared.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            if (values.value(it.key()).toString() != it.value())
                return QStringLiteral("%1 %2: %3, expected %4")
                    .arg(serial, it.key(), values.value(it.key()).toString(), it.value());
        QStringList links;
        for (const QJsonValue& l : layer.value("links").toArray())
            links << l.toString();
        // The comparison is ordered, so the saved links must come in the same sorted canonical
        // order.
        if (links != expectedLinks(ids[index]))
            return serial + " links: " + links.join(',') + " expected " + expectedLinks(ids[index]).join(',');
        return QString();
    }
};

} // namespace rc::testing
