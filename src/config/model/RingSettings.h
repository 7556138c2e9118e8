#pragma once

#include "config/model/Channels.h"

#include <QSqlDatabase>
#include <QString>
#include <array>

namespace rc::config {

// The ring-wide channel settings of one ring (NameRing fields): how the additional Ethernet channel is
// carried (`ethd` 0 DCCR, 1 E1 on the VC-12 channels `ethw`/`ethe`, 2 a whole VC-3 named by `vc3w`/`vc3e`),
// the additional control channels `cce11`/`cce12` (used unless `cceoff`) and the VC-3 switches
// `we100`..`we300`. The port matrix holds its own edited copy of these values; the model takes them as a
// value so the same rules serve the saved ring and the matrix's copy.
struct RingSettings
{
    enum EthernetTransport
    {
        Dccr = 0,
        E1 = 1,
        Vc3 = 2
    };

    int ethd = Dccr;
    QString ethw = autoChannelText();
    QString ethe = autoChannelText();
    QString cce11 = autoChannelText();
    QString cce12 = autoChannelText();
    bool cceoff = true;
    QString vc3w;
    QString vc3e;
    std::array<bool, 3> vc3Switch{}; // we100, we200, we300

    // Reads NameRing row `ring` (a missing ring gives the defaults). Throws rc::db::DbError.
    static RingSettings load(const QSqlDatabase& db, int ring);

    // Why these values could not be sent to the equipment; empty when they can. Every channel field must
    // be "Авто", empty or its own side's letter, a point and one of the 63 names; the VC-3 fields empty or
    // "W.100".."W.300" / "E.100".."E.300"; `ethd` 0..2.
    QString validate() const;
    // Validates, then writes every field into NameRing row `ring` (bound values). Returns the refusal text
    // (nothing written) or an empty string. Throws rc::db::DbError on a database failure.
    QString save(const QSqlDatabase& db, int ring) const;

    // Channels of one side that the ring's settings take, by source:
    ChannelSet ethernetChannel(Side side) const; // `ethd` = 1: the channel of ethw (west) / ethe (east)
    ChannelSet ethernetVc3(Side side) const;     // `ethd` = 2: the VC-3 of vc3w (west) / vc3e (east)
    ChannelSet vc3Switches() const;              // each switched VC-3, on both sides
    ChannelSet serviceChannel(Side side) const;  // `cceoff` false: the channel of cce11 (west) / cce12 (east)

    friend bool operator==(const RingSettings&, const RingSettings&) = default;
};

} // namespace rc::config
