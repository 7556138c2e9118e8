#include "shell/CommandLine.h"

namespace rc::shell {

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
    return QStringLiteral("Usage: ringcenter [-a] [--data DIR] [--open-ring NAME] [--help]\n"
                          "Центр управления \"Магистраль-N4\".\n"
                          "\n"
                          "  -a          (first argument only) start with the main frame alone: the splash\n"
                          "              stays, the tray icon is not switched on, the frame is shown after\n"
                          "              a login; windows it leaves out are made when first needed\n"
                          "  --data DIR  data folder holding the database (created when missing)\n"
                          "  --open-ring NAME  open the window of the live ring of that name at start\n"
                          "  --help      show this text\n");
}

} // namespace rc::shell
