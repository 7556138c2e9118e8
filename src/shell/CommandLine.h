#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace rc::shell {

// The command line of ringcenter:
//   ringcenter [-a] [--data DIR] [--telnet-port N] [--poll-interval SECONDS] [--open-ring NAME] [--help]
//   ringcenter [--data DIR] [--telnet-port N] --write-ring NAME
//   ringcenter [--data DIR] --save-ring NAME FILE
//   ringcenter [--data DIR] --load-ring FILE [--ring-name NAME]
// "-a" counts only as the first argument (frame only, see README).
struct CommandLine
{
    bool frameOnly = false;
    bool help = false;
    QString dataOption;      // value of --data, empty = default folder
    quint16 telnetPort = 23; // --telnet-port: the TELNET port of every ring's gateway
    QString openRing;        // value of --open-ring: the ring whose window opens at start
    QString writeRing;       // value of --write-ring: write this ring's settings without a display and exit
    // --poll-interval: the least time between two polling rounds of one ring for this run (overrides the
    // program setting; 0 = back to back); below zero when not given.
    qint64 pollIntervalMs = -1;
    // Without a display: --save-ring NAME FILE writes the live ring NAME into FILE; --load-ring FILE
    // creates a ring from FILE, named --ring-name NAME when given.
    QString saveRing;
    QString saveRingFile;
    QString loadRingFile;
    QString ringName;
    QString error; // set when the line cannot be used

    bool headless() const { return !saveRing.isEmpty() || !loadRingFile.isEmpty(); }

    static CommandLine parse(const QStringList& arguments);
    // Whether the raw arguments ask for the headless ring write (looked at before any application object
    // exists: that mode needs no display).
    static bool asksWriteRing(int argc, char* argv[]);
    static QString usage();
};

} // namespace rc::shell
