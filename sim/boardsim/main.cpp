// boardsim: a board in loader mode on the local network, for trying out and testing boardloader.
#include "BoardSim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

namespace {

// Writes one line to standard output and flushes it at once, so a program reading through a pipe
// gets each line as soon as it is printed rather than when the buffer fills.
void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// Type and version of a firmware file named the way the loader expects.
bool firmwareOfName(const QString& name, int& type, int& version)
{
    // A single-letter-pair name is two letters, one or two digits and a dot: "om12.bin" gives type
    // 1, version 12, and "pe3.bin" gives type 8.
    static const QRegularExpression single(QStringLiteral("^(pp|om|pe)(\\d{1,2})\\."));
    static const QRegularExpression board(QStringLiteral("^pr(\\d{1,2})v(\\d{1,2})\\."));
    if (const auto m = single.match(name); m.hasMatch()) {
        type = m.captured(1) == QLatin1String("pp") ? 0 : m.captured(1) == QLatin1String("om") ? 1 : 8;
        version = m.captured(2).toInt();
        return true;
    }
    if (const auto m = board.match(name); m.hasMatch()) {
        const int n = m.captured(1).toInt();
        // Board files map n up to 5 to types 3..7 and larger n to n + 3, so type 8 (taken by "pe")
        // is skipped: "pr2v7.bin" gives type 4, version 7, and "pr6v1.bin" gives type 9.
        type = n <= 5 ? n + 2 : n + 3;
        version = m.captured(2).toInt();
        return true;
    }
    // Neither pattern matched, so type and version keep whatever the caller put in them.
    return false;
}

// Prints a header, then one line per record with its inclusive block range: first block 4 with 3
// blocks prints "blocks 4..6".
void printTable(const boardsim::BoardSim& sim)
{
    const auto table = sim.table();
    say(QStringLiteral("table: %1 record(s), %2 usable blocks").arg(table.size()).arg(sim.usableBlocks()));
    for (const auto& f : table)
        say(QStringLiteral("  type %1 v%2 blocks %3..%4%5%6 %7")
                .arg(f.type)
                .arg(f.version)
                .arg(f.firstBlock)
                .arg(f.firstBlock + f.blockCount - 1)
                .arg(f.deleted ? QStringLiteral(" deleted") : QString())
                .arg(f.damaged ? QStringLiteral(" damaged") : QString())
                .arg(f.date.toString(QStringLiteral("dd.MM.yyyy"))));
}

// Serves both as the --help description and as the answer to any unknown word typed on standard
// input.
const char* const kHelp = R"(commands on standard input:
  silent on|off       stop answering (and announcing) / resume
  busy on|off         answer every command with "busy" / resume
  drop-acks N         leave the next N data packets unacknowledged
  write-error         answer the next window write with a write error
  window-error        answer the next window write with "completed with error"
  net-error           fail the next network parameter write
  table-error         fail the next delete or packing move
  corrupt-packet      change one byte of the next data packet on its way (the image is stored damaged)
  slow-writes MS      answer each window write MS milliseconds after its command (0 = at once)
  slow-moves MS       carry out each packing move MS milliseconds after its command (0 = at once)
  slow-replies MS     send every answer to a command MS milliseconds late (0 = at once)
  stale-reply         answer the next window write first with a copy of the previous window's answer
  duplicate-replies MS  send every answer to a command again MS milliseconds later (0 = off)
  loader              return to loader mode after starting the control program
  announce            announce the board now (and until a loader says hello)
  table               print the firmware table
  quit)";

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("boardsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A board in loader mode for boardloader.\n") +
                                     QLatin1String(kHelp));
    parser.addHelpOption();
    const QCommandLineOption address({QStringLiteral("address")},
                                     QStringLiteral("Address of the board (127.0.0.1)."),
                                     QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption loaderHost(
        {QStringLiteral("loader-host")},
        QStringLiteral("Where announcements go (127.0.0.1; may be a broadcast address)."),
        QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption loaderPort({QStringLiteral("loader-port")},
                                        QStringLiteral("Listening port of the loader (45678)."),
                                        QStringLiteral("port"), QStringLiteral("45678"));
    const QCommandLineOption commandPort({QStringLiteral("command-port")},
                                         QStringLiteral("Command port of the board (45679)."),
                                         QStringLiteral("port"), QStringLiteral("45679"));
    const QCommandLineOption announcePort(
        {QStringLiteral("announce-port")},
        QStringLiteral("Source port of announcements; data on the next (45680)."), QStringLiteral("port"),
        QStringLiteral("45680"));
    const QCommandLineOption serial({QStringLiteral("serial")}, QStringLiteral("Serial number, six digits."),
                                    QStringLiteral("digits"), QStringLiteral("000123"));
    const QCommandLineOption flash({QStringLiteral("flash-power")},
                                   QStringLiteral("Flash size as a power of two (23 = 8 MB)."),
                                   QStringLiteral("n"), QStringLiteral("23"));
    const QCommandLineOption working({QStringLiteral("working")},
                                     QStringLiteral("Run with the working network parameters."));
    const QCommandLineOption slotsOption(
        {QStringLiteral("slots")}, QStringLiteral("Extension boards as type:modification,... (255 = empty)."),
        QStringLiteral("list"), QStringLiteral("0:1,255:0,255:0"));
    const QCommandLineOption preload({QStringLiteral("preload")},
                                     QStringLiteral("Store a firmware file in flash at start (repeatable)."),
                                     QStringLiteral("file"));
    const QCommandLineOption interval({QStringLiteral("announce-interval")},
                                      QStringLiteral("Milliseconds between announcements (1000)."),
                                      QStringLiteral("ms"), QStringLiteral("1000"));
    parser.addOptions({address, loaderHost, loaderPort, commandPort, announcePort, serial, flash, working,
                       slotsOption, preload, interval});
    // Handles --help and rejects unknown options before any option value is read below.
    parser.process(app);

    boardsim::Options options;
    options.address = QHostAddress(parser.value(address));
    options.loaderAddress = QHostAddress(parser.value(loaderHost));
    // Text that is not a number gives 0, which the Options comments give a meaning to: no
    // announcements for the loader port and a free port for the command and announce ports. Values
    // above 65535 wrap when cast to quint16.
    options.loaderPort = quint16(parser.value(loaderPort).toUInt());
    options.commandPort = quint16(parser.value(commandPort).toUInt());
    options.announcePort = quint16(parser.value(announcePort).toUInt());
    options.serial = parser.value(serial).toLatin1();
    // Clamped to 18..24, so the flash has between 4 and 256 blocks of 64 KB (totalBlocks() is 1 <<
    // (power - 16)); "--flash-power 30" becomes 24.
    options.flashPower = qBound(18, parser.value(flash).toInt(), 24);
    options.working = parser.isSet(working);
    // At least 50 ms, so text that is not a number (0) does not make the timer announce
    // continuously.
    options.announceIntervalMs = qMax(50, parser.value(interval).toInt());
    // Entries are "type:modification"; slots without an entry keep their defaults, a missing
    // ":mod" gives modification 0, and values above 255 wrap when cast to quint8.
    const QStringList slotList = parser.value(slotsOption).split(QLatin1Char(','));
    for (int i = 0; i < 3 && i < slotList.size(); ++i) {
        const QStringList parts = slotList[i].split(QLatin1Char(':'));
        options.extensionSlots[size_t(i)] = {quint8(parts.value(0).toUInt()),
                                             quint8(parts.value(1).toUInt())};
    }

    // Preloads go into flash before start(), so they already appear in the table printed after
    // start-up.
    boardsim::BoardSim sim(options);
    for (const QString& path : parser.values(preload)) {
        QFile file(path);
        int type = 0;
        int version = 0;
        // The file name decides type and version, and the file's last-modified date becomes the
        // record's date.
        if (!firmwareOfName(QFileInfo(path).fileName(), type, version) || !file.open(QIODevice::ReadOnly)) {
            say(QStringLiteral("cannot preload ") + path);
            // Exit code 2 for a preload that cannot be read or placed, 1 for a board that cannot
            // start.
            return 2;
        }
        if (!sim.installFirmware(type, version, file.readAll(), QFileInfo(path).lastModified().date())) {
            say(QStringLiteral("does not fit: ") + path);
            return 2;
        }
    }
    QString error;
    if (!sim.start(&error)) {
        say(QStringLiteral("boardsim: ") + error);
        return 1;
    }
    // Prints the ports the simulator actually bound, because a port of 0 in the options means a
    // free one is picked; the loader port is printed as configured.
    say(QStringLiteral("boardsim: board %1 serial %2, commands on %3, announcements from %4 to %5:%6")
            .arg(options.address.toString(), QString::fromLatin1(options.serial))
            .arg(sim.commandPort())
            .arg(sim.announcePort())
            .arg(options.loaderAddress.toString())
            .arg(options.loaderPort));
    printTable(sim);
    // Reprints the whole table each time the board stores it, after deletes, uploads and packing
    // moves alike.
    QObject::connect(&sim, &boardsim::BoardSim::tableStored, &sim, [&sim] { printTable(sim); });
    QObject::connect(&sim, &boardsim::BoardSim::networkStored, &sim, [&sim] {
        const auto n = sim.network();
        // The twelve bytes are in the board's order: IP, gateway, mask.
        say(QStringLiteral(
                "network parameters stored: ip %1.%2.%3.%4 gateway %5.%6.%7.%8 mask %9.%10.%11.%12")
                .arg(n[0])
                .arg(n[1])
                .arg(n[2])
                .arg(n[3])
                .arg(n[4])
                .arg(n[5])
                .arg(n[6])
                .arg(n[7])
                .arg(n[8])
                .arg(n[9])
                .arg(n[10])
                .arg(n[11]));
    });
    QObject::connect(&sim, &boardsim::BoardSim::loaderLeft, &sim, [] {
        say(QStringLiteral("control program started; type \"loader\" to return to loader mode"));
    });

    // Reads commands without blocking the event loop that serves the board's sockets; this relies
    // on a Unix file descriptor.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        // At most 255 bytes per activation, and each read is split into lines on its own; no text
        // is carried over between reads.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        // 0 means end of input and a negative value an error; disabling the notifier stops it
        // firing again while the board keeps serving.
        if (n <= 0) {
            input.setEnabled(false); // standard input closed: keep running
            return;
        }
        for (const QString& raw : QString::fromLocal8Bit(buffer, int(n)).split(QLatin1Char('\n'))) {
            const QStringList words = raw.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.isEmpty())
                continue;
            const QString& w = words[0];
            // Any second word other than exactly "off", including none, counts as on: "silent" and
            // "silent yes" both go silent.
            const bool on = words.value(1) != QLatin1String("off");
            if (w == QLatin1String("silent"))
                sim.setSilent(on);
            else if (w == QLatin1String("busy"))
                sim.setBusy(on);
            else if (w == QLatin1String("drop-acks"))
                sim.dropAcks(words.value(1).toInt());
            else if (w == QLatin1String("write-error"))
                sim.failNextWindow(11);
            else if (w == QLatin1String("window-error"))
                sim.failNextWindow(10);
            else if (w == QLatin1String("net-error"))
                sim.failNextNetworkWrite();
            else if (w == QLatin1String("table-error"))
                sim.failNextTableWrite();
            else if (w == QLatin1String("corrupt-packet"))
                sim.corruptNextPacket();
            else if (w == QLatin1String("slow-writes"))
                sim.setWindowWriteDelayMs(words.value(1).toInt());
            else if (w == QLatin1String("slow-moves"))
                sim.setMoveDelayMs(words.value(1).toInt());
            else if (w == QLatin1String("slow-replies"))
                sim.setReplyDelayMs(words.value(1).toInt());
            else if (w == QLatin1String("stale-reply"))
                sim.staleReplyOnNextWindow();
            else if (w == QLatin1String("duplicate-replies"))
                sim.duplicateReplies(words.value(1).toInt());
            else if (w == QLatin1String("loader"))
                sim.returnToLoader();
            else if (w == QLatin1String("announce")) {
                // Forgets the loader first, so the announcement that follows keeps repeating until
                // some loader says hello again.
                sim.forgetLoader();
                sim.announce();
            } else if (w == QLatin1String("table"))
                printTable(sim);
            else if (w == QLatin1String("quit"))
                app.quit();
            else {
                // Unknown words print the help and get no "ok:" confirmation.
                say(QLatin1String(kHelp));
                continue;
            }
            // Confirms each accepted command with its whitespace-normalised text.
            say(QStringLiteral("ok: ") + raw.simplified());
        }
    });
    return app.exec();
}
