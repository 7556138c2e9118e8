#include "shell/CommandLine.h"

namespace rc::shell {

namespace {

// A port number 1..65535, or 0.
quint16 portNumber(const QString& text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    return ok && port >= 1 && port <= 65535 ? quint16(port) : 0;
}

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine line;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QStringLiteral("-a") && i == 1) {
            line.frameOnly = true;
        } else if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h")) {
            line.help = true;
        } else if (arg == QStringLiteral("--data")) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                line.error = QStringLiteral("--data needs a folder");
                return line;
            }
            line.dataOption = arguments[++i];
        } else if (arg.startsWith(QStringLiteral("--data="))) {
            line.dataOption = arg.mid(7);
            if (line.dataOption.isEmpty()) {
                line.error = QStringLiteral("--data needs a folder");
                return line;
            }
        } else if (arg == QStringLiteral("--telnet-port") ||
                   arg.startsWith(QStringLiteral("--telnet-port="))) {
            const QString value = arg.contains(QLatin1Char('='))
                                      ? arg.section(QLatin1Char('='), 1)
                                      : (i + 1 < arguments.size() ? arguments[++i] : QString());
            line.telnetPort = portNumber(value);
            if (line.telnetPort == 0) {
                line.error = QStringLiteral("--telnet-port needs a port number from 1 to 65535");
                return line;
            }
        } else if (arg == QStringLiteral("--open-ring")) {
            if (i + 1 >= arguments.size()) {
                line.error = QStringLiteral("--open-ring needs a ring name");
                return line;
            }
            line.openRing = arguments[++i];
        } else if (arg.startsWith(QStringLiteral("--open-ring="))) {
            line.openRing = arg.mid(12);
        } else {
            line.error = QStringLiteral("unknown argument: %1").arg(arg);
            return line;
        }
    }
    return line;
}

QString CommandLine::usage()
{
    return QStringLiteral(
        "Usage: ringcenter [-a] [--data DIR] [--telnet-port N] [--open-ring NAME] [--help]\n"
        "Центр управления \"Магистраль-N4\".\n"
        "\n"
        "  -a          (first argument only) start with the main frame alone: the splash\n"
        "              stays, the tray icon is not switched on, the frame is shown after\n"
        "              a login; windows it leaves out are made when first needed\n"
        "  --data DIR  data folder holding the database (created when missing)\n"
        "  --telnet-port N\n"
        "              TELNET port of every ring's gateway (default 23)\n"
        "  --open-ring NAME\n"
        "              open the window of the live ring of that name at start\n"
        "  --help      show this text\n"
        "\n"
        "  ringcenter --export-journal FILE.xlsx|FILE.csv [--from DATE] [--to DATE] [--data DIR]\n"
        "              write the journal (the days from --from to --to) and exit; no display needed\n");
}

} // namespace rc::shell
