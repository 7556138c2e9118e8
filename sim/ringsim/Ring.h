#pragma once

#include "ringsim/HalfSet.h"

#include <QHostAddress>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace rc::ringsim {

// One cross-connection record of a half-set, as "ladd" makes it.
struct Link
{
    enum Kind
    {
        TractStream,
        TractLoop,
        StreamLoop,
        PassThrough,
        Service
    };
    Kind kind = TractStream;
    rc::link::Tract tract;
    rc::link::Stream work; // TractStream, StreamLoop; PassThrough: the west stream
    std::optional<rc::link::Stream>
        protect;     // TractStream: the protection stream; PassThrough: the east stream
    QString service; // Service: ETHW, ETHE, CCE1.1, CCE1.2

    // The streams the record occupies.
    QList<rc::link::Stream> streams() const;
    // The canonical text ("c1.5=w.112/e.211", "w.112=e.211", "ETHW=w.112"...).
    QString text() const;
    static std::optional<Link> parse(QStringView text);
};

struct RingTiming
{
    int connMs = 0;       // before a "conn" is answered
    int replyMs = 0;      // before any reply (a slow gateway)
    int notifyMs = 50;    // between the notifications of a ring-wide transaction
    int restartMs = 2000; // a restarting half-set is away this long
};

struct RingFaults
{
    bool silent = false;  // the gateway takes commands and answers nothing
    bool mute = false;    // the gateway shows its prompt and echoes, but answers no command
    bool refuse = false;  // the gateway accepts every connection and closes it at once, saying nothing
    bool offline = false; // nobody listens at the gateway's address
    int dropAfter = -1;   // commands left before the gateway drops the connection; -1 never
    int longLine = 0;     // the next command is answered by this many bytes of one line without a prompt
};

// A ring of half-sets behind one gateway. The half-sets are listed in ring order: the east neighbour of each
// is the next one, the west neighbour the previous one (the first and the last close the ring). The first
// half-set is the local one, the gateway.
class Ring
{
public:
    QString name;
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 0;
    RingTiming timing;
    RingFaults faults;
    std::vector<std::unique_ptr<HalfSet>> halfSets;

    HalfSet* gateway() const;
    HalfSet* find(QStringView serial) const;
    HalfSet* neighbour(const HalfSet& halfSet, rc::link::Side side) const;

    // The identifier (j0, j1 or v3) a half-set receives on one side: what its neighbour there transmits,
    // unless the state says otherwise ("rx.j0.w"...).
    QString receivedIdentifier(const HalfSet& halfSet, const QString& kind, rc::link::Side side) const;
    // The J2 identifier arriving on a VC-12 stream of a half-set: the transmitted J2 of the tract that
    // terminates the path, followed through the pass-throughs of the ring; "0" when it ends nowhere.
    QString traceJ2(const HalfSet& halfSet, const rc::link::Stream& stream) const;
};

} // namespace rc::ringsim
