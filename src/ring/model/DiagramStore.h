#pragma once

#include "ring/model/RingDiagram.h"

#include <QList>
#include <QRect>
#include <QSqlDatabase>
#include <QString>

namespace rc::ring {

// A live ring as its window needs it.
struct RingRecord
{
    int kod = 0;
    QString name;
    QString ip;
    QRect geometry; // fmLoopsLeft, fmLoopsTop, fmLoopsWidth, fmLoopsHeight
    QString localSerial;

    bool isValid() const { return kod != 0; }
};

// The local half-set of a ring as the ring check looks for it.
struct LocalHalfSet
{
    bool hasHalfSets = false; // the ring has at least one live half-set
    int id = 0;               // Devices.id of the live half-set with the ring's local serial, 0 = not found
};

// A half-set just added to a ring.
struct NewHalfSet
{
    int id = 0;
    int device = 0; // its number within the ring
};

// The ring diagram's storage in the Devices rows of the ring's live half-sets, and the other
// statements of the ring window. Every value is bound; per-ring table names are built from the
// integer ring code. Each method throws rc::db::DbError on failure; writes of several statements
// run in one transaction, so a failure leaves the rows as they were.
class DiagramStore
{
public:
    explicit DiagramStore(QSqlDatabase db);

    // The live half-sets of the ring with their position, names and stored link points, in the
    // order of their codes (the diagram's order).
    QList<StoredHalfSet> load(int ring) const;

    // Stores the diagram: first every half-set of the ring loses its neighbours, then each row gets
    // its position and link points.
    void save(int ring, const QList<StoredHalfSet>& rows) const;

    // Creates the Devices row of a block the operator has just drawn: its number is one more than the
    // largest number in use among the ring's live half-sets (1 for the first).
    NewHalfSet insertHalfSet(int ring, int top, int left) const;

    LocalHalfSet localHalfSet(int ring) const;
    void storeRingFlag(int ring, bool closed) const;

    // Deletes half-set `id` of ring `ring`: its neighbours lose their working and protection channel
    // numbers toward it, the rows cross-connected to it are disconnected, its LinkSetup rows and its
    // Briges rows go, and its Devices row is marked deleted. All or nothing.
    void deleteHalfSet(int ring, int id) const;
    // Clears `platefrom` of every LinkSetup row of the ring that names a row that no longer exists.
    void clearDanglingLinks(int ring) const;

    RingRecord ring(int kod) const; // an invalid record when the ring is not live
    void saveGeometry(int kod, const QRect& geometry) const;

private:
    bool linkSetupExists(int ring) const;

    QSqlDatabase m_db;
};

} // namespace rc::ring
