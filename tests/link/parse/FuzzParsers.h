#pragma once

#include <cstddef>
#include <cstdint>

// One run of the reply parsers over arbitrary received bytes, fed one byte at a time as the link feeds
// them: the parsers of ring polling, state polling and SNCP control, checked against the plain whole-buffer
// parsing of the same bytes. A difference or a crash is a fault: the run aborts.
void fuzzParsers(const std::uint8_t* data, std::size_t size);
