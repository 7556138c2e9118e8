#pragma once

#include <cstddef>
#include <cstdint>

// One datagram from a board, as the loader takes it apart: signature and reply code, the configuration
// block and its firmware table, the grids shown from it, flash planning and packing over that table,
// the board's text and start-up reports. A broken invariant or a crash is a fault: the run aborts.
void fuzzLoaderDatagram(const std::uint8_t* data, std::size_t size);
