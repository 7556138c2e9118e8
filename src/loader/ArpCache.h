#pragma once

namespace loader {

// Clearing the operating system's ARP cache, so that a board that comes back with another network
// identity is reached at once. Linux lets only a privileged process flush the neighbour table; without
// the privilege nothing is done and the kernel's own expiry of stale entries takes care of it.
class ArpCache
{
public:
    enum class Result
    {
        Cleared,
        NotPermitted,
        Failed
    };
    static Result clear();
    static bool mayFlush(); // root or CAP_NET_ADMIN
};

} // namespace loader
