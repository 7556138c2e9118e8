/*
 * Reads, checks and writes one ring's NameRing channel settings, and turns them into channel sets
 * for occupancy checks. load fills a default-initialised struct, so a missing ring keeps the
 * defaults. save runs validate first and writes nothing when it returns a text. Each of the four
 * set builders gives an empty set unless the setting that owns the channel is active.
 */
#include "config/model/RingSettings.h"

#include "db/SqlUtil.h"

#include <QSqlQuery>

namespace rc::config {

RingSettings RingSettings::load(const QSqlDatabase& db, int ring)
{
    RingSettings s;
    QSqlQuery q = rc::db::execOrThrow(db,
                                      QStringLiteral("select ethd,ethw,ethe,cce11,cce12,cceoff,vc3w,vc3e,"
                                                     "we100,we200,we300 from namering where kod=?"),
                                      {ring});
    // No row for the ring: the defaults stand, including cceoff true.
    if (!q.next())
        return s;
    s.ethd = q.value(0).toInt();
    s.ethw = q.value(1).toString();
    s.ethe = q.value(2).toString();
    s.cce11 = q.value(3).toString();
    s.cce12 = q.value(4).toString();
    // A NULL cceoff counts as off, like the default; toBool on NULL would give false and so turn
    // the control channels on.
    s.cceoff = q.value(5).isNull() ? true : q.value(5).toBool();
    s.vc3w = q.value(6).toString();
    s.vc3e = q.value(7).toString();
    // Columns 8..10 are we100..we300 and fill vc3Switch[0..2].
    for (int g = 0; g < 3; ++g)
        s.vc3Switch[static_cast<size_t>(g)] = q.value(8 + g).toBool();
    return s;
}

QString RingSettings::validate() const
{
    const auto bad = [](const QString& field, const QString& value) {
        return QStringLiteral("Недопустимое значение %1: \"%2\"").arg(field, value);
    };
    if (ethd < Dccr || ethd > Vc3)
        return bad(QStringLiteral("ETHD"), QString::number(ethd));
    // Each entry refers to the member's string instead of copying it. The side limits the letter
    // the field may carry, so a west field naming an east channel is refused.
    const struct
    {
        const char* name;
        const QString& value;
        Side side;
    } channels[] = {{"ETHW", ethw, Side::West},
                    {"ETHE", ethe, Side::East},
                    {"CCE11", cce11, Side::West},
                    {"CCE12", cce12, Side::East}};
    for (const auto& c : channels)
        if (!isValidChannelField(c.value, c.side))
            return bad(QString::fromLatin1(c.name), c.value);
    // An empty VC-3 field is valid; a non-empty one must parse and name its own side, e.g. an east
    // VC-3 text in vc3w is refused.
    const auto validVc3 = [](const QString& text, Side side) {
        if (text.isEmpty())
            return true;
        const std::optional<Vc3Ref> ref = parseVc3Text(text);
        return ref && ref->side == side;
    };
    if (!validVc3(vc3w, Side::West))
        return bad(QStringLiteral("VC3W"), vc3w);
    if (!validVc3(vc3e, Side::East))
        return bad(QStringLiteral("VC3E"), vc3e);
    return QString();
}

QString RingSettings::save(const QSqlDatabase& db, int ring) const
{
    const QString refusal = validate();
    if (!refusal.isEmpty())
        return refusal;
    // Only a visible ring row is updated. The values are bound in the column order of the
    // statement, with the three switches last before the ring key.
    rc::db::execOrThrow(
        db,
        QStringLiteral("update namering set ethw=?,ethe=?,cce11=?,cce12=?,ethd=?,cceoff=?,"
                       "vc3w=?,vc3e=?,we100=?,we200=?,we300=? where visible=true and kod=?"),
        {ethw, ethe, cce11, cce12, ethd, cceoff, vc3w, vc3e, vc3Switch[0], vc3Switch[1], vc3Switch[2], ring});
    return QString();
}

ChannelSet RingSettings::ethernetChannel(Side side) const
{
    ChannelSet set;
    // Only E1 mode takes a channel: west reads ethw, east reads ethe.
    if (ethd == E1)
        set.add(channelOfText(side == Side::West ? ethw : ethe));
    return set;
}

ChannelSet RingSettings::ethernetVc3(Side side) const
{
    ChannelSet set;
    if (ethd != Vc3)
        return set;
    // Each side reads its own field: vc3w names the west VC-3, vc3e the east one.
    if (const std::optional<Vc3Ref> ref = parseVc3Text(side == Side::West ? vc3w : vc3e);
        ref && ref->side == side)
        set.addVc3(ref->group);
    return set;
}

ChannelSet RingSettings::vc3Switches() const
{
    ChannelSet set;
    // The switches are ring-wide, so either side gets the same groups.
    for (int g = 1; g <= 3; ++g)
        if (vc3Switch[static_cast<size_t>(g - 1)])
            set.addVc3(g);
    return set;
}

ChannelSet RingSettings::serviceChannel(Side side) const
{
    ChannelSet set;
    // The control channel counts only while cceoff is false: west reads cce11, east reads cce12.
    if (!cceoff)
        set.add(channelOfText(side == Side::West ? cce11 : cce12));
    return set;
}

} // namespace rc::config
