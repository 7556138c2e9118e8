#pragma once

#include <QString>
#include <QStringList>

namespace rc::shell {

// The command line of ringcenter:
//   ringcenter [-a] [--data DIR] [--telnet-port N] [--help]
// "-a" counts only as the first argument (frame only, see README).
struct CommandLine
{
    bool frameOnly = false;
    bool help = false;
    QString dataOption;      // value of --data, empty = default folder
    quint16 telnetPort = 23; // --telnet-port: the TELNET port of every ring's gateway
    QString error;           // set when the line cannot be used

    static CommandLine parse(const QStringList& arguments);
    static QString usage();
};

} // namespace rc::shell
