#pragma once

namespace rc::ring {

class RingWindowManager;

// Installs the ring window's "Параметры соединения": the kept connection parameters window
// (rc::shell::TfmParameterJoin) for the window's ring.
void installConnectionParameters(RingWindowManager& rings);

} // namespace rc::ring
