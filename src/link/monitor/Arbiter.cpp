/*
 * Decides, from one snapshot of the request board, which activity the monitoring link runs next,
 * along with side effects such as a new SNCP Tag, a parity reset, journal cleaning or dropping the
 * current job. arbitrate() walks the window kinds in a fixed order, and each match overwrites the
 * chosen activity, so the last match wins. Only when no window asked for work does it choose
 * between state polling and ring polling.
 */
#include "link/monitor/Arbiter.h"

namespace rc::link {

namespace {

// Blocked while the frame's progress window is busy, the work list is being rebuilt, or any
// connection parameters window is showing.
bool blocked(const BoardSnapshot& board)
{
    if (board.frame.progressBusy || board.frame.workListRebuilding)
        return true;
    for (const ConnectionParametersState& w : board.all<ConnectionParametersState>())
        if (w.showing)
            return true;
    return false;
}

// True when any element converts to true; an empty range gives false.
bool any(const auto& values)
{
    for (const auto& v : values)
        if (v)
            return true;
    return false;
}

// Step 2: whether the SNCP window asks for work, and the Tag it gets.
bool sncpWork(const SncpState& s, std::optional<int>& tag)
{
    const bool modes = any(s.modeRequest);
    const bool selections = any(s.selectRequest);
    const bool explicitWork = s.tag == 1 || modes || selections || s.saveTag || s.cancelTag;
    const bool enabled = any(s.tractEnabled);
    // Later assignments win, so with both mode and selection requests the Tag is 4. Tag 3 is set
    // only for enabled tracts with no explicit work and no tract being operated. When nothing is
    // assigned, the optional stays empty and the window keeps its Tag.
    if (modes)
        tag = 2;
    if (selections)
        tag = 4;
    if (enabled && !explicitWork && !any(s.operated))
        tag = 3;
    return explicitWork || enabled;
}

} // namespace

ArbiterDecision arbitrate(const ArbiterInput& input)
{
    ArbiterDecision d;
    d.activity = LinkMode::None;
    // A closing program or a missing board yields no activity and no other change.
    if (input.closing || !input.board)
        return d;
    const BoardSnapshot& board = *input.board;
    // Records whether steps 1..10 chose an activity; journal cleaning does not set it, so cleaning
    // alone still leaves room for polling.
    bool matched = false;
    auto choose = [&](LinkMode mode) {
        d.activity = mode;
        matched = true;
    };

    // 1..3
    if (blocked(board))
        choose(LinkMode::Blocked);
    const SncpState* sncp = board.showingSncp();
    if (sncp && sncpWork(*sncp, d.sncpTag))
        choose(LinkMode::SncpControl);
    if (blocked(board))
        choose(LinkMode::Blocked);

    // 4. Port matrix windows.
    for (const PortMatrixState& w : board.all<PortMatrixState>()) {
        switch (w.buttonTag) {
        case 1:
        case 3:
        case 5:
        case 6:
        case 7:
            choose(LinkMode::MatrixWrite);
            break;
        case 2:
            choose(LinkMode::Blocked);
            // When several windows ask to stop, the ring of the last one is reported.
            d.matrixStopRing = w.ring;
            break;
        default:
            break;
        }
    }
    // 5. Ring windows.
    for (const RingWindowState& w : board.all<RingWindowState>()) {
        switch (w.actionTag) {
        case 1:
        case 3:
        case 6:
        case 7:
            choose(LinkMode::RingWrite);
            break;
        case 2:
            choose(LinkMode::Blocked);
            break;
        default:
            break;
        }
    }
    // 6. Device properties windows.
    for (const DevicePropertiesState& w : board.all<DevicePropertiesState>()) {
        if (w.readTag == 1)
            choose(LinkMode::SettingsRead);
        if (w.writeTag >= 1 && w.writeTag <= 3)
            choose(LinkMode::SettingsWrite);
        if (w.thirdTag == 1)
            choose(LinkMode::Blocked);
    }
    // 7..10. The small control dialogs.
    if (const DialogState* w = board.showingDialog(WindowKind::ControlRestore); w && w->buttonTag == 1)
        choose(LinkMode::ControlRestore);
    if (const DialogState* w = board.showingDialog(WindowKind::HalfSetReset); w && w->buttonTag == 1)
        choose(LinkMode::HalfSetReset);
    if (const DialogState* w = board.showingDialog(WindowKind::ReserveTract);
        w && (w->buttonTag == 1 || w->buttonTag == 2))
        choose(LinkMode::ReserveTract);
    if (const DialogState* w = board.showingDialog(WindowKind::HalfSetInfo); w && w->buttonTag == 1)
        choose(LinkMode::HalfSetInfo);
    // 11. Journal cleaning.
    for (const JournalCleaningState& w : board.all<JournalCleaningState>())
        if (w.showing && w.buttonTag == 1)
            d.cleanJournal = true;

    // 12. State polling or ring polling.
    if (!matched) {
        const QList<CurrentStatesState>& windows = board.all<CurrentStatesState>();
        bool wantsPolling = false;
        bool resetRequest = false;
        for (const CurrentStatesState& w : windows) {
            wantsPolling = wantsPolling || w.wantsPolling();
            resetRequest = resetRequest || w.hasResetRequest();
        }
        bool statePolling = false;
        const bool resetRunning =
            input.previous == LinkMode::CounterReset || input.previous == LinkMode::ErrorReset;
        // Example: with parity 1 and a window asking for a reset, state polling runs and the
        // parity becomes 0, so later passes take the parity-0 branch while the reset runs. Parity
        // 1 with a monitored ring and no reset request gives ring polling and leaves the parity
        // unchanged.
        if (input.parity == 0) {
            // A reset job that has started goes on until it ends, also for a window that polls nothing (the
            // reset set the parity to 0; ring polling must not take over in the middle of its commands).
            statePolling = wantsPolling || (resetRequest && resetRunning);
        } else if (resetRequest || !input.anyMonitored) {
            statePolling = true;
            d.parity = 0;
        }
        if (statePolling) {
            LinkMode mode = LinkMode::None;
            // Within each window the error reset is checked after the counter reset, and a later
            // window overrides an earlier one.
            for (const CurrentStatesState& w : windows) {
                if (w.counterResetTag)
                    mode = LinkMode::CounterReset;
                if (w.errorResetTag)
                    mode = LinkMode::ErrorReset;
            }
            d.activity = mode == LinkMode::None ? LinkMode::StatePolling : mode;
        } else {
            d.activity = LinkMode::RingPolling;
        }
    }

    // 13. SNCP save or cancel while the selections are being queried periodically.
    if (sncp && d.sncpTag.value_or(sncp->tag) == 3 && (sncp->saveTag || sncp->cancelTag)) {
        // The condition compares the Tag set on this pass, or the window's current Tag when none
        // was set.
        d.sncpTag = 0;
        d.dropJob = true;
    }
    // 14. Leaving ring polling or state polling drops its job.
    if ((input.previous == LinkMode::RingPolling && d.activity != LinkMode::RingPolling) ||
        (input.previous == LinkMode::StatePolling && d.activity != LinkMode::StatePolling))
        d.dropJob = true;
    return d;
}

} // namespace rc::link
