#pragma once

#include <QSqlDatabase>

namespace rc::ring {

// The plates and tracts of the demonstration ring, as the ring simulator's demo scenario has them: an E1
// plate in slot 1 of every half-set, the Ethernet plates of 100001 (six ports) and 100003 (one port) in
// slot 2, and the tract C1.1 of 100001 and 100002 cross-connected round the ring with a working and a
// protection channel (dynamic protection, under control). Throws rc::db::DbError.
void seedDemoTracts(const QSqlDatabase& db, int ring);

} // namespace rc::ring
