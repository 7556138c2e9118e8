/*
 * Counts the commands sent of each request kind and lets a reply through only by taking one from
 * its kind's outstanding count. Start-up reports are allowed while startingUp_ is set.
 */
#include "loader/ReplyMatcher.h"

#include "loader/Protocol.h"

namespace loader {

void ReplyMatcher::sent(Request request)
{
    ++count(request);
    if (request == Request::LeaveLoader || request == Request::Restart)
        startingUp_ = true;
}

bool ReplyMatcher::take(Request r)
{
    if (count(r) == 0)
        return false;
    --count(r);
    answered_ = r;
    return true;
}

bool ReplyMatcher::accept(int replyCode)
{
    // Cleared first, so a reply that takes nothing reports no answered request.
    answered_.reset();
    switch (replyCode) {
    case reply::BoardInfo:
        return take(Request::Hello);
    case reply::Config:
        return take(Request::ReadConfig);
    case reply::WindowWritten:
        return take(Request::WriteWindow);
    case reply::Done:
        return take(Request::WriteTable);
    case reply::Failed:
    case reply::WriteError:
        // When both are outstanding, the window write takes the failure first.
        return take(Request::WriteWindow) || take(Request::WriteTable);
    case reply::NetworkConfig:
        return take(Request::ReadNetwork);
    case reply::NetworkWriteConfig:
        return take(Request::BeginNetworkWrite);
    case reply::NetworkWritten:
    case reply::NetworkWriteError:
        return take(Request::WriteNetwork);
    case reply::InitStarted:
        return take(Request::LeaveLoader) || take(Request::Restart);
    case reply::StartupStatus:
        // Accepted without taking anything, so any number of status reports may arrive until
        // ExitRefused or endStartUp ends them.
        return startingUp_;
    case reply::ExitRefused: {
        const bool expected = startingUp_;
        startingUp_ = false;
        return expected;
    }
    default:
        return true; // keep-alive answers, texts, busy: sent whenever the board has them
    }
}

void ReplyMatcher::clear()
{
    // Leaves startingUp_ and answered_ as they are.
    counts_.fill(0);
}

} // namespace loader
