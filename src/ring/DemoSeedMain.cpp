// ringdemo-seed --data DIR [--gateway IP]: adds the demonstration ring to the database of a data
// folder (created when missing) unless it is there already (see DemoRing::place), and prints the
// ring's name as stored. Exit status: 0 found or added, 1 error, 2 wrong arguments, 3 refused (the
// demonstration's serial numbers or gateway are taken by other rings; nothing added).
#include "db/DataFolder.h"
#include "db/Database.h"
#include "db/SqlUtil.h"
#include "ring/model/DemoRing.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Seeds the demonstration ring into a data folder."));
    parser.addHelpOption();
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Data folder."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption gateway(QStringLiteral("gateway"),
                                     QStringLiteral("Gateway address of the ring."), QStringLiteral("IP"),
                                     QStringLiteral("127.0.0.2"));
    parser.addOption(data);
    parser.addOption(gateway);
    parser.process(app);
    QTextStream err(stderr);
    if (!parser.isSet(data)) {
        err << "ringdemo-seed: --data DIR is required\n";
        return 2;
    }
    const QString folder = parser.value(data);
    if (!rc::db::DataFolder::create(folder)) {
        err << "ringdemo-seed: cannot create " << folder << "\n";
        return 1;
    }
    try {
        rc::db::Database database(folder);
        rc::ring::DemoRing demo;
        demo.gateway = parser.value(gateway);
        demo.withTracts = true;
        const rc::ring::DemoRing::Seeded seeded = demo.place(database);
        if (seeded.ring == 0) {
            err << "ringdemo-seed: " << seeded.refusal << "; nothing was added to " << folder << "\n";
            return 3;
        }
        err << "ringdemo-seed: ring " << seeded.ring << " \"" << seeded.name << "\" "
            << (seeded.created ? "added to " : "found in ") << folder << "\n";
        QTextStream(stdout) << seeded.name << "\n";
    } catch (const rc::db::DbError& e) {
        err << "ringdemo-seed: " << e.message() << "\n";
        return 1;
    }
    return 0;
}
