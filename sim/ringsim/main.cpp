// ringsim: a simulator of rings of "Магистраль-N4" half-sets behind TELNET gateways.
#include "ringsim/Simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

// Runs the simulator as a standalone program: it parses the options, loads the scenario file,
// starts every gateway, possibly opens a control socket, prints each ring's address and "ready",
// and then echoes each received command line unless told to be quiet, until the event loop ends.
// Usage and option errors exit with 2, and load or start failures with 1.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ringsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulates rings of half-sets behind TELNET gateways."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("scenario"), QStringLiteral("The scenario file (JSON)."));
    const QCommandLineOption controlPort(QStringLiteral("control-port"),
                                         QStringLiteral("Port of the control socket (0: any free port)."),
                                         QStringLiteral("port"));
    const QCommandLineOption controlAddress(
        QStringLiteral("control-address"),
        QStringLiteral("Address of the control socket (default 127.0.0.1)."), QStringLiteral("address"),
        QStringLiteral("127.0.0.1"));
    const QCommandLineOption noControl(QStringLiteral("no-control"), QStringLiteral("No control socket."));
    const QCommandLineOption manualClock(QStringLiteral("manual-clock"),
                                         QStringLiteral("Counters move only when the clock is advanced."));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("Do not print the commands received."));
    parser.addOptions({controlPort, controlAddress, noControl, manualClock, quiet});
    // process() prints help and exits for --help, and reports and exits on unknown options.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (parser.positionalArguments().size() != 1) {
        err << "usage: ringsim [options] scenario.json (see --help)\n";
        return 2;
    }

    rc::ringsim::Simulator simulator;
    QString error;
    if (!simulator.loadScenarioFile(parser.positionalArguments().constFirst(), &error)) {
        err << "ringsim: " << error << '\n';
        return 1;
    }
    // Applied after loading, because loadScenarioFile() sets the mode from the scenario's "clock"
    // and would otherwise undo this option.
    if (parser.isSet(manualClock))
        simulator.clock().setMode(rc::ringsim::SimClock::Mode::Manual);
    if (!simulator.start(&error)) {
        err << "ringsim: " << error << '\n';
        return 1;
    }
    if (!parser.isSet(noControl) && (parser.isSet(controlPort) || simulator.controlPort() == 0)) {
        QHostAddress address;
        if (!address.setAddress(parser.value(controlAddress))) {
            err << "ringsim: --control-address: not an IP address\n";
            return 2;
        }
        bool ok = true;
        // Without --control-port the port is 0, which asks for any free port; a value that is not
        // a number or exceeds 65535 ends the program.
        const uint port = parser.isSet(controlPort) ? parser.value(controlPort).toUInt(&ok) : 0;
        if (!ok || port > 65535) {
            err << "ringsim: --control-port: 0..65535\n";
            return 2;
        }
        if (!simulator.startControl(address, quint16(port), &error)) {
            err << "ringsim: " << error << '\n';
            return 1;
        }
    }

    for (const auto& ring : simulator.rings()) {
        // gatewayPort() prints the bound port, so a ring configured with port 0 shows the port
        // clients must use.
        out << "ring " << ring->name << ": " << ring->address.toString() << ':'
            << simulator.gatewayPort(ring->name) << (ring->faults.offline ? " (offline)" : "") << '\n';
    }
    if (simulator.controlPort() != 0)
        out << "control: " << simulator.controlAddress().toString() << ':' << simulator.controlPort() << '\n';
    // Qt::endl flushes, so a process reading this output sees "ready" only after every address
    // line has been written.
    out << "ready" << Qt::endl;

    if (!parser.isSet(quiet)) {
        // The lambda holds `out` by reference, which stays valid because `out` lives until exec()
        // returns.
        QObject::connect(&simulator, &rc::ringsim::Simulator::commandReceived, &app,
                         [&out](const rc::ringsim::LogEntry& entry) {
                             out << '[' << entry.ring << "] " << entry.to << "> " << entry.text << Qt::endl;
                         });
    }
    return QCoreApplication::exec();
}
