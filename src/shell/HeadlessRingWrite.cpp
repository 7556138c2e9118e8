/*
 * Runs a ring write from the command line without a window. It resolves and locks the data folder,
 * finds the ring by name, checks its diagram and values, and rebuilds the transit maps. It then
 * drives a MonitoringEngine through a RequestBoard inside the Qt event loop. Lambdas turn engine
 * signals and board postings into printed lines and share a few flags: exitStatus, sent, stopping
 * and awaitDiscard. The first decided status wins. If the end owes a discard after commands went
 * out, the loop waits up to 30 s for it.
 */
#include "shell/HeadlessRingWrite.h"

#include "config/model/LoopBack.h"
#include "config/model/RingSnapshot.h"
#include "db/DataFolder.h"
#include "db/Database.h"
#include "db/SqlUtil.h"
#include "db/WorkList.h"
#include "link/monitor/MonitoringEngine.h"
#include "link/monitor/RequestBoard.h"
#include "link/monitor/control/ControlJobs.h"
#include "link/write/RingWrite.h"
#include "link/write/SettingsScript.h"
#include "link/write/WriteJobs.h"
#include "link/write/WriteTexts.h"
#include "ring/model/DiagramStore.h"
#include "ring/model/RingDiagram.h"
#include "shell/TerminationSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <QTextStream>
#include <QTimer>

namespace rc::shell {

using rc::link::MonitoringEngine;
using rc::link::ProgressRow;
using rc::link::RingWindowState;
using rc::link::WindowRecord;
namespace result = rc::link::write::result;

namespace {

// How long a discard still owed to the ring is waited for before the program gives up on it.
constexpr int DiscardWaitMs = 30000;

// Maps a write outcome to an exit status. Any outcome that matches none of these, an empty one
// included, gives LinkBroken.
int exitOf(const QString& outcome)
{
    if (outcome == result::Done)
        return WrittenEverywhere;
    if (outcome == result::Stopped)
        return Stopped;
    if (outcome == result::Unreachable)
        return Unreachable;
    if (outcome == result::Refused)
        return RefusedCommand;
    if (outcome == result::Invalid)
        return InvalidValue;
    if (outcome == result::NoCommit)
        return NotConfirmed;
    return LinkBroken;
}

// The ring window's condition for a write: every half-set of the diagram has both link points joined.
bool everyHalfSetLinkedTwice(const QSqlDatabase& db, int ring)
{
    // Builds a diagram from the stored half-sets and requires each block's link count to be
    // exactly 2. A diagram with no blocks passes.
    const QList<rc::ring::StoredHalfSet> stored = rc::ring::DiagramStore(db).load(ring);
    rc::ring::RingDiagram diagram;
    for (const rc::ring::StoredHalfSet& row : stored)
        diagram.addBlock(row.id);
    diagram.loadLinks(stored);
    return std::all_of(diagram.blocks().cbegin(), diagram.blocks().cend(),
                       [&](int id) { return diagram.linkCount(id) == 2; });
}

// Replaces each carriage return with a line feed. The text is taken by value, so the caller's
// string is unchanged.
QString oneLine(QString text)
{
    return text.replace(u'\r', u'\n');
}

} // namespace

int runHeadlessRingWrite(const CommandLine& line, const QStringList& arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString folderError;
    const QString folder = rc::db::DataFolder::resolve(arguments, &folderError);
    // An empty folder means resolution failed; folderError holds the reason.
    if (folder.isEmpty()) {
        err << "ringcenter: " << folderError << Qt::endl;
        return BadArguments;
    }
    // The lock object lives until the function returns, so it covers the whole write.
    rc::db::DataFolderLock lock(folder);
    if (!lock.tryLock()) {
        err << "ringcenter: the control centre (or another ring write) is running on the data folder "
            << folder << "; two sessions must never write one gateway. Close it and try again." << Qt::endl;
        return CentreRunning;
    }

    std::unique_ptr<rc::db::Database> database;
    int ring = 0;
    QString address;
    QList<ProgressRow> rows;
    try {
        database = std::make_unique<rc::db::Database>(folder);
        const QSqlDatabase db = database->database();
        // Only visible rings count, and the first matching row is taken. A ring whose kod is 0 is
        // treated as not found.
        QSqlQuery q = rc::db::execOrThrow(
            db, QStringLiteral("select kod,ip from namering where visible=true and name=?"),
            {line.writeRing});
        if (q.next()) {
            ring = q.value(0).toInt();
            address = q.value(1).toString();
        }
        // finish() releases the query's results before the next statements run on the same
        // connection.
        q.finish();
        if (ring == 0) {
            err << "ringcenter: no live ring named \"" << line.writeRing << "\" in " << folder << Qt::endl;
            return NoSuchRing;
        }
        rows = rc::link::write::ringWriteRows(db, ring);
        if (rows.isEmpty()) {
            err << "ringcenter: the ring \"" << line.writeRing << "\" has no half-sets" << Qt::endl;
            return NoSuchRing;
        }
        if (!everyHalfSetLinkedTwice(db, ring)) {
            err << "ringcenter: Кольцо не замкнуто! The ring \"" << line.writeRing
                << "\" is not closed in its diagram; nothing was written." << Qt::endl;
            return RingNotClosed;
        }
        // Every value is checked before anything is sent; then the transit maps are made afresh.
        if (const std::optional<rc::link::write::ScriptProblem> problem =
                rc::link::write::checkRing(db, ring)) {
            err << "ringcenter: " << oneLine(problem->message()) << Qt::endl;
            return InvalidValue;
        }
        // Transit problems are only printed; they do not stop the write.
        const rc::config::TransitReport report = rc::config::LoopBack(db).AutoZavorot(ring);
        if (!report.ok())
            for (const QString& text :
                 report.texts(rc::config::RingSnapshot::load(db, rc::config::TableSet::saved(ring))))
                err << "ringcenter: " << text << Qt::endl;
    } catch (const rc::db::DbError& e) {
        err << "ringcenter: " << e.message() << Qt::endl;
        return BadArguments;
    }

    rc::db::MonitoringDatabase tmdm(folder, database->currentUser(), &database->journalNotifier());
    rc::link::RequestBoard board;
    rc::link::EngineOptions options;
    options.telnetPort = line.telnetPort;
    options.terminalLogPath = QDir(folder).filePath(rc::link::TerminalLog::fileName());
    MonitoringEngine engine(tmdm.database(), tmdm.journal(), board,
                            rc::link::write::withWriteJobs(rc::link::makeReplyParsers()), options);
    rc::link::control::installControlJobs(engine);
    rc::link::write::installWriteJobs(engine);
    // With an empty work list, the engine only runs the job published below.
    engine.setWorkList(rc::db::WorkList{}); // nothing is polled: only this write runs

    // The value -1 means no status has been decided yet; finish and ended keep the first one set.
    int exitStatus = -1;
    bool sent = false;             // a command of the write went out (it may have left changes behind)
    bool stopping = false;         // a signal asked to stop
    bool awaitDiscard = false;     // the write ended with a discard owed to the ring
    QHash<QString, QString> shown; // serial -> status printed last
    QTimer giveUp;
    giveUp.setSingleShot(true);

    // Exits the event loop with 0; the real status is returned after exec().
    auto finish = [&](int status) {
        if (exitStatus < 0)
            exitStatus = status;
        QCoreApplication::exit(0);
    };
    // Ignores any end after the first, and any end while a discard is awaited.
    auto ended = [&](int status, bool discardOwed) {
        if (exitStatus >= 0 || awaitDiscard)
            return;
        // After a stop request, any result other than WrittenEverywhere becomes Stopped. For
        // example, Unreachable (4) becomes 3.
        exitStatus = stopping && status != WrittenEverywhere ? Stopped : status;
        // The run waits for a discard only when a command other than "conn " went out.
        if (discardOwed && sent) {
            awaitDiscard = true;
            out << "ringcenter: discarding what was written (\"rlbk all\") once the link is back" << Qt::endl;
            giveUp.start(DiscardWaitMs);
            return;
        }
        QCoreApplication::exit(0);
    };

    // Commands starting with "conn " do not count as changes sent to the ring.
    QObject::connect(&engine, &MonitoringEngine::commandSent, &engine, [&](const QString& text) {
        if (!text.startsWith(QStringLiteral("conn ")))
            sent = true;
    });
    // Prints a row only when its status is non-empty and differs from the last status printed for
    // that serial.
    QObject::connect(&board, &rc::link::RequestBoard::posted, &engine, [&] {
        const std::optional<RingWindowState> w = board.find<RingWindowState>(ring);
        if (!w)
            return;
        for (const ProgressRow& row : w->rows) {
            if (row.status.isEmpty() || shown.value(row.serial) == row.status)
                continue;
            shown.insert(row.serial, row.status);
            out << row.serial << ' ' << row.name << ": " << row.status << Qt::endl;
        }
    });
    QObject::connect(&engine, &MonitoringEngine::windowRecord, &engine, [&](const WindowRecord& r) {
        if (r.window != rc::link::WindowKind::Ring || r.ring != ring)
            return;
        // Of all outcomes, only NoCommit is flagged as owing a discard. A "break" record counts
        // only when its activity is the ring write.
        if (r.what == rc::link::write::records::Ended) {
            const QString outcome = r.values.value(QStringLiteral("result")).toString();
            const QString text = r.values.value(QStringLiteral("text")).toString();
            if (!text.isEmpty())
                err << "ringcenter: " << oneLine(text) << Qt::endl;
            ended(exitOf(outcome), outcome == result::NoCommit);
        } else if (r.what == QStringLiteral("break") &&
                   r.values.value(QStringLiteral("activity")).toInt() == int(rc::link::LinkMode::RingWrite)) {
            ended(LinkBroken, true);
        }
    });
    // A discard for another ring is ignored. The loop exits here only if this run is waiting for
    // the discard.
    QObject::connect(&engine, &MonitoringEngine::discardDone, &engine, [&](int done) {
        if (done != ring)
            return;
        out << "ringcenter: what was written and not committed is discarded" << Qt::endl;
        if (awaitDiscard)
            finish(exitStatus);
    });
    QObject::connect(&engine, &MonitoringEngine::messageRequested, &engine,
                     [&](const QString& text, const QString&) { err << "ringcenter: " << text << Qt::endl; });
    QObject::connect(&engine, &MonitoringEngine::errorReported, &engine,
                     [&](const QString& text) { err << "ringcenter: " << text << Qt::endl; });
    // Fires DiscardWaitMs after a discard began to be awaited, if discardDone has not come by
    // then.
    QObject::connect(&giveUp, &QTimer::timeout, &engine, [&] {
        err << "ringcenter: the discard could not be sent; the half-sets may hold uncommitted changes"
            << Qt::endl;
        finish(exitStatus);
    });

    TerminationSignals signals_;
    // Acts only on the first signal, and only before a status is decided.
    QObject::connect(&signals_, &TerminationSignals::terminationRequested, &engine, [&] {
        if (stopping || exitStatus >= 0)
            return;
        stopping = true;
        out << "ringcenter: stopping the write" << Qt::endl;
        const std::optional<RingWindowState> w = board.find<RingWindowState>(ring);
        bool started = false;
        // Checks whether any row has shown a status yet; a missing window state counts as not
        // started.
        for (const ProgressRow& row : w ? w->rows : QList<ProgressRow>{})
            started = started || !row.status.isEmpty();
        // Rows under way are discarded everywhere; before any row, the engine discards what its job sent.
        board.modify<RingWindowState>(ring, [started](RingWindowState& s) { s.actionTag = started ? 3 : 0; });
        board.raiseNewJob();
        // With nothing started, the run ends at once as Stopped. ended waits for a discard only if
        // a command was sent.
        if (!started)
            ended(Stopped, true);
    });

    // The write request is published with action tag 1, and the engine is told that a new job is
    // on the board.
    RingWindowState request;
    request.ring = ring;
    request.address = address;
    request.actionTag = 1;
    request.rows = rows;
    board.publish(request);
    board.raiseNewJob();
    out << "ringcenter: writing the ring \"" << line.writeRing << "\" (" << rows.size()
        << " half-sets) through " << address << ':' << line.telnetPort << Qt::endl;
    // The engine runs inside exec() and is stopped once a lambda has exited the loop.
    engine.start();
    QCoreApplication::exec();
    engine.stop();
    if (exitStatus == WrittenEverywhere)
        out << "ringcenter: every half-set \"Прописан\"" << Qt::endl;
    // If the loop ended with no status decided, the result is LinkBroken.
    return exitStatus < 0 ? LinkBroken : exitStatus;
}

} // namespace rc::shell
