#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace loader {

// The requests sent to the board and not answered yet. Replies carry no reference to the command they
// answer, so a reply is taken only as the answer to a request still outstanding: a copy that arrives
// late, or an answer nobody asked for, is refused instead of moving the loader on a second time.
class ReplyMatcher
{
public:
    enum class Request
    {
        Hello,             // command 1, answered by 2
        ReadConfig,        // command 8, answered by 14
        WriteWindow,       // command 7, answered by 12, 10 or 11
        WriteTable,        // command 12 of a delete or packing, answered by 9, 10 or 11
        ReadNetwork,       // command 10, answered by 17
        BeginNetworkWrite, // command 13, answered by 20
        WriteNetwork,      // command 12 with the network parameters, answered by 18 or 19
        LeaveLoader,       // command 3, answered by 5 and then the start-up reports
        Restart,           // command 14, likewise
    };

    void sent(Request request);
    // True when the reply may be handled: it answers an outstanding request (which it now takes), or it
    // is one the board sends on its own. False for an answer to nothing outstanding.
    bool accept(int replyCode);
    bool outstanding(Request request) const { return count(request) > 0; }
    // The request the last accepted reply answered; nullopt for one the board sent on its own.
    std::optional<Request> answered() const { return answered_; }
    // The board dropped what it was asked (busy) or the link starts afresh. Start-up reports stay
    // expected: a restarted board may send them after it has announced itself again.
    void clear();
    // The control program started: no more start-up reports are expected.
    void endStartUp() { startingUp_ = false; }

private:
    static constexpr std::size_t kRequests = std::size_t(Request::Restart) + 1;
    int& count(Request r) { return counts_[std::size_t(r)]; }
    int count(Request r) const { return counts_[std::size_t(r)]; }
    bool take(Request r);

    std::array<int, kRequests> counts_{};
    std::optional<Request> answered_;
    bool startingUp_ = false; // loader mode left or restart asked: start-up reports may follow
};

} // namespace loader
