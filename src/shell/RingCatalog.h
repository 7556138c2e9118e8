#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace rc::shell {

// One live ring of the ring list.
struct RingListEntry
{
    int kod = 0;
    QString name;
};

// The statements of the ring list and of naming a new half-set. Names are stored exactly as typed
// (quotes included): every value is bound. Each method throws rc::db::DbError on failure.
class RingCatalog
{
public:
    explicit RingCatalog(QSqlDatabase db);

    // The live rings in stored order.
    QList<RingListEntry> liveRings() const;
    bool liveRingNamed(const QString& name) const;
    QString ringName(int kod) const;

    // Adds a ring with the name (everything else takes its defaults); returns its code.
    int insertRing(const QString& name) const;
    void rename(int kod, const QString& name) const;
    // Removes the ring's links for good and marks its half-sets and the ring itself deleted, in one
    // transaction.
    void markDeleted(int kod) const;

    // A live half-set of the ring has the name.
    bool halfSetNameUsed(int ring, const QString& name) const;
    // A live half-set of any ring has the serial number.
    bool serialUsed(const QString& serial) const;
    void nameHalfSet(int id, const QString& name, const QString& serial) const;
    // Deletes the row of a half-set that was drawn and never named.
    void removeNewHalfSet(int id) const;

private:
    QSqlDatabase m_db;
};

} // namespace rc::shell
