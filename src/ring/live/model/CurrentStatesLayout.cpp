/*
 * Reads from the database what the current-states window of one half-set offers, slot by slot.
 * loadCurrentStatesLayout first reads the ring's VC-3 flags, then the plate codes of the visible
 * half-set. When the ring's LinkSetup table exists, it then asks, for each board slot, the plate's
 * type and whether this half-set has a cross-connected row there. The type picks E1 or Ethernet,
 * the error kinds enabled and which row queries fill the lists; any other type leaves the slot
 * without a page. Every query goes through execOrThrow, so a failing query ends the load with an
 * exception.
 */
#include "ring/live/model/CurrentStatesLayout.h"

#include "db/Schema.h"
#include "db/SqlUtil.h"

#include <QSqlQuery>

namespace rc::ring::live {

using rc::db::execOrThrow;
using rc::link::TractErrorKind;

namespace {

// Compares without case, so a table the driver lists in another letter case still counts as
// present.
bool tableExists(const QSqlDatabase& db, const QString& table)
{
    return db.tables().contains(table, Qt::CaseInsensitive);
}

// Collects the first column of every result row as an int; a NULL or non-numeric value becomes 0
// through toInt.
QList<int> numbers(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QList<int> out;
    QSqlQuery query = execOrThrow(db, sql, values);
    while (query.next())
        out << query.value(0).toInt();
    return out;
}

// Sets all ten flags from membership in `kinds`, so any kind not listed ends up false; the E1
// list, for example, leaves Lle and Rle off.
void enableKinds(SlotLayout& slot, std::initializer_list<TractErrorKind> kinds)
{
    for (std::size_t i = 0; i < ErrorKindOrder.size(); ++i)
        slot.kindEnabled[i] = std::find(kinds.begin(), kinds.end(), ErrorKindOrder[i]) != kinds.end();
}

} // namespace

// Scans slots 1..BoardCount in order; with slots 2 and 3 offered and slot 1 not, it returns 2.
int CurrentStatesLayout::firstSlot() const
{
    for (int s = 1; s <= rc::link::BoardCount; ++s)
        if (boards[std::size_t(s - 1)].offered())
            return s;
    return 0;
}

CurrentStatesLayout loadCurrentStatesLayout(const QSqlDatabase& db, int ring, int device)
{
    CurrentStatesLayout layout;
    {
        QSqlQuery query =
            execOrThrow(db, QStringLiteral("select we100,we200,we300 from namering where kod=?"), {ring});
        // A ring code with no row leaves vc3Visible false; any one of the three flags set makes it
        // true.
        if (query.next())
            layout.vc3Visible = query.value(0).toBool() || query.value(1).toBool() || query.value(2).toBool();
    }
    std::array<int, 3> plates{0, 0, 0};
    {
        QSqlQuery query = execOrThrow(
            db, QStringLiteral("select plate1,plate2,plate3 from devices where visible=true and id=?"),
            {device});
        // An invisible or unknown half-set gets a layout with every slot at Kind::None.
        if (!query.next())
            return layout;
        for (int s = 0; s < 3; ++s)
            plates[std::size_t(s)] = query.value(s).toInt();
    }
    const QString table = rc::db::Schema::linkSetupTable(ring);
    // Without the ring's LinkSetup table every slot keeps Kind::None and plateType -1.
    if (!tableExists(db, table))
        return layout;

    for (int s = 1; s <= rc::link::BoardCount; ++s) {
        SlotLayout& slot = layout.boards[std::size_t(s - 1)];
        QSqlQuery type = execOrThrow(db, QStringLiteral("select type from plate where kod=?"),
                                     {plates[std::size_t(s - 1)]});
        // A plate code with no row, or with a NULL type, leaves the slot at plateType -1 and no
        // page.
        if (!type.next() || type.value(0).isNull())
            continue;
        // The type is stored before the cross-connection check, so a slot can carry a plate type
        // and still have Kind::None.
        slot.plateType = type.value(0).toInt();
        // Only this half-set's own cross-connections make a page.
        QSqlQuery linked = execOrThrow(
            db,
            QStringLiteral("select 1 from %1 where koddevice=? and plate=? and platefrom<>0 limit 1")
                .arg(table),
            {device, s});
        if (!linked.next())
            continue;
        // Row names are prefixed with the slot, so port 3 on slot 2 becomes "C2.3".
        const QString prefix = QStringLiteral("C%1.").arg(s);
        // Rows with adjust=true are numbered by port (nport), rows with adjust=false by stream
        // (npotok).
        const QString ports =
            QStringLiteral(
                "select nport from %1 where platefrom<>0 and koddevice=? and plate=? and adjust=true "
                "order by nport")
                .arg(table);
        const QString streams =
            QStringLiteral(
                "select npotok from %1 where platefrom<>0 and koddevice=? and plate=? and adjust=false "
                "order by npotok")
                .arg(table);
        // The received identifiers are shown beside the partner's: a row whose partner is gone has none.
        const auto markerRows = [&](bool adjust) {
            QStringList rows;
            const QString column = adjust ? QStringLiteral("nport") : QStringLiteral("npotok");
            // The self-join on l.platefrom=a.kod keeps a row only when the row it points to still
            // exists, so a port whose partner row was deleted appears in tractRows but not in
            // markerRows.
            for (int n :
                 numbers(db,
                         QStringLiteral("select l.%2 from %1 l inner join %1 a on l.platefrom=a.kod "
                                        "where l.platefrom<>0 and l.koddevice=? and l.plate=? and "
                                        "l.adjust=%3 order by l.%2")
                             .arg(table, column, adjust ? QStringLiteral("true") : QStringLiteral("false")),
                         {device, s}))
                rows << prefix + QString::number(n);
            return rows;
        };
        // Types 0 and 1 become E1 pages and 4 and 5 Ethernet pages; any other type keeps
        // Kind::None even when cross-connected.
        switch (slot.plateType) {
        case 0:
        case 1: {
            slot.kind = SlotLayout::Kind::E1;
            enableKinds(slot,
                        {TractErrorKind::Bip2, TractErrorKind::Los, TractErrorKind::Lof, TractErrorKind::Rei,
                         TractErrorKind::Rfi, TractErrorKind::Rdi, TractErrorKind::Ais, TractErrorKind::J2});
            // For E1 the tract rows and payload-type rows are the same list of cross-connected
            // ports.
            for (int n : numbers(db, ports, {device, s})) {
                slot.tractRows << prefix + QString::number(n);
                slot.labelRows << prefix + QString::number(n);
            }
            slot.markerRows = markerRows(true);
            break;
        }
        case 4:
        case 5: {
            slot.kind = SlotLayout::Kind::Ethernet;
            enableKinds(slot,
                        {TractErrorKind::Bip2, TractErrorKind::Rei, TractErrorKind::Rfi, TractErrorKind::Rdi,
                         TractErrorKind::Lle, TractErrorKind::Rle, TractErrorKind::J2});
            for (int n : numbers(db, streams, {device, s}))
                slot.tractRows << prefix + QString::number(n);
            slot.markerRows = markerRows(false);
            // Type 5 gets one port button, pressed from the start; type 4 enables all six and
            // presses none.
            const int portCount = slot.plateType == 5 ? 1 : 6;
            for (int p = 1; p <= portCount; ++p)
                slot.portEnabled[std::size_t(p - 1)] = true;
            if (slot.plateType == 5)
                slot.portPressed[0] = true;
            for (int p : numbers(db, ports, {device, s})) {
                // Ports outside 1..6 are skipped because they have no button or panel index.
                if (p < 1 || p > 6)
                    continue;
                slot.portErrorRows << QStringLiteral("ETH%1.%2").arg(s).arg(p);
                // Unlike the other queries, this one does not require platefrom<>0, so a port's
                // panel lists every stream of that port on the slot.
                const QList<int> portStreams = numbers(
                    db,
                    QStringLiteral("select npotok from %1 where koddevice=? and adjust=false and nport=? and "
                                   "plate=? order by npotok")
                        .arg(table),
                    {device, p, s});
                for (int n : portStreams)
                    slot.portRows[std::size_t(p - 1)] << prefix + QString::number(n);
            }
            break;
        }
        default:
            break;
        }
    }
    return layout;
}

} // namespace rc::ring::live
