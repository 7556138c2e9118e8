#pragma once

#include <QString>
#include <QStringList>

namespace rc::db {
class Database;
}

namespace rc::ring {

// The demonstration ring: four half-sets 100001 to 100004 (the half-sets of the ring simulator's demo
// scenario) laid out in a row and linked east to west into a closed ring, 100001 the local half-set,
// with their optical error, J0 and synchronisation monitoring switched on; with `withTracts` also their
// plates and tracts (seedDemoTracts).
struct DemoRing
{
    static QString name() { return QStringLiteral("Демо-кольцо"); }
    // The serial numbers of its half-sets.
    static QStringList serials();

    QString gateway = QStringLiteral("127.0.0.2");
    bool withTracts = false; // the plates and the protected tract of the demonstration (ringdemo-seed)

    // What seeding found or did.
    struct Seeded
    {
        int ring = 0; // NameRing.kod; 0 when refused
        QString name; // the ring's name as stored (the operator may have renamed it)
        bool created = false;
        QString refusal; // why nothing was added, when refused
    };

    // Finds the demonstration ring already in the database, or adds it. The ring is found, also
    // after the operator renamed it, as the live ring holding its serial numbers, else the live ring
    // of its name, else the live ring with its gateway. When its serial numbers are spread over
    // several rings, or several rings have the gateway, nothing is added (serial numbers are unique
    // among live half-sets) and the reason is returned. Throws rc::db::DbError.
    Seeded place(rc::db::Database& database) const;
    // The same, giving the ring's code only (0 when refused).
    int seed(rc::db::Database& database) const { return place(database).ring; }

private:
    int create(rc::db::Database& database) const;
};

} // namespace rc::ring
