/*
 * Turns the program's argument list into a CommandLine value, checking each option as it comes and
 * then how the options combine. parse stops at the first bad argument, leaving its message in
 * error together with the fields read so far; callers must check error before using the rest. For
 * --telnet-port, --poll-interval and --write-ring the value may follow either as the next argument
 * or after '='; --data and --open-ring accept both forms but check them differently. asksWriteRing
 * looks only at raw argv, before any application object exists.
 */
#include "shell/CommandLine.h"

namespace rc::shell {

namespace {

// A port number 1..65535, or 0.
quint16 portNumber(const QString& text)
{
    // A 0 result always means refused, since 0 is outside the accepted range: "8080" gives 8080,
    // while "70000" and "abc" both give 0.
    bool ok = false;
    const uint port = text.toUInt(&ok);
    return ok && port >= 1 && port <= 65535 ? quint16(port) : 0;
}

// Seconds (a decimal number from 0 to a day) as milliseconds, or -1.
qint64 intervalMs(const QString& text)
{
    bool ok = false;
    // "0.25" gives 250 ms and "90000" gives -1.
    const double seconds = text.toDouble(&ok);
    // The negated comparison is false for NaN as well as for negatives, so both are refused.
    if (!ok || !(seconds >= 0) || seconds > 86400)
        return -1;
    return qRound64(seconds * 1000);
}

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine line;
    // Index 0 is skipped, as it holds the program's own name in a Qt argument list.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // "-a" counts only in first position; anywhere else it falls through to the "unknown
        // argument" error.
        if (arg == QStringLiteral("-a") && i == 1) {
            line.frameOnly = true;
        } else if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h")) {
            line.help = true;
        } else if (arg == QStringLiteral("--data")) {
            // Whatever follows is taken as the folder, so "--data --help" sets dataOption to
            // "--help"; only a missing or empty next argument is refused.
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                line.error = QStringLiteral("--data needs a folder");
                return line;
            }
            line.dataOption = arguments[++i];
        } else if (arg.startsWith(QStringLiteral("--data="))) {
            // mid(7) drops the seven characters of "--data=".
            line.dataOption = arg.mid(7);
            if (line.dataOption.isEmpty()) {
                line.error = QStringLiteral("--data needs a folder");
                return line;
            }
        } else if (arg == QStringLiteral("--telnet-port") ||
                   arg.startsWith(QStringLiteral("--telnet-port="))) {
            // With '=' the value is everything after the first '=', so "--telnet-port=2323" gives
            // "2323". Without it the next argument is consumed; when none is left the value is
            // empty, portNumber turns that into 0, and the error follows.
            const QString value = arg.contains(QLatin1Char('='))
                                      ? arg.section(QLatin1Char('='), 1)
                                      : (i + 1 < arguments.size() ? arguments[++i] : QString());
            line.telnetPort = portNumber(value);
            if (line.telnetPort == 0) {
                line.error = QStringLiteral("--telnet-port needs a port number from 1 to 65535");
                return line;
            }
        } else if (arg == QStringLiteral("--poll-interval") ||
                   arg.startsWith(QStringLiteral("--poll-interval="))) {
            const QString value = arg.contains(QLatin1Char('='))
                                      ? arg.section(QLatin1Char('='), 1)
                                      : (i + 1 < arguments.size() ? arguments[++i] : QString());
            // "--poll-interval 2.5" gives 2500; any value from 0 up is valid, so only a negative
            // result marks a refusal.
            line.pollIntervalMs = intervalMs(value);
            if (line.pollIntervalMs < 0) {
                line.error = QStringLiteral("--poll-interval needs a number of seconds from 0 to 86400");
                return line;
            }
        } else if (arg == QStringLiteral("--open-ring")) {
            // Unlike --data, an empty next argument is accepted here as the ring name.
            if (i + 1 >= arguments.size()) {
                line.error = QStringLiteral("--open-ring needs a ring name");
                return line;
            }
            line.openRing = arguments[++i];
        } else if (arg.startsWith(QStringLiteral("--open-ring="))) {
            // mid(12) drops "--open-ring="; an empty remainder is not refused.
            line.openRing = arg.mid(12);
        } else if (arg == QStringLiteral("--write-ring") || arg.startsWith(QStringLiteral("--write-ring="))) {
            // Both "--write-ring=" and a trailing "--write-ring" with nothing after it give an
            // empty name, which the check below refuses.
            line.writeRing = arg.contains(QLatin1Char('='))
                                 ? arg.section(QLatin1Char('='), 1)
                                 : (i + 1 < arguments.size() ? arguments[++i] : QString());
            if (line.writeRing.isEmpty()) {
                line.error = QStringLiteral("--write-ring needs a ring name");
                return line;
            }
        } else if (arg == QStringLiteral("--save-ring")) {
            // Both following arguments must exist and be non-empty; they are then consumed in
            // order, name first and file second.
            if (i + 2 >= arguments.size() || arguments[i + 1].isEmpty() || arguments[i + 2].isEmpty()) {
                line.error = QStringLiteral("--save-ring needs a ring name and a file");
                return line;
            }
            line.saveRing = arguments[++i];
            line.saveRingFile = arguments[++i];
        } else if (arg == QStringLiteral("--load-ring")) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                line.error = QStringLiteral("--load-ring needs a file");
                return line;
            }
            line.loadRingFile = arguments[++i];
        } else if (arg == QStringLiteral("--ring-name")) {
            // A name made only of spaces is refused, but an accepted name is stored untrimmed.
            if (i + 1 >= arguments.size() || arguments[i + 1].trimmed().isEmpty()) {
                line.error = QStringLiteral("--ring-name needs a name");
                return line;
            }
            line.ringName = arguments[++i];
        } else {
            // Any other argument, including a stray value, ends the parse.
            line.error = QStringLiteral("unknown argument: %1").arg(arg);
            return line;
        }
    }
    // Combination checks run only when every argument parsed, and at most one message is set, in
    // this order. For example, "--save-ring R f --open-ring X" passes the first two checks and
    // fails the third. --data and --telnet-port may go with any mode, and --help is never checked
    // against the others.
    if (!line.saveRing.isEmpty() && !line.loadRingFile.isEmpty())
        line.error = QStringLiteral("--save-ring and --load-ring cannot be given together");
    else if (!line.ringName.isEmpty() && line.loadRingFile.isEmpty())
        line.error = QStringLiteral("--ring-name goes with --load-ring");
    else if (line.headless() && (line.frameOnly || !line.openRing.isEmpty() || line.pollIntervalMs >= 0))
        line.error = QStringLiteral("--save-ring and --load-ring run without windows");
    else if (!line.writeRing.isEmpty() && (line.headless() || line.frameOnly || !line.openRing.isEmpty()))
        line.error = QStringLiteral("--write-ring runs alone, without windows");
    return line;
}

QString CommandLine::usage()
{
    // Usage text.
    return QStringLiteral(
        "Usage: ringcenter [-a] [--data DIR] [--telnet-port N] [--poll-interval SECONDS]\n"
        "                  [--open-ring NAME] [--help]\n"
        "       ringcenter [--data DIR] [--telnet-port N] --write-ring NAME\n"
        "       ringcenter [--data DIR] --save-ring NAME FILE\n"
        "       ringcenter [--data DIR] --load-ring FILE [--ring-name NAME]\n"
        "Центр управления \"Магистраль-N4\".\n"
        "\n"
        "  -a          (first argument only) start with the main frame alone: the splash\n"
        "              stays, the tray icon is not switched on, the frame is shown after\n"
        "              a login; windows it leaves out are made when first needed\n"
        "  --data DIR  data folder holding the database (created when missing)\n"
        "  --telnet-port N\n"
        "              TELNET port of every ring's gateway (default 23)\n"
        "  --poll-interval SECONDS\n"
        "              least time between two polling rounds of one ring for this run\n"
        "              (0 = back to back); overrides the setting PollInterval (default 1)\n"
        "  --open-ring NAME\n"
        "              open the window of the live ring of that name at start\n"
        "  --write-ring NAME\n"
        "              write the stored settings of the live ring of that name into its\n"
        "              half-sets without a display, print one line per half-set as its\n"
        "              status changes, and exit; refused while the control centre runs\n"
        "              on the same data folder. Exit status:\n"
        "                0  every half-set \"Прописан\"\n"
        "                1  wrong arguments, data folder or database\n"
        "                2  no live ring of that name\n"
        "                3  stopped (SIGINT, SIGTERM): what was written is discarded\n"
        "                4  a half-set cannot be reached: discarded\n"
        "                5  the link to the gateway broke or cannot be made\n"
        "                6  a half-set refused a command: discarded\n"
        "                7  a value cannot be sent (the half-set and field are named)\n"
        "                8  not every half-set confirmed its commit\n"
        "                9  the control centre runs on this data folder\n"
        "               10  the ring is not closed in its diagram: nothing written\n"
        "  --save-ring NAME FILE\n"
        "              without windows: write the live ring NAME into the ring file FILE\n"
        "              (.n4lp), as \"Сохранить кольцо в файл\" does\n"
        "  --load-ring FILE\n"
        "              without windows: create a ring from the ring file FILE, as\n"
        "              \"Создать кольцо из файла\" does, all or nothing; the ring takes the\n"
        "              name in the file, or NAME given with --ring-name\n"
        "              Exit status: 0 done, 1 database failed (nothing changed), 2 wrong\n"
        "              arguments, 3 no live ring of that name, 4 the file cannot be read\n"
        "              or written, 5 the file is refused (not a ring file, damaged, cut\n"
        "              short), 6 a live ring has the name; messages on standard error\n"
        "  --help      show this text\n"
        "\n"
        "  ringcenter --export-journal FILE.xlsx|FILE.csv [--from DATE] [--to DATE] [--data DIR]\n"
        "              write the journal (the days from --from to --to) and exit; no display needed\n");
}

bool CommandLine::asksWriteRing(int argc, char* argv[])
{
    // Compares raw bytes from index 1 onwards without the position rule of parse and matches the
    // same two spellings; it returns true even when other arguments are wrong, which parse reports
    // later.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--write-ring" || arg.startsWith("--write-ring="))
            return true;
    }
    return false;
}

} // namespace rc::shell
