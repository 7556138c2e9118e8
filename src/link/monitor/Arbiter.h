#pragma once

#include "link/monitor/Job.h"
#include "link/monitor/RequestBoard.h"

#include <optional>

namespace rc::link {

// What the arbiter looks at on a pass.
struct ArbiterInput
{
    const BoardSnapshot* board = nullptr;
    LinkMode previous = LinkMode::None; // the activity before this pass
    bool closing = false;               // the program is ending: nothing is chosen
    int parity = 0;                     // ring polling round parity
    bool anyMonitored = false;          // the work list has a row of a closed ring with something to poll
};

// What it decided.
struct ArbiterDecision
{
    LinkMode activity = LinkMode::None;
    bool dropJob = false;       // drop the current job (the activity changed away from polling ...)
    std::optional<int> parity;  // new ring polling round parity
    std::optional<int> sncpTag; // new Tag of the SNCP window (2, 3, 4 or 0)
    bool cleanJournal = false;  // the journal cleaning window asked to clean
    int matrixStopRing = 0;     // a port matrix window asked to stop its write (its ring code)

    bool operator==(const ArbiterDecision&) const = default;
};

// Chooses the activity of the next pass from the requests on the board. The requests are evaluated in a fixed
// order and a later match overrides an earlier one (the last match wins):
//
//   1. the connection parameters window showing, a busy progress window or a work-list rebuild: blocked (16);
//   2. the SNCP window asking for work: SNCP control (5);
//   3. step 1 again, so that it overrides step 2;
//   4. port matrix windows: button tag 1, 3, 5, 6, 7: matrix write (2); tag 2: blocked;
//   5. ring windows: action tag 1, 3, 6, 7: ring write (6); tag 2: blocked;
//   6. device properties windows: read tag 1: read (3); write tag 1..3: write (4); third tag 1: blocked;
//   7. control channel restoration (9), 8. reset (11), 9. reserve tract (10), 10. information (7): a showing
//      dialog whose button carries its tag;
//   11. journal cleaning (carried out at once, no activity);
//   12. none of 1..10: state polling (8, or 14/15 for a reset request) or ring polling (1), by the round
//       parity;
//   13. an SNCP save or cancel during periodic queries resets the window's Tag and drops the job;
//   14. leaving ring polling or state polling drops the current job.
ArbiterDecision arbitrate(const ArbiterInput& input);

} // namespace rc::link
