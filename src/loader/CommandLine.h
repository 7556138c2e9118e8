#pragma once

#include <QStringList>

namespace loader {

// Exit statuses of the command-line mode.
enum CliExit
{
    CliOk = 0,
    CliUsage = 1,        // wrong arguments
    CliAccessDenied = 2, // data.dll missing or damaged, or a wrong password
    CliNoBoard = 3,      // no board announced itself in time
    CliLinkLost = 4,     // the board stopped answering
    CliBoardFailed = 5,  // the board reported an error or is busy
    CliRefused = 6,      // refused before the board was asked (file name, space, parameters, answers)
};

// Runs "boardloader --cli ..." (the whole argument list, program name first) and returns the exit
// status. Needs a QCoreApplication.
int runCommandLine(const QStringList& arguments);

} // namespace loader
