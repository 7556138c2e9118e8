#pragma once

#include "shell/CommandLine.h"

#include <QStringList>

namespace rc::shell {

// `ringcenter --data DIR [--telnet-port N] --write-ring NAME`: the ring write of the ring window, without a
// display, for scripts and for operators who update many rings. It checks every value first, rebuilds the
// transit maps, writes every half-set and commits them together, printing one line per half-set whenever its
// status changes; a failure discards what was written, as in the window. Exit statuses (also in --help):
enum HeadlessExit
{
    WrittenEverywhere = 0, // every half-set "Прописан"
    BadArguments = 1,      // wrong arguments, data folder or database
    NoSuchRing = 2,
    Stopped = 3,        // SIGINT or SIGTERM: discarded
    Unreachable = 4,    // a half-set cannot be reached: discarded
    LinkBroken = 5,     // the link to the gateway broke or could not be made
    RefusedCommand = 6, // a command got no answer: discarded
    InvalidValue = 7,   // a value cannot be sent
    NotConfirmed = 8,   // not every half-set confirmed its commit in time
    CentreRunning = 9,  // the control centre (or another ring write) holds the data folder
    RingNotClosed = 10, // a half-set of the ring's diagram is not linked on both sides: nothing written
};

// Runs the write in the calling thread's event loop (a QCoreApplication must exist) and returns the exit
// status.
int runHeadlessRingWrite(const CommandLine& line, const QStringList& arguments);

} // namespace rc::shell
