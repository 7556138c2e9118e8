#pragma once

#include <QList>
#include <QMetaType>
#include <QSqlDatabase>
#include <QString>

namespace rc::db {

// One half-set of the monitoring work list.
struct WorkItem
{
    int id = 0;              // Devices.id
    int loop = 0;            // ring code (NameRing.kod)
    int device = 0;          // number within the ring
    QString name;            // half-set name
    QString serialnumber;    // six digits
    QString ip;              // the ring's gateway address
    bool ring = false;       // the ring is closed (NameRing.ring)
    bool monitoring = false; // the half-set has anything to poll

    bool operator==(const WorkItem&) const = default;
};

using WorkList = QList<WorkItem>;

// Builds the monitoring work list from the database: every live half-set (in the order of their
// codes) whose ring is live and has a known local half-set (localSerialnumber other than
// "000000"), with the ring's address and closed-ring flag and the half-set's monitoring flag.
// Runs a fixed number of statements per ring, not per half-set. Throws DbError on failure.
WorkList buildWorkList(const QSqlDatabase& db);

// The monitoring flag of half-set `deviceId` in ring `ring`: true when one of its tracts is marked
// for control in the ring's LinkSetup table, when one of its J0, J1, synchronisation or optical
// error monitoring switches is on, or when the ring has a VC-3 switch on and the half-set one of its
// VC-3 monitoring switches. Throws DbError on failure (a missing LinkSetup table counts as no
// controlled tract).
bool monitoringFlag(const QSqlDatabase& db, int ring, int deviceId);

} // namespace rc::db

Q_DECLARE_METATYPE(rc::db::WorkItem)
