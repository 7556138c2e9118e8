/*
 * Builds the command scripts that write a half-set's settings to the equipment from the database
 * and configuration models, along with the scripts that read them back. Each builder function
 * creates a Builder that collects commands and stores the first unsendable value in a caller-owned
 * ScriptProblem. Nested Builders share that optional, so once any section fails, every later add
 * is dropped and the result is an empty script. deviceSettingsScript chains the general section,
 * each board section, cross-connections and the ring service section. A StreamUse collects the
 * VC-12 streams already taken, so every remaining stream is passed straight through at the end.
 */
#include "link/write/SettingsScript.h"

#include "config/model/PlateKinds.h"
#include "db/SqlUtil.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <algorithm>

namespace rc::link::write {

using rc::config::ChannelSet;
using rc::config::DeviceProperties;
using rc::config::DeviceSettings;
using rc::config::Marker;
using rc::config::PlateKinds;
using rc::config::PlateSlot;
using rc::config::PortSettings;
using rc::config::RingSettings;
using rc::config::StreamSettings;
using rc::config::TransitMap;
using rc::db::execOrThrow;

namespace {

namespace plate = rc::config::plate;

// Collects the commands of one script and the first value that cannot be sent.
class Builder
{
public:
    // problem is a reference to the caller's optional, and generalSection and boardSection each
    // create their own Builder on the same optional. A failure inside a section therefore makes
    // the outer Builder's failed() true as well.
    Builder(QString halfSet, std::optional<ScriptProblem>& problem)
        : m_halfSet(std::move(halfSet))
        , m_problem(problem)
    {}

    bool failed() const { return m_problem.has_value(); }
    void fail(const QString& field, const QString& reason)
    {
        // Only the first problem is kept; later calls to fail leave it unchanged.
        if (!m_problem)
            m_problem = ScriptProblem{m_halfSet, field, reason};
    }
    void add(const Command& command)
    {
        // Once a problem exists, adds are ignored, so a failed script never ends up with commands
        // added after the bad value.
        if (!failed())
            script << command;
    }
    void add(const Script& commands)
    {
        if (!failed())
            script += commands;
    }

    // A trace identifier as the commands write it, or nothing (and the problem) when it cannot be sent: a
    // text of at most 15 printable ASCII characters without double quotes (empty is sent as an empty text),
    // or a number 0..255.
    std::optional<Identifier> identifier(const Marker& marker, const QString& field)
    {
        if (marker.isText) {
            // Length is checked before characters, so a text that is both too long and holds a bad
            // character reports its length.
            if (marker.value.size() > Marker::MaxTextLength) {
                fail(field, QStringLiteral("строка маркера длиннее 15 символов"));
                return std::nullopt;
            }
            for (QChar c : marker.value) {
                // 0x20..0x7e is the printable ASCII range; a double quote is rejected even though
                // it falls inside that range.
                if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == u'"') {
                    fail(field,
                         QStringLiteral("строка маркера может содержать только латинские буквы, цифры и "
                                        "знаки без кавычек"));
                    return std::nullopt;
                }
            }
            return Identifier::text(marker.value);
        }
        // Whether a numeric marker can be sent is left to Marker::problem; an empty reason means
        // it can.
        if (const QString reason = marker.problem(); !reason.isEmpty()) {
            fail(field, reason);
            return std::nullopt;
        }
        return Identifier::number(marker.value.toInt());
    }
    // A value from a closed list.
    bool oneOf(const QString& value, const QStringList& allowed, const QString& field)
    {
        // The match is exact and case-sensitive: "DTE" passes and "dte" fails.
        if (allowed.contains(value))
            return true;
        fail(field, QStringLiteral("значение \"%1\" не из списка %2").arg(value, allowed.join(u',')));
        return false;
    }
    bool inRange(int value, int low, int high, const QString& field)
    {
        // Both bounds are inclusive. Example: inRange(8, 0, 7, "KoeffPr") fails with "значение 8
        // вне пределов 0..7".
        if (value >= low && value <= high)
            return true;
        fail(field, QStringLiteral("значение %1 вне пределов %2..%3").arg(value).arg(low).arg(high));
        return false;
    }

    // The commands collected so far; the section functions return it only when nothing has failed.
    Script script;

private:
    QString m_halfSet;
    // A reference, so the Builder must not outlive the optional it reports into.
    std::optional<ScriptProblem>& m_problem;
};

QString halfSetLabel(const QString& name, const QString& serial)
{
    // Example: name "A" and serial "7" give "A (7)", the half-set label used in problem messages.
    return name + QStringLiteral(" (") + serial + u')';
}

// Index 0 is the west suffix and 1 the east, matching the loop in sideIdentifiers.
const char* const sideFields[2] = {"W", "E"};

void sideIdentifiers(Builder& b, SideSetting setting, const std::array<rc::config::MarkerPair, 2>& pairs,
                     bool expected, const QString& fieldPrefix)
{
    for (int i = 0; i < 2; ++i) {
        const Side side = i == 0 ? Side::West : Side::East;
        // expected chooses the expected marker of the pair over the one sent.
        const Marker& marker = expected ? pairs[std::size_t(i)].expected : pairs[std::size_t(i)].sent;
        // Example: prefix "J0ID" on the west side gives the field "J0IDW".
        const QString field = fieldPrefix + QString::fromLatin1(sideFields[i]);
        if (const std::optional<Identifier> id = b.identifier(marker, field))
            b.add(cmd::sideIdentifier(setting, *id, side));
    }
}

// Codes 1..5 are fixed sources and 6..68 are tracts; any other code gives nullopt.
std::optional<SyncSource> syncSourceOf(int code)
{
    switch (code) {
    case 1:
        return SyncSource{SyncSource::InternalGenerator, {}};
    case 2:
        return SyncSource{SyncSource::WestOptic, {}};
    case 3:
        return SyncSource{SyncSource::EastOptic, {}};
    case 4:
        return SyncSource{SyncSource::ExternalGenerator, {}};
    case 5:
        return SyncSource{SyncSource::FrequencyByte, {}};
    default:
        break;
    }
    if (code >= 6 && code <= 68) {
        // i = code - 6 splits into board i / TractsPerBoard + 1 and tract i % TractsPerBoard + 1;
        // code 6 gives board 1, tract 1.
        const int i = code - 6;
        return SyncSource{SyncSource::Tract, Tract{i / TractsPerBoard + 1, i % TractsPerBoard + 1}};
    }
    return std::nullopt;
}

// The J2, J2 check, VC-12 label and alarm output settings of a tract end.
void tractSettings(Builder& b, const Tract& t, const Marker& j2id, const Marker& j2st, bool j2cl,
                   const std::array<bool, rc::config::ErldCount>& erld, bool withLabel)
{
    const std::optional<Identifier> sent = b.identifier(j2id, t.name() + QStringLiteral(" J2ID"));
    const std::optional<Identifier> expected = b.identifier(j2st, t.name() + QStringLiteral(" J2ST"));
    // Both identifiers are validated before any command is added, so a tract end is written
    // completely or not at all.
    if (!sent || !expected)
        return;
    b.add(cmd::j2id(t, *sent));
    b.add(cmd::j2st(t, *expected));
    b.add(cmd::j2cl(t, j2cl));
    if (withLabel)
        b.add(cmd::vcst(t, Identifier::number(2))); // the expected VC-12 signal label sent is always 2
    TractMonitoring on{};
    std::copy(erld.begin(), erld.end(), on.begin());
    b.add(cmd::erldTract(t, on));
}

// A bit rate index: "OFF" or one or two digits.
bool bitRateOk(Builder& b, const QString& value, const QString& field)
{
    // One or two digits: "7" and "12" pass, while "123" and an empty text fail.
    static const QRegularExpression digits(QStringLiteral("^\\d\\d?$"));
    if (value == QStringLiteral("OFF") || digits.match(value).hasMatch())
        return true;
    b.fail(field, QStringLiteral("значение \"%1\" не является индексом скорости").arg(value));
    return false;
}

// --- Cross-connections and service channels ------------------------------------------------------------

// One stream of a tract end by its channel number, validated.
bool channelOk(Builder& b, int channel, const QString& field)
{
    // Stream numbers run 1..StreamCount inclusive.
    return b.inRange(channel, 1, StreamCount, field);
}

// Where the tract rows come from and how a loop-back is decided.
struct CrossSource
{
    // The table name is substituted into the queries, so it must be a table name the callers build
    // themselves.
    QString table; // LinkSetup K or TempLinkSetup K
    int device = 0;
    TransitMap transit;
    // The loop-back state of a tract as the properties window knows it; nullopt: ZavorotTracts.
    std::function<std::optional<bool>(int slot, int tract)> loopBack;
};

bool tractOk(Builder& b, int slot, int number)
{
    // The slot is checked first; because of short-circuit evaluation, a bad slot reports "plate"
    // and the tract number is not checked.
    return b.inRange(slot, 1, BoardCount, QStringLiteral("plate")) &&
           b.inRange(number, 1, TractsPerBoard, QStringLiteral("C%1 npotok").arg(slot));
}

Stream stream(Side side, int channel)
{
    return Stream{side, channel};
}

Side other(Side side)
{
    return side == Side::West ? Side::East : Side::West;
}

void crossConnections(Builder& b, const QSqlDatabase& db, const CrossSource& src, StreamUse& use)
{
    // All cross-connections are deleted first, so the script rebuilds the whole matrix in three
    // passes: looped unassigned tracts, assigned tracts, then pass-through streams.
    b.add(cmd::ldelAll());

    // Loop-backs of the tracts that are not assigned to a channel.
    QSqlQuery loops = execOrThrow(
        db,
        QStringLiteral(
            "select npotok,plate from %1 where koddevice=? and w=0 and zavorottracts=true order by kod")
            .arg(src.table),
        {src.device});
    // The loop stops on the first invalid tract or on a failure recorded elsewhere.
    while (loops.next() && !b.failed()) {
        const int number = loops.value(0).toInt();
        const int slot = loops.value(1).toInt();
        if (!tractOk(b, slot, number))
            break;
        if (src.loopBack) {
            // Only an explicit false from the window skips a loop-back; nullopt keeps the table's
            // true.
            if (const std::optional<bool> looped = src.loopBack(slot, number); looped && !*looped)
                continue;
        }
        b.add(cmd::laddTractLoop(Tract{slot, number}));
    }
    loops.finish();

    // The tracts with a working channel at both ends.
    QSqlQuery tracts = execOrThrow(
        db,
        QStringLiteral(
            "select t.we,t.w,t.p,t.npotok,t.plate,a.w,a.p,t.zavorottracts,t.kod from %1 t inner "
            "join %1 a on t.platefrom=a.kod where t.koddevice=? and t.w<>0 and a.w<>0 order by t.kod")
            .arg(src.table),
        {src.device});
    while (tracts.next() && !b.failed()) {
        const bool we = tracts.value(0).toBool();
        const int w = tracts.value(1).toInt();
        const int p = tracts.value(2).toInt();
        const int number = tracts.value(3).toInt();
        const int slot = tracts.value(4).toInt();
        bool looped = tracts.value(7).toBool();
        if (!tractOk(b, slot, number))
            break;
        const Tract t{slot, number};
        // The protection channel is validated only when it is non-zero.
        if (!channelOk(b, w, t.name() + QStringLiteral(" W")) ||
            (p != 0 && !channelOk(b, p, t.name() + QStringLiteral(" P"))))
            break;
        if (src.loopBack)
            looped = src.loopBack(slot, number).value_or(looped);
        // The side the working channel leaves on, and the protection side.
        const Side work = we ? Side::West : Side::East;
        const Side protect = other(work);
        (work == Side::West ? use.west : use.east).add(w);
        if (p != 0)
            (protect == Side::West ? use.west : use.east).add(p);
        // A looped tract is looped on its own, and its working and protection streams are looped
        // separately instead of being connected to it.
        if (looped) {
            b.add(cmd::laddTractLoop(t));
            b.add(cmd::laddStreamLoop(stream(work, w)));
            if (p != 0)
                b.add(cmd::laddStreamLoop(stream(protect, p)));
        } else if (p != 0) {
            b.add(cmd::laddTract(t, stream(work, w), stream(protect, p)));
        } else {
            b.add(cmd::laddTract(t, stream(work, w)));
        }
    }
    tracts.finish();

    // The streams this half-set passes through from west to east.
    for (int i = 1; i <= StreamCount && !b.failed(); ++i) {
        // A value of 0 or below means stream i has no transit. Example: eastChannel(5) = 9 adds
        // 5→9 and marks west 5 and east 9 as used.
        const int east = src.transit.eastChannel(i);
        if (east <= 0)
            continue;
        b.add(cmd::laddPassThrough(i, east));
        use.west.add(i);
        use.east.add(east);
    }
}

void protectionModes(Builder& b, const QSqlDatabase& db, const QString& table, int device)
{
    // Only tracts protected at both ends and not looped get a protection mode.
    QSqlQuery q =
        execOrThrow(db,
                    QStringLiteral("select t.p,t.npotok,t.plate,t.prmd,a.p from %1 t inner join %1 a on "
                                   "t.platefrom=a.kod where t.koddevice=? and t.p<>0 and a.p<>0 and "
                                   "t.zavorottracts=false order by t.kod")
                        .arg(table),
                    {device});
    while (q.next() && !b.failed()) {
        const int number = q.value(1).toInt();
        const int slot = q.value(2).toInt();
        if (!tractOk(b, slot, number))
            break;
        const QString mode = q.value(3).toString();
        std::optional<ProtectionMode> written;
        if (mode == QStringLiteral("отсутствует"))
            written = ProtectionMode::Disabled;
        else if (mode == QStringLiteral("статический"))
            written = ProtectionMode::Static;
        else if (mode == QStringLiteral("динамический"))
            written = ProtectionMode::Dynamic;
        else if (mode == QStringLiteral("ручной"))
            written = ProtectionMode::Forced;
        // A mode text outside the four known values adds no command and records no problem.
        if (written)
            b.add(cmd::prmdWrite(Tract{slot, number}, *written));
    }
}

// A VC-12 channel of a ring setting (ethw, ethe, cce11, cce12): its own side's letter, a point and one of the
// 63 names. "Авто" and anything else cannot be sent.
int ringChannel(Builder& b, const QString& text, Side side, const QString& field)
{
    const int channel = rc::config::channelOfText(text);
    const QChar letter = side == Side::West ? u'W' : u'E';
    // A valid channel needs a non-zero channel number, exactly five characters, the side letter in
    // either case and a point in second place; on failure 0 is returned.
    if (channel == 0 || text.size() != 5 || text.at(0).toUpper() != letter || text.at(1) != u'.') {
        b.fail(QStringLiteral("NameRing.") + field,
               QStringLiteral("\"%1\" не является потоком VC-12 стороны %2").arg(text, letter));
        return 0;
    }
    return channel;
}

// A whole VC-3 of a ring setting (vc3w, vc3e) on its own side; its group 1..3, or 0.
int ringVc3(Builder& b, const QString& text, Side side, const QString& field)
{
    const std::optional<rc::config::Vc3Ref> ref = rc::config::parseVc3Text(text);
    // A reference on the other side, a text of the wrong length or an unparsable text fails, and 0
    // is returned.
    if (!ref || ref->side != side || text.size() != 5) {
        b.fail(QStringLiteral("NameRing.") + field,
               QStringLiteral("\"%1\" не является каналом VC-3 стороны %2")
                   .arg(text, side == Side::West ? u'W' : u'E'));
        return 0;
    }
    return ref->group;
}

void deleteVc3Assignments(Builder& b)
{
    // The Ethernet VC-3 assignments on both sides and every channel in AllVc3Channels are deleted
    // before any new ones are added.
    b.add(cmd::v3dlEth(Side::West));
    b.add(cmd::v3dlEth(Side::East));
    for (Vc3Channel channel : AllVc3Channels)
        b.add(cmd::v3dl(channel));
}

void ethernetChannels(Builder& b, const RingSettings& ring, StreamUse& use)
{
    // Both sides are parsed before failure is checked, so the first bad field is the one reported;
    // the commands send the original texts.
    const int west = ringChannel(b, ring.ethw, Side::West, QStringLiteral("ethw"));
    const int east = ringChannel(b, ring.ethe, Side::East, QStringLiteral("ethe"));
    if (b.failed())
        return;
    b.add(cmd::laddEth(Side::West, ring.ethw));
    b.add(cmd::laddEth(Side::East, ring.ethe));
    use.west.add(west);
    use.east.add(east);
}

void serviceChannels(Builder& b, const RingSettings& ring, StreamUse& use)
{
    // With the service channels off, no cce commands are added and no streams are reserved.
    if (ring.cceoff)
        return;
    const int west = ringChannel(b, ring.cce11, Side::West, QStringLiteral("cce11"));
    const int east = ringChannel(b, ring.cce12, Side::East, QStringLiteral("cce12"));
    if (b.failed())
        return;
    b.add(cmd::laddCce(1, ring.cce11));
    b.add(cmd::laddCce(2, ring.cce12));
    use.west.add(west);
    use.east.add(east);
}

void passStraightThrough(Builder& b, const StreamUse& use)
{
    // A stream used on either side is skipped. Example: west 3 used and east 3 free gives no 3→3.
    for (int i = 1; i <= StreamCount; ++i)
        if (!use.west.contains(i) && !use.east.contains(i))
            b.add(cmd::laddPassThrough(i, i));
}

// The protection and service channel section of the ring write (and of the properties window's
// "Коммутатор").
void ringService(Builder& b, const QSqlDatabase& db, const QString& table, int device,
                 const RingSettings& ring, StreamUse& use)
{
    // Order matters: protection modes, then VC-3 deletion, then the transport-specific part, then
    // service channels, and straight-through last, since it needs every stream use already
    // recorded.
    protectionModes(b, db, table, device);
    deleteVc3Assignments(b);
    switch (ring.ethd) {
    case RingSettings::E1:
        b.add(cmd::ethd(EthernetTransport::E1));
        b.add(cmd::v3en(false, false, false));
        ethernetChannels(b, ring, use);
        break;
    case RingSettings::Dccr:
        b.add(cmd::ethd(EthernetTransport::Dccr));
        b.add(cmd::v3en(false, false, false));
        break;
    case RingSettings::Vc3: {
        const int west = ringVc3(b, ring.vc3w, Side::West, QStringLiteral("vc3w"));
        const int east = ringVc3(b, ring.vc3e, Side::East, QStringLiteral("vc3e"));
        if (b.failed())
            return;
        b.add(cmd::ethd(EthernetTransport::Vc3));
        // Only the west group is enabled; the east group is only recorded as used.
        b.add(cmd::v3en(west == 1, west == 2, west == 3));
        b.add(cmd::v3adEth(Side::West, ring.vc3w));
        b.add(cmd::v3adEth(Side::East, ring.vc3e));
        use.west.addVc3(west);
        use.east.addVc3(east);
        break;
    }
    default:
        // Any transport other than the three handled cases is a problem, and service channels are
        // then not written.
        b.fail(QStringLiteral("NameRing.ethd"),
               QStringLiteral("значение %1 вне пределов 0..2").arg(ring.ethd));
        return;
    }
    serviceChannels(b, ring, use);
    passStraightThrough(b, use);
}

// The service section of the port matrix write.
void matrixService(Builder& b, const RingSettings& ring, StreamUse& use)
{
    deleteVc3Assignments(b);
    // Unlike ringService, the VC-3 groups are enabled from vc3Switch, and each switched group
    // either carries Ethernet or is passed through.
    if (!b.inRange(ring.ethd, 0, 2, QStringLiteral("ethd")))
        return;
    if (ring.ethd == RingSettings::E1) {
        b.add(cmd::ethd(EthernetTransport::E1));
        ethernetChannels(b, ring, use);
    }
    b.add(cmd::v3en(ring.vc3Switch[0], ring.vc3Switch[1], ring.vc3Switch[2]));
    int westVc3 = 0;
    if (ring.ethd == RingSettings::Vc3) {
        westVc3 = ringVc3(b, ring.vc3w, Side::West, QStringLiteral("vc3w"));
        // The east VC-3 is validated, but its group is not used.
        ringVc3(b, ring.vc3e, Side::East, QStringLiteral("vc3e"));
        b.add(cmd::ethd(EthernetTransport::Vc3));
    }
    for (int group = 1; group <= 3 && !b.failed(); ++group) {
        if (!ring.vc3Switch[std::size_t(group - 1)])
            continue;
        // Only the group holding the west Ethernet VC-3 carries Ethernet; every other switched
        // group passes through as group*100, so group 2 becomes 200.
        if (ring.ethd == RingSettings::Vc3 && group == westVc3) {
            b.add(cmd::v3adEth(Side::West, ring.vc3w));
            b.add(cmd::v3adEth(Side::East, ring.vc3e));
        } else {
            b.add(cmd::v3adPass(group * 100));
        }
        use.west.addVc3(group);
        use.east.addVc3(group);
    }
    // For DCC-R, the transport is set after the VC-3 setup.
    if (ring.ethd == RingSettings::Dccr)
        b.add(cmd::ethd(EthernetTransport::Dccr));
    serviceChannels(b, ring, use);
    passStraightThrough(b, use);
}

// Only the tracts whose loop-back state the properties window knows, rewritten one by one.
void rewriteKnownTracts(Builder& b, const QSqlDatabase& db, int ring, int device,
                        const std::function<std::optional<bool>(int, int)>& loopBack)
{
    QSqlQuery q = execOrThrow(db,
                              QStringLiteral("select npotok,we,w,p,plate from %1 where koddevice=? and "
                                             "linksetup=true order by kod")
                                  .arg(rc::config::TableSet::saved(ring).linkSetup()),
                              {device});
    while (q.next() && !b.failed()) {
        const int number = q.value(0).toInt();
        const bool we = q.value(1).toBool();
        const int w = q.value(2).toInt();
        const int p = q.value(3).toInt();
        const int slot = q.value(4).toInt();
        // Tracts for which the window returns nullopt are skipped before validation, so they
        // cannot cause a problem.
        const std::optional<bool> looped = loopBack ? loopBack(slot, number) : std::nullopt;
        if (!looped)
            continue;
        if (!tractOk(b, slot, number))
            break;
        const Tract t{slot, number};
        if ((w != 0 && !channelOk(b, w, t.name() + QStringLiteral(" W"))) ||
            (p != 0 && !channelOk(b, p, t.name() + QStringLiteral(" P"))))
            break;
        const Side work = we ? Side::West : Side::East;
        const Side protect = other(work);
        // Each known tract is deleted and added again. A looped tract is looped along with its
        // streams, the protection stream only when the working one exists; a tract with w = 0 that
        // is not looped gets nothing.
        if (*looped) {
            b.add(cmd::ldelTract(t));
            b.add(cmd::laddTractLoop(t));
            if (w != 0) {
                b.add(cmd::ldelStream(stream(work, w)));
                b.add(cmd::laddStreamLoop(stream(work, w)));
            }
            if (w != 0 && p != 0) {
                b.add(cmd::ldelStream(stream(protect, p)));
                b.add(cmd::laddStreamLoop(stream(protect, p)));
            }
        } else if (w != 0) {
            b.add(cmd::ldelTract(t));
            b.add(cmd::ldelStream(stream(work, w)));
            if (p != 0)
                b.add(cmd::ldelStream(stream(protect, p)));
            if (p != 0)
                b.add(cmd::laddTract(t, stream(work, w), stream(protect, p)));
            else
                b.add(cmd::laddTract(t, stream(work, w)));
        }
    }
}

TransitMap transitOf(const QSqlDatabase& db, const QString& table, int device)
{
    QSqlQuery q = execOrThrow(db, QStringLiteral("select wzavorot from %1 where id=?").arg(table), {device});
    // With no row, an empty text is parsed.
    return TransitMap::fromText(q.next() ? q.value(0).toString() : QString());
}

// The 16 synchronisation source fields of a saved half-set as they are stored.
std::array<int, 16> storedSyncSources(const QSqlDatabase& db, int device)
{
    QStringList fields;
    // The columns s1..s16 are selected in order, so out[k] holds s(k+1).
    for (int k = 1; k <= 16; ++k)
        fields << QStringLiteral("s%1").arg(k);
    QSqlQuery q =
        execOrThrow(db, QStringLiteral("select %1 from devices where id=?").arg(fields.join(u',')), {device});
    std::array<int, 16> out{};
    // With no row, all 16 sources stay 0, which generalSection skips.
    if (q.next())
        for (int k = 0; k < 16; ++k)
            out[std::size_t(k)] = q.value(k).toInt();
    return out;
}

} // namespace

QString ScriptProblem::message() const
{
    // The field, the half-set label and the reason fill %1, %2 and %3 in that order.
    return QStringLiteral("Недопустимое значение поля %1 (%2): %3.\rЗапись в оборудование не выполнена.")
        .arg(field, halfSet, reason);
}

Script generalSection(const DeviceSettings& s, const QString& halfSet, std::optional<ScriptProblem>& problem,
                      const std::optional<std::array<int, 16>>& storedSources)
{
    Builder b(halfSet, problem);
    b.add(cmd::erldOptic(Side::West, s.ledW));
    b.add(cmd::erldOptic(Side::East, s.ledE));
    sideIdentifiers(b, SideSetting::V3id, s.vc3, false, QStringLiteral("VC3ID"));
    sideIdentifiers(b, SideSetting::V3st, s.vc3, true, QStringLiteral("VC3ST"));
    sideIdentifiers(b, SideSetting::J0id, s.j0, false, QStringLiteral("J0ID"));
    sideIdentifiers(b, SideSetting::J0st, s.j0, true, QStringLiteral("J0ST"));
    b.add(cmd::identifierCheck(SideSetting::J0cl, Side::West, s.j0Check[0]));
    b.add(cmd::identifierCheck(SideSetting::J0cl, Side::East, s.j0Check[1]));
    sideIdentifiers(b, SideSetting::J1id, s.j1, false, QStringLiteral("J1ID"));
    sideIdentifiers(b, SideSetting::J1st, s.j1, true, QStringLiteral("J1ST"));
    b.add(cmd::identifierCheck(SideSetting::J1cl, Side::West, s.j1Check[0]));
    b.add(cmd::identifierCheck(SideSetting::J1cl, Side::East, s.j1Check[1]));

    // Synchronisation: the configured sources from the last to the first, so the first is added last.
    b.add(cmd::sdelAll());
    // Stored sources, when given, replace the configured ones.
    const QList<int> codes =
        storedSources ? QList<int>(storedSources->begin(), storedSources->end()) : s.sources.codes();
    // Walked from the end, so the first source is added last. Example: codes [2, 0, 1] add the
    // internal generator (1), skip 0, then add the west optic (2).
    for (qsizetype k = codes.size() - 1; k >= 0 && !b.failed(); --k) {
        if (codes.at(k) == 0)
            continue;
        const std::optional<SyncSource> source = syncSourceOf(codes.at(k));
        if (!source) {
            b.fail(QStringLiteral("s%1").arg(k + 1),
                   QStringLiteral("неизвестный источник %1").arg(codes.at(k)));
            break;
        }
        b.add(cmd::sadd(*source));
    }

    if (!s.subnetValid())
        b.fail(QStringLiteral("NSubNet"), QStringLiteral("номер подсети должен быть от 0 до 255"));
    b.add(cmd::snnr(s.subnetValue()));
    // An Ethernet mode outside 0..3 sends nothing and records no problem; the same holds for the
    // DCC modes and the phone plate kind below.
    if (s.ethm >= 0 && s.ethm <= 3)
        b.add(cmd::ethm(EthernetMode(s.ethm)));

    // DCC modes. The fourth DCC-R mode is sent in the DCC-M form (cmd::dcmd takes care of it).
    const std::array<std::pair<DccChannel, Side>, 4> dcc{{{DccChannel::R, Side::West},
                                                          {DccChannel::R, Side::East},
                                                          {DccChannel::M, Side::West},
                                                          {DccChannel::M, Side::East}}};
    for (std::size_t i = 0; i < dcc.size(); ++i) {
        const int mode = s.dcc[i];
        if (mode >= 0 && mode <= 3)
            b.add(cmd::dcmd(dcc[i].first, dcc[i].second, DccMode(mode)));
    }

    if (s.slPlate >= 0 && s.slPlate <= 4)
        b.add(cmd::phtp(PhoneKind(s.slPlate)));
    // Both coefficients are checked before either one is sent.
    if (b.inRange(s.koeffPer, -7, 0, QStringLiteral("KoeffPer")) &&
        b.inRange(s.koeffPr, 0, 7, QStringLiteral("KoeffPr"))) {
        b.add(cmd::phslTx(s.koeffPer));
        b.add(cmd::phslRx(s.koeffPr));
    }
    b.add(cmd::astp(s.signalClosed));
    // An empty script is returned when this section or anything sharing the problem has failed.
    return b.failed() ? Script{} : b.script;
}

Script boardSection(const PlateSlot& slot, const QString& halfSet, std::optional<ScriptProblem>& problem)
{
    Builder b(halfSet, problem);
    const int board = slot.slot();
    const int kind = slot.kind();
    auto byPort = [](const QList<PortSettings>& ports) {
        QList<PortSettings> sorted = ports;
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& c) { return a.port < c.port; });
        return sorted;
    };
    auto byStream = [](const QList<StreamSettings>& streams) {
        QList<StreamSettings> sorted = streams;
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& c) { return a.stream < c.stream; });
        return sorted;
    };

    if (PlateKinds::isSerial(kind)) {
        // Every port up to TractsPerBoard is deleted, then streams are assigned to ports in stream
        // order; streams with port 0 are left unassigned.
        for (int p = 1; p <= TractsPerBoard; ++p)
            b.add(cmd::ddel(DigitalPort{board, p}));
        const int ports = PlateKinds::of(kind).ports;
        for (const StreamSettings& s : byStream(slot.streams())) {
            if (s.port == 0)
                continue;
            if (!b.inRange(s.port, 1, ports, QStringLiteral("D%1 nport").arg(board)) ||
                !b.inRange(s.stream, 1, TractsPerBoard, QStringLiteral("C%1 npotok").arg(board)))
                break;
            b.add(cmd::dadd(DigitalPort{board, s.port}, Tract{board, s.stream}));
        }
        for (const PortSettings& p : byPort(slot.ports())) {
            if (b.failed() || !b.inRange(p.port, 1, ports, QStringLiteral("D%1 nport").arg(board)))
                break;
            const DigitalPort q{board, p.port};
            const QString f = q.replyName() + u' ';
            // Every port parameter must be valid before any command for that port is added; the
            // first bad one stops the board.
            const bool ok =
                b.oneOf(p.sync, {QStringLiteral("A"), QStringLiteral("S")}, f + QStringLiteral("sync")) &&
                b.oneOf(p.portmode, {QStringLiteral("DTE"), QStringLiteral("DCE")},
                        f + QStringLiteral("portmode")) &&
                b.oneOf(p.intf,
                        {QStringLiteral("V11"), QStringLiteral("RS530A"), QStringLiteral("RS530"),
                         QStringLiteral("X21"), QStringLiteral("V35"), QStringLiteral("RS449/V36"),
                         QStringLiteral("RS242/V28")},
                        f + QStringLiteral("intf")) &&
                b.oneOf(p.cts,
                        {QStringLiteral("N"), QStringLiteral("CR0"), QStringLiteral("CR5"),
                         QStringLiteral("CR40")},
                        f + QStringLiteral("cts")) &&
                bitRateOk(b, p.br, f + QStringLiteral("br")) &&
                b.oneOf(p.sc, {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")},
                        f + QStringLiteral("sc")) &&
                b.oneOf(p.bc,
                        {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
                         QStringLiteral("8")},
                        f + QStringLiteral("bc")) &&
                b.oneOf(p.fc, {QStringLiteral("NC"), QStringLiteral("HC"), QStringLiteral("SC")},
                        f + QStringLiteral("fc")) &&
                b.oneOf(p.par,
                        {QStringLiteral("POFF"), QStringLiteral("P"), QStringLiteral("NP"),
                         QStringLiteral("M"), QStringLiteral("S")},
                        f + QStringLiteral("par")) &&
                b.oneOf(p.ss, {QStringLiteral("R"), QStringLiteral("I"), QStringLiteral("E")},
                        f + QStringLiteral("ss"));
            if (!ok)
                break;
            b.add(cmd::dmod(q, DigitalModeParam::SyncMode, p.sync));
            b.add(cmd::dmod(q, DigitalModeParam::PortMode, p.portmode));
            b.add(cmd::dmod(q, DigitalModeParam::Interface, p.intf));
            // In DTE mode, CTS is always sent as "N".
            b.add(cmd::dmod(q, DigitalModeParam::Cts,
                            p.portmode != QStringLiteral("DTE") ? p.cts : QStringLiteral("N")));
            b.add(cmd::dmod(q, DigitalModeParam::Dtr, p.drs ? QStringLiteral("ON") : QStringLiteral("OFF")));
            b.add(cmd::dmod(q, DigitalModeParam::BitRate, p.br));
            // Synchronous ports get clock inversions, and asynchronous ("A") ports get character
            // framing instead.
            if (p.sync != QStringLiteral("A")) {
                b.add(cmd::dinv(q, DigitalInversion::Tx, p.txc));
                b.add(cmd::dinv(q, DigitalInversion::Rx, p.rxc));
                b.add(cmd::dinv(q, DigitalInversion::Scte, p.scte));
            } else {
                b.add(cmd::dflw(q, DigitalFlowParam::StopBits, p.sc));
                b.add(cmd::dflw(q, DigitalFlowParam::BitCount, p.bc));
                b.add(cmd::dflw(q, DigitalFlowParam::FlowControl, p.fc));
                b.add(cmd::dflw(q, DigitalFlowParam::Parity, p.par));
            }
            // "R", the only remaining value oneOf allows, selects remote clock.
            const DigitalClock clock = p.ss == QStringLiteral("I")   ? DigitalClock::Internal
                                       : p.ss == QStringLiteral("E") ? DigitalClock::External
                                                                     : DigitalClock::Remote;
            b.add(cmd::dsyn(q, clock));
        }
    } else if (PlateKinds::isEthernet(kind)) {
        const int ports = PlateKinds::of(kind).ports;
        // Alarm outputs come first. Then all assignments on every Ethernet port are deleted, and
        // streams are reassigned in stream order; a stream with port 0 still gets its tract
        // settings.
        for (const PortSettings& p : byPort(slot.ports())) {
            if (!b.inRange(p.port, 1, ports, QStringLiteral("ETH%1 nport").arg(board)))
                break;
            b.add(cmd::erldEth(EthPort{board, p.port}, p.erldEth));
        }
        for (int p = 1; p <= EthPortsPerBoard; ++p)
            b.add(cmd::edelAll(EthPort{board, p}));
        for (const StreamSettings& s : byStream(slot.streams())) {
            if (b.failed() || !tractOk(b, board, s.stream))
                break;
            const Tract t{board, s.stream};
            if (s.port != 0) {
                if (!b.inRange(s.port, 1, ports, t.name() + QStringLiteral(" nport")))
                    break;
                b.add(cmd::eadd(EthPort{board, s.port}, t));
            }
            tractSettings(b, t, s.j2id, s.j2st, s.j2cl, s.erld, false);
        }
    } else if (PlateKinds::isE1(kind)) {
        // For E1 boards the port number is the tract number, and the VC-12 label is written as
        // well.
        for (const PortSettings& p : byPort(slot.ports())) {
            if (b.failed() || !tractOk(b, board, p.port))
                break;
            tractSettings(b, Tract{board, p.port}, p.j2id, p.j2st, p.j2cl, p.erld, true);
        }
    }
    return b.failed() ? Script{} : b.script;
}

BuiltScript deviceSettingsScript(const QSqlDatabase& db, int device, bool commit)
{
    BuiltScript out;
    const DeviceProperties values = rc::config::DevicePropertiesStore(db).load(device);
    const QString label = halfSetLabel(values.settings.name, values.settings.serialNumber);
    // An unknown device is reported under its id, since it has no label.
    if (!values.isValid()) {
        out.problem = ScriptProblem{QString::number(device), QStringLiteral("id"),
                                    QStringLiteral("полукомплект не найден")};
        return out;
    }
    Builder b(label, out.problem);
    // Stored synchronisation sources are used instead of the configured ones.
    b.add(generalSection(values.settings, label, out.problem, storedSyncSources(db, device)));
    for (const PlateSlot& slot : values.plateSlots)
        b.add(boardSection(slot, label, out.problem));
    const QString table = rc::config::TableSet::saved(values.ring).linkSetup();
    StreamUse use;
    if (!b.failed())
        crossConnections(b, db, {table, device, transitOf(db, QStringLiteral("devices"), device), {}}, use);
    if (!b.failed())
        ringService(b, db, table, device, RingSettings::load(db, values.ring), use);
    // The commit is appended only on request, and a failure still returns an empty script.
    if (commit)
        b.add(cmd::cmmt());
    if (b.failed())
        return out;
    out.script = b.script;
    return out;
}

BuiltScript matrixWriteScript(const QSqlDatabase& db, int ring, int device, const MatrixSettings& settings)
{
    BuiltScript out;
    QSqlQuery q =
        execOrThrow(db, QStringLiteral("select name,serialnumber from tempdevices where id=?"), {device});
    // Falls back to the device id as the label when tempdevices has no row.
    const QString label =
        q.next() ? halfSetLabel(q.value(0).toString(), q.value(1).toString()) : QString::number(device);
    q.finish();
    Builder b(label, out.problem);
    const QString table = rc::config::TableSet::workingCopy(ring).linkSetup();
    StreamUse use;
    // Uses the working-copy tables; there are no general or board sections and no commit.
    crossConnections(b, db, {table, device, transitOf(db, QStringLiteral("tempdevices"), device), {}}, use);
    if (!b.failed())
        protectionModes(b, db, table, device);
    if (!b.failed())
        matrixService(b, settings.ring, use);
    if (b.failed())
        return out;
    out.script = b.script;
    return out;
}

BuiltScript propertiesWriteScript(const QSqlDatabase& db, const DeviceProperties& values,
                                  const PropertiesChoice& choice)
{
    BuiltScript out;
    const QString label = halfSetLabel(values.settings.name, values.settings.serialNumber);
    Builder b(label, out.problem);
    // With switching chosen, the full matrix is rebuilt using the window's loop-backs. With
    // settings alone, only the tracts the window knows are rewritten.
    if (choice.settings) {
        b.add(generalSection(values.settings, label, out.problem));
        for (const PlateSlot& slot : values.plateSlots)
            b.add(boardSection(slot, label, out.problem));
    }
    if (choice.switching && !b.failed()) {
        const QString table = rc::config::TableSet::saved(values.ring).linkSetup();
        StreamUse use;
        crossConnections(
            b, db, {table, values.id, transitOf(db, QStringLiteral("devices"), values.id), choice.loopBack},
            use);
        if (!b.failed())
            ringService(b, db, table, values.id, RingSettings::load(db, values.ring), use);
    } else if (choice.settings && !b.failed()) {
        rewriteKnownTracts(b, db, values.ring, values.id, choice.loopBack);
    }
    // A commit is always appended, but it is returned only if nothing failed.
    b.add(cmd::cmmt());
    if (b.failed())
        return out;
    out.script = b.script;
    return out;
}

std::optional<ScriptProblem> checkRing(const QSqlDatabase& db, int ring)
{
    QList<int> ids;
    QSqlQuery q = execOrThrow(
        db, QStringLiteral("select id from devices where visible=true and loop=? order by device"), {ring});
    while (q.next())
        ids << q.value(0).toInt();
    q.finish();
    // Half-sets are built in device order, and the first problem found ends the check.
    for (int id : std::as_const(ids)) {
        const BuiltScript built = deviceSettingsScript(db, id);
        if (!built.ok())
            return built.problem;
    }
    return std::nullopt;
}

// --- Reading -------------------------------------------------------------------------------------------

Script settingsReadScript()
{
    Script s{cmd::readVcfg(),
             cmd::readErldOptic(Side::West),
             cmd::readSideSetting(SideSetting::V3id, Side::West),
             cmd::readSideSetting(SideSetting::V3id, Side::East),
             cmd::readSideSetting(SideSetting::V3st, Side::West),
             cmd::readSideSetting(SideSetting::V3st, Side::East),
             cmd::readErldOptic(Side::East)};
    for (SideSetting setting : {SideSetting::J0id, SideSetting::J0st, SideSetting::J0cl, SideSetting::J1id,
                                SideSetting::J1st, SideSetting::J1cl})
        for (Side side : BothSides)
            s << cmd::readSideSetting(setting, side);
    s << cmd::readSvew() << cmd::readSnnr() << cmd::readEthm() << cmd::readEthd() << cmd::readDcmd()
      << cmd::readPhtp() << cmd::readPhsl() << cmd::readAstp();
    return s;
}

std::optional<int> reportedPlateKind(QStringView report, int slot)
{
    static const QRegularExpression pattern(
        QStringLiteral("CARD ([1-3]): (NOT INSTALLED|22 E1|6 ETHERNET|1 ETHERNET|2 DIGITAL|1 DIGITAL)"));
    // Only the first CARD line for the slot counts; "NOT INSTALLED" gives None, and a slot that is
    // not reported gives nullopt.
    QRegularExpressionMatchIterator it = pattern.globalMatch(report.toString());
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1).toInt() != slot)
            continue;
        const QString kind = m.captured(2);
        if (kind == QStringLiteral("22 E1"))
            return plate::E1;
        if (kind == QStringLiteral("6 ETHERNET"))
            return plate::Ethernet6;
        if (kind == QStringLiteral("1 ETHERNET"))
            return plate::Ethernet1;
        if (kind == QStringLiteral("2 DIGITAL"))
            return plate::Serial2;
        if (kind == QStringLiteral("1 DIGITAL"))
            return plate::Serial1;
        return plate::None;
    }
    return std::nullopt;
}

Script boardReadScript(int slot, int kind)
{
    Script s;
    // Serial boards are read port by port; a board with no plate gives an empty script.
    if (PlateKinds::isSerial(kind)) {
        for (int p = 1; p <= PlateKinds::of(kind).ports; ++p) {
            const DigitalPort port{slot, p};
            s << cmd::readDvew(port) << cmd::readDmod(port) << cmd::readDflw(port) << cmd::readDinv(port)
              << cmd::readDsyn(port);
        }
        return s;
    }
    if (PlateKinds::isNone(kind))
        return s;
    const bool e1 = PlateKinds::isE1(kind);
    // Every tract is read; E1 adds the label read, and Ethernet adds per-port reads after the
    // tracts.
    for (int n = 1; n <= TractsPerBoard; ++n) {
        const Tract t{slot, n};
        s << cmd::readJ2id(t) << cmd::readJ2st(t) << cmd::readJ2cl(t);
        if (e1)
            s << cmd::readVcst(t);
        s << cmd::readErld(t);
    }
    if (PlateKinds::isEthernet(kind)) {
        for (int p = 1; p <= PlateKinds::of(kind).ports; ++p)
            s << cmd::readErld(EthPort{slot, p}) << cmd::readEvew(EthPort{slot, p});
    }
    return s;
}

} // namespace rc::link::write
