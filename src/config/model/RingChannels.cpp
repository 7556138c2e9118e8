/*
 * Works out which VC-12 channels and VC-3 groups the ring-wide additional Ethernet and control
 * channels may take, and builds edited settings for them. The constructor gathers every working
 * and protection channel of the working copy's rows into one set. Each free-channel test then
 * excludes those channels, the channels of VC-3 groups the settings switch whole, and the other
 * ring-wide channel. The first-free searches scan upward and give 0 when nothing fits. The two
 * static builders change a copy of the settings passed in, not the object's own.
 */
#include "config/model/RingChannels.h"

namespace rc::config {

RingChannels::RingChannels(const RingSnapshot& working, const RingSettings& settings)
    : m_settings(settings)
{
    // Every row counts, linked or not, so a channel held as any row's W or P blocks both ring-wide
    // channels.
    for (const LinkRow& r : working.rows()) {
        m_tracts.add(r.w);
        m_tracts.add(r.p);
    }
}

bool RingChannels::inSwitchedVc3(int channel) const
{
    // A channel outside every VC-3 has group 0, which counts as not switched; group g reads
    // vc3Switch[g-1].
    const int group = vc3GroupOf(channel);
    return group != 0 && m_settings.vc3Switch[static_cast<size_t>(group - 1)];
}

bool RingChannels::ethernetChannelFree(int channel) const
{
    if (!isChannel(channel) || m_tracts.contains(channel) || inSwitchedVc3(channel))
        return false;
    // While the control channels are off their name is ignored; otherwise only CCE11 is compared,
    // since withControl writes one channel into both CCE11 and CCE12.
    return m_settings.cceoff || channelOfText(m_settings.cce11) != channel;
}

bool RingChannels::vc3Offered() const
{
    for (bool on : m_settings.vc3Switch)
        if (on)
            return true;
    return false;
}

bool RingChannels::vc3Selectable(int group) const
{
    // Groups outside 1..3 and groups the ring does not switch are refused; a switched group is
    // still refused when any of its ChannelsPerVc3 channels carries a row's W or P.
    if (group < 1 || group > 3 || !m_settings.vc3Switch[static_cast<size_t>(group - 1)])
        return false;
    const int first = vc3FirstChannel(group);
    for (int c = first; c < first + ChannelsPerVc3; ++c)
        if (m_tracts.contains(c))
            return false;
    return true;
}

int RingChannels::firstEthernetChannel() const
{
    for (int c = 1; c <= ChannelCount; ++c)
        if (ethernetChannelFree(c))
            return c;
    return 0;
}

int RingChannels::firstVc3Group() const
{
    for (int g = 1; g <= 3; ++g)
        if (vc3Selectable(g))
            return g;
    return 0;
}

int RingChannels::offeredMode(int ethd) const
{
    // A stored mode falls back to DCCR once nothing offers it, e.g. ethd E1 with every channel
    // taken by rows gives DCCR; unknown values also give DCCR.
    if (ethd == RingSettings::E1 && e1Offered())
        return RingSettings::E1;
    if (ethd == RingSettings::Vc3 && vc3Offered())
        return RingSettings::Vc3;
    return RingSettings::Dccr;
}

bool RingChannels::controlChannelFree(int channel) const
{
    if (!isChannel(channel) || m_tracts.contains(channel) || inSwitchedVc3(channel))
        return false;
    // In E1 mode the control channel avoids the channel named by either ETHW or ETHE.
    if (m_settings.ethd == RingSettings::E1 &&
        (channelOfText(m_settings.ethw) == channel || channelOfText(m_settings.ethe) == channel))
        return false;
    // In VC-3 mode, the group named by either VC3W or VC3E excludes every channel of that group,
    // whichever side the text names.
    if (m_settings.ethd == RingSettings::Vc3) {
        for (const QString& text : {m_settings.vc3w, m_settings.vc3e})
            if (const std::optional<Vc3Ref> ref = parseVc3Text(text);
                ref && ref->group == vc3GroupOf(channel))
                return false;
    }
    return true;
}

int RingChannels::firstControlChannel() const
{
    for (int c = 1; c <= ChannelCount; ++c)
        if (controlChannelFree(c))
            return c;
    return 0;
}

// The fields of the transport not chosen are cleared, so only one pair describes the Ethernet
// channel. An E1 request without a valid channel, or a VC-3 request outside groups 1..3, becomes
// DCCR after clearing, e.g. mode E1 with channel 0 gives ethd DCCR with ETHW/ETHE empty.
RingSettings RingChannels::withEthernet(RingSettings s, int mode, int channel, int group)
{
    s.ethd = mode;
    if (mode == RingSettings::E1 && isChannel(channel)) {
        s.ethw = channelText(Side::West, channel);
        s.ethe = channelText(Side::East, channel);
    } else {
        s.ethw.clear();
        s.ethe.clear();
    }
    if (mode == RingSettings::Vc3 && group >= 1 && group <= 3) {
        s.vc3w = vc3Text(Side::West, group);
        s.vc3e = vc3Text(Side::East, group);
    } else {
        s.vc3w.clear();
        s.vc3e.clear();
    }
    if (mode == RingSettings::E1 && !isChannel(channel))
        s.ethd = RingSettings::Dccr;
    if (mode == RingSettings::Vc3 && (group < 1 || group > 3))
        s.ethd = RingSettings::Dccr;
    return s;
}

RingSettings RingChannels::withControl(RingSettings s, bool on, int channel)
{
    // Turning the control channels off, or on with an invalid channel, sets cceoff and empties
    // both names.
    if (on && isChannel(channel)) {
        s.cceoff = false;
        s.cce11 = channelText(Side::West, channel);
        s.cce12 = channelText(Side::East, channel);
    } else {
        s.cceoff = true;
        s.cce11.clear();
        s.cce12.clear();
    }
    return s;
}

} // namespace rc::config
