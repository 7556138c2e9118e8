#pragma once

#include "config/model/TableSet.h"

#include <QSqlDatabase>

// The rules every writer of LinkSetup rows keeps, as statements on one TableSet (the saved tables of a
// ring or the port matrix's working copies). None of them opens a transaction: run them inside the
// caller's rc::db::WriteTransaction. All throw rc::db::DbError.
//
// Invariants kept:
// - A link is symmetric: A.PlateFrom = B.kod exactly when B.PlateFrom = A.kod; a row links to at most one.
// - No PlateFrom names a row that does not exist.
// - A tract end that loses its link loses its channels (W = P = 0, PRMD "отсутствует") where a rule says so.
// - Channel numbers stored are 0..63.
namespace rc::config {

class LinkRules
{
public:
    LinkRules(QSqlDatabase db, TableSet tables);

    // Links rows a and b: each names the other; whatever either was linked to before is unlinked (its
    // PlateFrom 0); both get PRMD "отсутствует". Channels are left as they are.
    void link(int a, int b) const;
    // Removes the link of row a on both ends; with clearChannels also W = P = 0 on both.
    void unlink(int a, bool clearChannels) const;
    // Every unlinked tract end of the ring loses its channels and protection mode
    // ("set w=0,p=0,prmd='отсутствует' where platefrom=0").
    void clearOrphanChannels() const;
    // Repairs links that dangle: a row whose PlateFrom names a missing row, or a row whose partner does not
    // name it back, is unlinked and loses its channels. Returns the number of rows repaired.
    int removeDanglingLinks() const;
    // Pairs the streams of two linked Ethernet or serial ports (port rows portA and portB): the streams of
    // port A (free ones first unlinked) are linked by rank of NPotok, lowest with lowest, to the free streams
    // of port B; streams without a partner stay free (RingSnapshot::pairStreams, written back).
    void pairStreams(int portA, int portB) const;

    // The port matrix's working copies of a ring: filled from the saved tables (after deleting old copies)
    // and emptied again. copyBack() writes the links, channels and protection modes of every working row,
    // the cell counts and the transit maps and VC-3 flags of the half-sets back into the saved tables. Cells
    // are matched by their pair of half-sets (either direction), not by key: the working cells get keys of
    // their own, and a pair the saved table does not hold yet is added to it.
    static void createWorkingCopies(const QSqlDatabase& db, int ring);
    static void dropWorkingCopies(const QSqlDatabase& db, int ring);
    static void copyBack(const QSqlDatabase& db, int ring);

private:
    QSqlDatabase m_db;
    TableSet m_tables;
};

} // namespace rc::config
