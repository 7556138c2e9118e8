// libFuzzer entry of the TELNET codec with the reply buffer (built with -DRC_FUZZ=ON and clang).
#include "FuzzTelnet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzTelnetReplies(data, size);
    return 0;
}
