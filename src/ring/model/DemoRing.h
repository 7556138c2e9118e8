#pragma once

#include <QString>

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

    QString gateway = QStringLiteral("127.0.0.2");
    bool withTracts = false; // the plates and the protected tract of the demonstration (ringdemo-seed)

    // Adds the ring to the database unless a live ring of that name exists; returns its code.
    // Throws rc::db::DbError.
    int seed(rc::db::Database& database) const;
};

} // namespace rc::ring
