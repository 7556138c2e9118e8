#pragma once

#include <cstddef>
#include <cstdint>

// Bytes from a gateway as the link receives them: the TELNET codec of a client, then the reply buffer fed
// one decoded byte at a time. The first input byte chooses the watched marker, the buffer's limit and how
// the rest is cut into received chunks. Checked: the codec decodes and answers the same whatever the
// chunks, and the buffer's text, prompts and markers agree with the decoded stream read plainly.
// A broken invariant or a crash is a fault: the run aborts.
void fuzzTelnetReplies(const std::uint8_t* data, std::size_t size);
