// libFuzzer entry of the reply parsers (built with -DRC_FUZZ=ON and clang).
#include "FuzzParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzParsers(data, size);
    return 0;
}
