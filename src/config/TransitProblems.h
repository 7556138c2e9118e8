#pragma once

namespace rc::shell {
struct ShellContext;
}

namespace rc::config {

class RingSnapshot;
struct TransitReport;

// Tells the operator about the tracts whose transit could not be routed by a loop-back rebuild (one message
// "Внимание" with a line per tract) and journals each line (category 15, option 70, the ring). Nothing when
// the report has no problem. For every caller of LoopBack::AutoZavorot / LoopBack::rebuild (the ring write,
// the port matrix's save and write).
void reportTransitProblems(rc::shell::ShellContext& ctx, int ring, const TransitReport& report,
                           const RingSnapshot& snapshot);

} // namespace rc::config
