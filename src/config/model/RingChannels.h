#pragma once

#include "config/model/Channels.h"
#include "config/model/RingSettings.h"
#include "config/model/RingSnapshot.h"

// The ring-wide channels the port matrix edits in its copy of the ring settings: how the additional Ethernet
// channel is carried ("DCCR", one VC-12 channel "E1" with ETHW/ETHE of one name, or a whole VC-3) and the
// additional control channels CCE11/CCE12, with the channels each may take.
//
// A VC-12 channel is free for them when no row of the ring's working copy uses it as working or protection
// channel (on either side) and no VC-3 the ring switches whole holds it. The Ethernet channel also leaves the
// control channel (while it is on) alone; the control channels leave the Ethernet channel alone (its E1
// channel, or its whole VC-3). ETHW/ETHE and CCE11/CCE12 always take one channel name for both sides.
namespace rc::config {

class RingChannels
{
public:
    RingChannels(const RingSnapshot& working, const RingSettings& settings);

    const RingSettings& settings() const { return m_settings; }

    // Channels 1..63 used as W or P by any row.
    const ChannelSet& usedByTracts() const { return m_tracts; }

    // --- the additional Ethernet channel ---
    bool ethernetChannelFree(int channel) const;
    // "E1" can be chosen: some channel is free for the Ethernet channel.
    bool e1Offered() const { return firstEthernetChannel() != 0; }
    // "VC-3" can be chosen: the ring switches some VC-3.
    bool vc3Offered() const;
    // VC-3 group 1..3 can carry the Ethernet channel: the ring switches it and none of its channels is used.
    bool vc3Selectable(int group) const;
    int firstEthernetChannel() const; // 0 when none is free
    int firstVc3Group() const;        // 0 when none is selectable
    // The mode a window shows for `ethd`: a mode no longer offered is "DCCR".
    int offeredMode(int ethd) const;

    // --- the additional control channels ---
    bool controlChannelFree(int channel) const;
    int firstControlChannel() const; // 0 when none is free

    // Settings with the Ethernet channel carried as given (channel for E1, group for VC-3; the other pair
    // cleared), and with the control channels on the channel given or off.
    static RingSettings withEthernet(RingSettings settings, int mode, int channel, int group);
    static RingSettings withControl(RingSettings settings, bool on, int channel);

private:
    bool inSwitchedVc3(int channel) const;

    RingSettings m_settings;
    ChannelSet m_tracts;
};

} // namespace rc::config
