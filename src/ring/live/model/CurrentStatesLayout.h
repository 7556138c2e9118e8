#pragma once

#include "link/Names.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <array>

// What the current-states window of one half-set shows, as the database describes it: whether the VC-3 groups
// are there, and per plate slot which groups, lists, rows, error kinds and port panels exist. No widgets.
namespace rc::ring::live {

// The ten error kinds of the tract lists in the order their buttons stand and the reset dialog lists them.
inline constexpr std::array<rc::link::TractErrorKind, 10> ErrorKindOrder{
    rc::link::TractErrorKind::Bip2, rc::link::TractErrorKind::Los, rc::link::TractErrorKind::Lof,
    rc::link::TractErrorKind::Rei,  rc::link::TractErrorKind::Rfi, rc::link::TractErrorKind::Rdi,
    rc::link::TractErrorKind::Ais,  rc::link::TractErrorKind::Lle, rc::link::TractErrorKind::Rle,
    rc::link::TractErrorKind::J2};

struct SlotLayout
{
    enum class Kind
    {
        None,    // no page: no plate, a plate without a current-states page, or nothing cross-connected
        E1,      // plate types 0 and 1
        Ethernet // plate types 4 and 5
    };
    Kind kind = Kind::None;
    int plateType = -1;
    // Rows of the tract error lists ("C2.3"): the cross-connected ports of an E1 plate, the cross-connected
    // streams of an Ethernet plate.
    QStringList tractRows;
    // Rows of the received VC-12 identifier list: those of tractRows whose partner row exists.
    QStringList markerRows;
    // Rows of the VC-12 payload type list (E1 only).
    QStringList labelRows;
    // Per Ethernet port 1..6 (index 0..5): whether its button is enabled and pressed, and the rows of its
    // panel (its streams "C1.4"). Ethernet only.
    std::array<bool, 6> portEnabled{};
    std::array<bool, 6> portPressed{};
    std::array<QStringList, 6> portRows;
    // Rows of the port error list ("ETH1.3"). Ethernet only.
    QStringList portErrorRows;
    // Error kinds enabled, in ErrorKindOrder.
    std::array<bool, 10> kindEnabled{};

    bool offered() const { return kind != Kind::None; }
    bool labelsVisible() const { return kind == Kind::E1; }
    bool portsVisible() const { return kind == Kind::Ethernet; }
};

struct CurrentStatesLayout
{
    bool vc3Visible = false; // the ring switches some VC-3 (we100, we200 or we300)
    std::array<SlotLayout, rc::link::BoardCount> boards;

    // The slot chosen at first: the first one offered (1..3), 0 when none is.
    int firstSlot() const;
};

// Reads the layout of half-set `device` of ring `ring`. A slot is offered only when this half-set has
// cross-connected rows on it. Throws rc::db::DbError.
CurrentStatesLayout loadCurrentStatesLayout(const QSqlDatabase& db, int ring, int device);

} // namespace rc::ring::live
