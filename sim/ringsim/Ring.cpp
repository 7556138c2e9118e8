/*
 * Reads and writes the cross-connection records of a half-set, and finds where half-sets sit
 * relative to each other in the ring. Link::parse sorts a "left=right" text into one of five
 * kinds, text() writes a record back in one fixed form, and streams() lists the streams the record
 * holds. Ring finds a half-set by its position or serial, and wraps around at both ends to find
 * neighbours. It works out what a half-set receives from what the others transmit. Identifiers
 * come from the facing neighbour's working configuration. J2 comes from walking pass-throughs hop
 * by hop until a tract ends the path.
 */
#include "ringsim/Ring.h"

namespace rc::ringsim {

using rc::link::Side;
using rc::link::Stream;
using rc::link::Tract;

QList<Stream> Link::streams() const
{
    // A TractLoop holds no stream, so it breaks out to the empty list. PassThrough reads protect
    // directly; parse sets it for every PassThrough it returns.
    switch (kind) {
    case TractStream:
        return protect ? QList<Stream>{work, *protect} : QList<Stream>{work};
    case StreamLoop:
    case Service:
        return {work};
    case PassThrough:
        return {work, *protect};
    case TractLoop:
        break;
    }
    return {};
}

QString Link::text() const
{
    switch (kind) {
    case TractStream:
        return tract.lowerName() + u'=' + work.text() + (protect ? u'/' + protect->text() : QString());
    case TractLoop:
        return tract.lowerName() + u'=' + tract.lowerName();
    case StreamLoop:
        return work.text() + u'=' + work.text();
    case PassThrough:
        return work.text() + u'=' + protect->text();
    case Service:
        return service + u'=' + work.text();
    }
    return QString();
}

// The left side is tried as a tract first, then as a stream, then as a service name. eq <= 0
// rejects a text without '=' and one with an empty left side.
std::optional<Link> Link::parse(QStringView text)
{
    const qsizetype eq = text.indexOf(u'=');
    if (eq <= 0)
        return std::nullopt;
    const QStringView left = text.left(eq);
    const QStringView right = text.mid(eq + 1);
    Link link;
    if (const std::optional<Tract> tract = Tract::parse(left)) {
        link.tract = *tract;
        // A tract on both sides is valid only as a loop of that same tract. A different tract on
        // the right is rejected and is not tried as a stream.
        if (const std::optional<Tract> same = Tract::parse(right)) {
            if (!(*same == *tract))
                return std::nullopt;
            link.kind = TractLoop;
            return link;
        }
        // The right side may be "work/protect". The protection stream must be on the other side
        // from the work stream, so two west streams are rejected.
        const qsizetype slash = right.indexOf(u'/');
        const std::optional<Stream> work = Stream::parse(slash < 0 ? right : right.left(slash));
        if (!work)
            return std::nullopt;
        link.kind = TractStream;
        link.work = *work;
        if (slash >= 0) {
            const std::optional<Stream> protect = Stream::parse(right.mid(slash + 1));
            if (!protect || protect->side == work->side)
                return std::nullopt;
            link.protect = protect;
        }
        return link;
    }
    if (const std::optional<Stream> from = Stream::parse(left)) {
        const std::optional<Stream> to = Stream::parse(right);
        if (!to)
            return std::nullopt;
        // The same stream on both sides makes a StreamLoop. Otherwise only a west-to-east pair is
        // accepted, so "w.112=e.211" parses and "e.211=w.112" does not.
        if (*to == *from) {
            link.kind = StreamLoop;
            link.work = *from;
            return link;
        }
        if (from->side != Side::West || to->side != Side::East)
            return std::nullopt;
        link.kind = PassThrough;
        link.work = *from;
        link.protect = *to;
        return link;
    }
    static const QStringList services{QStringLiteral("ETHW"), QStringLiteral("ETHE"),
                                      QStringLiteral("CCE1.1"), QStringLiteral("CCE1.2")};
    // Names are matched without regard to case but stored as the list spells them, so "ethw=w.112"
    // is kept as "ETHW".
    for (const QString& service : services) {
        if (left.compare(service, Qt::CaseInsensitive) != 0)
            continue;
        const std::optional<Stream> stream = Stream::parse(right);
        if (!stream)
            return std::nullopt;
        link.kind = Service;
        link.service = service;
        link.work = *stream;
        return link;
    }
    return std::nullopt;
}

HalfSet* Ring::gateway() const
{
    return halfSets.empty() ? nullptr : halfSets.front().get();
}

HalfSet* Ring::find(QStringView serial) const
{
    for (const auto& halfSet : halfSets) {
        if (halfSet->serial == serial)
            return halfSet.get();
    }
    return nullptr;
}

HalfSet* Ring::neighbour(const HalfSet& halfSet, Side side) const
{
    const auto n = qsizetype(halfSets.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (halfSets[std::size_t(i)].get() != &halfSet)
            continue;
        // The east neighbour is the next index and the west one the previous, modulo n. With n=3,
        // east of index 2 is 0 and west of index 0 is (0+3-1)%3=2. A single half-set is its own
        // neighbour on both sides.
        const qsizetype j = side == Side::East ? (i + 1) % n : (i + n - 1) % n;
        return halfSets[std::size_t(j)].get();
    }
    return nullptr;
}

QString Ring::receivedIdentifier(const HalfSet& halfSet, const QString& kind, Side side) const
{
    const QString override =
        halfSet.statusValue(QStringLiteral("rx.%1.%2").arg(kind, rc::link::sideLetter(side)));
    if (!override.isEmpty())
        return override;
    // The neighbour on the asked side transmits from its facing side. For side West it is the west
    // neighbour's east value, "<kind>id." plus the east letter.
    const HalfSet* far = neighbour(halfSet, side);
    if (!far)
        return QStringLiteral("0");
    const Side farSide = side == Side::West ? Side::East : Side::West;
    return far->workingConfig(QStringLiteral("%1id.%2").arg(kind, rc::link::sideLetter(farSide)));
}

QString Ring::traceJ2(const HalfSet& halfSet, const Stream& stream) const
{
    const HalfSet* node = &halfSet;
    Side leaving = stream.side;
    int index = stream.index;
    // The limit is 2n+2 hops, so pass-throughs that send the path round and round the ring still
    // end in "0".
    const qsizetype hopLimit = 2 * qsizetype(halfSets.size()) + 2;
    for (qsizetype hop = 0; hop < hopLimit; ++hop) {
        node = neighbour(*node, leaving);
        if (!node)
            break;
        // Leaving east on stream 5 arrives west on stream 5 at the next half-set. If it holds a
        // pass-through from west 5 to east 7, the walk leaves east on 7. A tract record holding
        // west 7 at the next half-set then ends the walk and gives that half-set's transmitted J2.
        const Side arriving = leaving == Side::West ? Side::East : Side::West;
        const Stream here{arriving, index};
        bool passed = false;
        for (const QString& record : node->working.links) {
            const std::optional<Link> link = Link::parse(record);
            if (!link)
                continue;
            if (link->kind == Link::TractStream &&
                (link->work == here || (link->protect && *link->protect == here)))
                return node->workingConfig(QStringLiteral("j2id.") + link->tract.name());
            if (link->kind == Link::PassThrough) {
                // Only the index is compared, because a parsed pass-through always has its west
                // stream in work and its east stream in protect.
                if (arriving == Side::West && link->work.index == index) {
                    leaving = Side::East;
                    index = link->protect->index;
                    passed = true;
                    break;
                }
                if (arriving == Side::East && link->protect->index == index) {
                    leaving = Side::West;
                    index = link->work.index;
                    passed = true;
                    break;
                }
            }
        }
        if (!passed)
            break;
    }
    return QStringLiteral("0");
}

} // namespace rc::ringsim
