// libFuzzer entry of the loader's datagram parsing (built with -DRC_FUZZ=ON and clang).
#include "FuzzDatagrams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzLoaderDatagram(data, size);
    return 0;
}
