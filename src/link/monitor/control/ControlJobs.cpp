/*
 * Turns the state of an operator's control window into the command script the engine sends to a
 * half-set, and turns such scripts back into what they stand for. installControlJobs registers
 * builders that the engine calls for each SNCP or reserve tract job; they read the window state
 * from the BoardSnapshot and return an empty script when there is nothing to send. reserveTractsOf
 * and resetJournalTexts work the other way: the control parsers call them on the running script to
 * learn whether a reserve tract job is a write and which journal entries a reset made. Within a
 * script, commands follow board and tract numbering or table order, not the order in which the
 * operator marked things.
 */
#include "link/monitor/control/ControlJobs.h"

#include "link/monitor/MonitoringEngine.h"

#include <QRegularExpression>

namespace rc::link::control {

namespace {

// The tract of a column on a board, for the per-column arrays of the SNCP window (index = journal column).
std::size_t columnOf(int board, int n)
{
    // The index into the window's per-column arrays. The read loops and the set loops both use it,
    // so a given board and tract always reach the same array slot.
    return std::size_t(Tract{board, n}.column());
}

} // namespace

// --- SNCP control ------------------------------------------------------------------------------------------

SncpJob sncpJobOf(const SncpState& w)
{
    // Cancel is checked before saving, and saving before the tag. A window with several requests
    // set therefore gets rlbk over cmmt save over any tag. A tag outside 1..4 gives None and an
    // empty script.
    if (w.cancelTag)
        return SncpJob::Cancel;
    if (w.saveTag)
        return SncpJob::Save;
    switch (w.tag) {
    case 1:
        return SncpJob::ReadModes;
    case 2:
        return SncpJob::SetModes;
    case 3:
        return SncpJob::ReadSelections;
    case 4:
        return SncpJob::SetSelections;
    default:
        return SncpJob::None;
    }
}

Script sncpScript(const SncpState& w)
{
    Script s;
    const QString& serial = w.device.serialnumber;
    const int active = w.activeBoard;
    switch (sncpJobOf(w)) {
    case SncpJob::Cancel:
        s << cmd::rlbk();
        break;
    case SncpJob::Save:
        s << cmd::cmmtSave(SaveMarker::Saved);
        break;
    case SncpJob::ReadModes:
        for (int b = 1; b <= BoardCount; ++b)
            for (int n = 1; n <= TractsPerBoard; ++n)
                if (w.modeEnabled[columnOf(b, n)])
                    s << cmd::prmdQuery(Tract{b, n}, serial);
        break;
    // A request of 1..4 selects ProtectionMode 0..3, so request 2 sends mode 1. A request of 0, or
    // any other value, leaves that tract out. cmmt is appended even when no tract was marked.
    case SncpJob::SetModes:
        for (int b = 1; b <= BoardCount; ++b) {
            for (int n = 1; n <= TractsPerBoard; ++n) {
                const int request = w.modeRequest[columnOf(b, n)];
                if (request >= 1 && request <= 4)
                    s << cmd::prmdSet(Tract{b, n}, ProtectionMode(request - 1), serial);
            }
        }
        s << cmd::cmmt();
        break;
    // Only the board whose page is shown (activeBoard) is read. An out-of-range page number gives
    // an empty script.
    case SncpJob::ReadSelections:
        if (active >= 1 && active <= BoardCount)
            for (int n = 1; n <= TractsPerBoard; ++n)
                if (w.selectEnabled[columnOf(active, n)])
                    s << cmd::ssel(Tract{active, n}, serial);
        break;
    case SncpJob::SetSelections:
        if (active >= 1 && active <= BoardCount) {
            for (int n = 1; n <= TractsPerBoard; ++n) {
                const std::size_t column = columnOf(active, n);
                const int request = w.selectRequest[column];
                // A tract is set only if its list is enabled and its request is 1 (Work) or 2
                // (Protect). cmmt still follows when no tract qualifies or when the page number is
                // out of range.
                if (!w.selectEnabled[column] || (request != 1 && request != 2))
                    continue;
                s << cmd::sselSet(Tract{active, n}, request == 1 ? SncpPath::Work : SncpPath::Protect,
                                  serial);
            }
        }
        s << cmd::cmmt();
        break;
    case SncpJob::None:
        break;
    }
    return s;
}

// --- Reserve tract -----------------------------------------------------------------------------------------

QString reserveTractItem(int board, int index)
{
    // 0 and any negative index both mean the reserve tract is switched off.
    if (index <= 0)
        return QStringLiteral("выключить");
    return Tract{board, index}.name();
}

Script reserveTractScript(const ReserveTracts& indexes)
{
    Script s;
    // Every board gets exactly one tres command, so the script always holds BoardCount of them
    // before cmmt save; reserveTractsOf relies on this count. An index outside 1..TractsPerBoard,
    // such as 0 or 30, switches that board off.
    for (int b = 1; b <= BoardCount; ++b) {
        const int index = indexes[std::size_t(b - 1)];
        if (index >= 1 && index <= TractsPerBoard)
            s << cmd::tresSet(Tract{b, index});
        else
            s << cmd::tresOff(b);
    }
    s << cmd::cmmtSave(SaveMarker::Committed);
    return s;
}

std::optional<ReserveTracts> reserveTractsOf(const Script& script)
{
    // Only these two command shapes are counted. cmmt save and any other command are passed over,
    // and the bare tres read command matches neither.
    static const QRegularExpression off(QStringLiteral("^tres ([1-3]) off$"));
    static const QRegularExpression set(QStringLiteral("^tres (c[1-3]\\.\\d\\d?)$"));
    ReserveTracts indexes{};
    int seen = 0;
    for (const Command& command : script) {
        if (const QRegularExpressionMatch o = off.match(command.text); o.hasMatch()) {
            indexes[std::size_t(o.captured(1).toInt() - 1)] = 0;
            ++seen;
        } else if (const QRegularExpressionMatch m = set.match(command.text); m.hasMatch()) {
            const std::optional<Tract> tract = Tract::parse(m.captured(1));
            // A single tract that fails to parse, or is not valid, rejects the whole script
            // instead of leaving that board at 0.
            if (!tract || !tract->isValid())
                return std::nullopt;
            indexes[std::size_t(tract->board - 1)] = tract->number;
            ++seen;
        }
    }
    // The count must equal BoardCount exactly. A script with fewer tres commands, such as the read
    // request with none, does not count as a write.
    if (seen != BoardCount)
        return std::nullopt;
    return indexes;
}

QString reserveTractJournalText(int board, int index)
{
    if (index <= 0)
        return QStringLiteral("отключил резервный тракт на %1 плате").arg(board);
    return QStringLiteral("включил резервный тракт для ") + reserveTractItem(board, index) +
           QStringLiteral(" на %1 плате").arg(board);
}

// --- Counter and error resets ------------------------------------------------------------------------------

Command counterResetCommand(CounterReset button)
{
    // Bip8East and the Count sentinel both fall through to the East BIP-8 clear below, so every
    // path returns a command.
    switch (button) {
    case CounterReset::OpticsWest:
        return cmd::oerrClear(Side::West);
    case CounterReset::OpticsEast:
        return cmd::oerrClear(Side::East);
    case CounterReset::W100:
        return cmd::v3erClear(Vc3Channel::W100);
    case CounterReset::W200:
        return cmd::v3erClear(Vc3Channel::W200);
    case CounterReset::W300:
        return cmd::v3erClear(Vc3Channel::W300);
    case CounterReset::E100:
        return cmd::v3erClear(Vc3Channel::E100);
    case CounterReset::E200:
        return cmd::v3erClear(Vc3Channel::E200);
    case CounterReset::E300:
        return cmd::v3erClear(Vc3Channel::E300);
    case CounterReset::Bip8West:
        return cmd::v3b8Clear(Side::West);
    case CounterReset::Bip8East:
    case CounterReset::Count:
        break;
    }
    return cmd::v3b8Clear(Side::East);
}

QString counterResetJournalText(CounterReset button)
{
    switch (button) {
    case CounterReset::OpticsWest:
        return QStringLiteral("Запад-ошибки по оптике");
    case CounterReset::OpticsEast:
        return QStringLiteral("Восток-ошибки по оптике");
    case CounterReset::W100:
        return QStringLiteral("W.100-ошибки по каналам VC-3");
    case CounterReset::W200:
        return QStringLiteral("W.200-ошибки по каналам VC-3");
    case CounterReset::W300:
        return QStringLiteral("W.300-ошибки по каналам VC-3");
    case CounterReset::E100:
        return QStringLiteral("E.100-ошибки по каналам VC-3");
    case CounterReset::E200:
        return QStringLiteral("E.200-ошибки по каналам VC-3");
    case CounterReset::E300:
        return QStringLiteral("E.300-ошибки по каналам VC-3");
    case CounterReset::Bip8West:
        return QStringLiteral("Запад-ошибки BIP-8 по каналам VC-3");
    case CounterReset::Bip8East:
    case CounterReset::Count:
        break;
    }
    return QStringLiteral("Восток-ошибки BIP-8 по каналам VC-3");
}

Script counterResetScript(const QList<CounterReset>& pressed)
{
    Script s;
    // The loop walks the table, not the list. With pressed {E200, OpticsWest}, the OpticsWest
    // command is sent first, and a button listed twice is still sent only once.
    for (int i = 0; i < int(CounterReset::Count); ++i)
        if (pressed.contains(CounterReset(i)))
            s << counterResetCommand(CounterReset(i));
    return s;
}

Script tractResetScript(const QList<Tract>& tracts, const QList<TractErrorKind>& kinds, const QString& serial)
{
    Script s;
    // With no kinds, no commands are made, whatever tracts are given. Invalid tracts are skipped
    // one by one.
    if (kinds.isEmpty())
        return s;
    for (const Tract& tract : tracts)
        if (tract.isValid())
            s << cmd::trerClear(tract, kinds, serial);
    return s;
}

Script portResetScript(const QList<EthPort>& ports, const QString& serial)
{
    Script s;
    for (const EthPort& port : ports)
        if (port.isValid())
            s << cmd::eerrClear(port, serial);
    return s;
}

QStringList resetJournalTexts(const Script& script)
{
    static const QRegularExpression trer(QStringLiteral("^trer (C\\d\\.\\d\\d?) clear ((?:\\w+ )+)$"));
    static const QRegularExpression eerr(QStringLiteral("^eerr (ETH\\d\\.\\d) clear$"));
    QStringList texts;
    QStringList kindTexts; // distinct kind lists of the tract commands, in order
    QList<QStringList> tractsOfKinds;
    QString ports;
    for (const Command& command : script) {
        bool counter = false;
        // A counter command is recognised by comparing it with the exact text each button would
        // send. This happens before either regex is tried.
        for (int i = 0; i < int(CounterReset::Count) && !counter; ++i) {
            if (command.text == counterResetCommand(CounterReset(i)).text) {
                texts << counterResetJournalText(CounterReset(i));
                counter = true;
            }
        }
        if (counter)
            continue;
        if (const QRegularExpressionMatch t = trer.match(command.text); t.hasMatch()) {
            const QString kinds = t.captured(2);
            // Tracts are grouped by their exact kind text. "trer C1.2 clear x y " and "trer C2.5
            // clear x y " give one entry, "x y \rC1.2,C2.5". A different kind list starts its own
            // entry, in the order first seen.
            qsizetype at = kindTexts.indexOf(kinds);
            if (at < 0) {
                kindTexts << kinds;
                tractsOfKinds << QStringList();
                at = kindTexts.size() - 1;
            }
            tractsOfKinds[at] << t.captured(1);
        } else if (const QRegularExpressionMatch m = eerr.match(command.text); m.hasMatch()) {
            // All ports go into one text, for example "ETH1.1 ETH2.3 ". Commands that match
            // neither pattern add nothing.
            ports += m.captured(1) + u' ';
        }
    }
    // The output order is: counter texts in script order, then one entry per kind group, then at
    // most one ports entry.
    for (qsizetype i = 0; i < kindTexts.size(); ++i)
        texts << kindTexts.at(i) + u'\r' + tractsOfKinds.at(i).join(u',');
    if (!ports.isEmpty())
        texts << ports;
    return texts;
}

// --- The engine's hooks
// -------------------------------------------------------------------------------------

void installControlJobs(MonitoringEngine& engine)
{
    engine.setScriptBuilder(LinkMode::SncpControl, [](LinkMode, const TDevice& job,
                                                      const BoardSnapshot& board, const QSqlDatabase&) {
        // The SNCP window is looked up by the job's device id. If there is no such window, the
        // engine gets an empty script.
        const SncpState* window = board.find<SncpState>(job.id);
        return window ? sncpScript(*window) : Script{};
    });
    engine.setScriptBuilder(LinkMode::ReserveTract,
                            [](LinkMode, const TDevice&, const BoardSnapshot& board, const QSqlDatabase&) {
                                const DialogState* d = board.showingDialog(WindowKind::ReserveTract);
                                if (!d)
                                    return Script{};
                                // buttonTag 2 asks for a read (the bare tres). Tag 1 sends the
                                // write script the window stored in payload. Tag 0, which the
                                // parsers set through clearDialogTag, gives nothing to send.
                                if (d->buttonTag == 2)
                                    return Script{cmd::tres()};
                                return d->buttonTag == 1 ? d->payload : Script{};
                            });
}

} // namespace rc::link::control
