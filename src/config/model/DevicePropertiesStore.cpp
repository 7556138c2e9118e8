/*
 * Loads, checks and saves one device's properties. The data are the devices row, joined to
 * namering for the ring name, and the device's rows in the ring's saved link-setup table. Those
 * rows split into port rows (adjust true) and stream rows (adjust false, linksetup true), filed
 * per plate slot. load() also records the stored name, serial and slot kinds. save() first
 * normalises serial and Ethernet slots and lets check() return a refusal text. It then journals,
 * writes the devices row and rebuilds or updates each slot inside one transaction, refreshing the
 * stored values only after commit. The anonymous helpers build positional update and insert
 * statements from ordered name–value lists.
 */
#include "config/model/DevicePropertiesStore.h"

#include "config/model/LinkRules.h"
#include "config/model/TableSet.h"
#include "db/SqlUtil.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <utility>

namespace rc::config {

using rc::db::execOrThrow;

namespace {

using Fields = QList<std::pair<QString, QVariant>>;

// The text put into prmd of every inserted link row.
const QString none = QStringLiteral("отсутствует");

// "update T set a=?,b=? where <where>" with the values bound in order, then the where values.
void update(const QSqlDatabase& db, const QString& table, const Fields& fields, const QString& where,
            const QVariantList& whereValues, int* affected = nullptr)
{
    QStringList sets;
    QVariantList values;
    for (const auto& [name, value] : fields) {
        sets << name + QStringLiteral("=?");
        values << value;
    }
    // The placeholders are positional, so the where values must come after the set values.
    // Example: fields a,b with where "id=?" bind [a, b, id].
    values += whereValues;
    QSqlQuery q = execOrThrow(
        db, QStringLiteral("update %1 set %2 where %3").arg(table, sets.join(u','), where), values);
    // updateSlot reads the affected count to insert a row when no existing row matched.
    if (affected)
        *affected = q.numRowsAffected();
}

// Builds one placeholder per field, bound in the same order as the column names.
void insert(const QSqlDatabase& db, const QString& table, const Fields& fields)
{
    QStringList names;
    QStringList marks;
    QVariantList values;
    for (const auto& [name, value] : fields) {
        names << name;
        marks << QStringLiteral("?");
        values << value;
    }
    execOrThrow(
        db, QStringLiteral("insert into %1 (%2) values (%3)").arg(table, names.join(u','), marks.join(u',')),
        values);
}

// Column suffixes for the two sides, index 0 west and 1 east; for example "j0idw" or "ledе" style
// names are formed by appending these.
const char* const sides[2] = {"w", "e"};

// The monitoring fields a tract end carries (port row of an E1 plate, stream row).
Fields tractFields(bool control, const Marker& j2id, const Marker& j2st, bool j2cl, int vcst,
                   const std::array<bool, ErldCount>& erld)
{
    // The erld columns are named "erld_" plus each erldNames entry and follow the seven fixed
    // fields.
    Fields f = {{QStringLiteral("control"), control},
                {QStringLiteral("j2id"), j2id.value},
                {QStringLiteral("typej2id"), j2id.isText},
                {QStringLiteral("j2st"), j2st.value},
                {QStringLiteral("typej2st"), j2st.isText},
                {QStringLiteral("j2cl"), j2cl},
                {QStringLiteral("vcst"), vcst}};
    const QStringList names = erldNames();
    for (int i = 0; i < ErldCount; ++i)
        f.append({QStringLiteral("erld_") + names.at(i), erld[static_cast<size_t>(i)]});
    return f;
}

// insertStreamRow passes a default PortSettings, so stream rows get the default serial values.
Fields serialFields(const PortSettings& p)
{
    return {{QStringLiteral("portmode"), p.portmode},
            {QStringLiteral("intf"), p.intf},
            {QStringLiteral("sync"), p.sync},
            {QStringLiteral("drs"), p.drs},
            {QStringLiteral("br"), p.br},
            {QStringLiteral("sc"), p.sc},
            {QStringLiteral("par"), p.par},
            {QStringLiteral("fc"), p.fc},
            {QStringLiteral("cts"), p.cts},
            {QStringLiteral("bc"), p.bc},
            {QStringLiteral("txc"), p.txc},
            {QStringLiteral("rxc"), p.rxc},
            {QStringLiteral("scte"), p.scte},
            {QStringLiteral("ss"), p.ss},
            {QStringLiteral("ll"), p.ll}};
}

// A marker is stored in two columns: its value and a flag read as isText.
Marker markerOf(const QSqlQuery& q, const QString& value, const QString& type)
{
    Marker m;
    m.value = q.value(value).toString();
    m.isText = q.value(type).toBool();
    return m;
}

// stream number -> port of the device's stream rows in a slot
QHash<int, int> streamPorts(const QSqlDatabase& db, const QString& table, int device, int slot)
{
    // Only stream rows that take part in link setup are read, keyed by npotok. A repeated stream
    // number keeps the port of the last row read.
    QHash<int, int> out;
    QSqlQuery q = execOrThrow(db,
                              QStringLiteral("select nport,npotok from %1 where koddevice=? and plate=? and "
                                             "adjust=false and linksetup=true")
                                  .arg(table),
                              {device, slot});
    while (q.next())
        out.insert(q.value(1).toInt(), q.value(0).toInt());
    return out;
}

} // namespace

DevicePropertiesStore::DevicePropertiesStore(QSqlDatabase db)
    : m_db(std::move(db))
{}

DeviceProperties DevicePropertiesStore::load(int id) const
{
    DeviceProperties p;
    QSqlQuery q =
        execOrThrow(m_db,
                    QStringLiteral("select d.*,n.name as ringname from devices d left join namering n "
                                   "on n.kod=d.loop where d.visible=true and d.id=?"),
                    {id});
    // An unknown or invisible id returns default properties with id left unset.
    if (!q.next())
        return p;
    p.id = id;
    p.ring = q.value(QStringLiteral("loop")).toInt();
    p.ringName = q.value(QStringLiteral("ringname")).toString();
    DeviceSettings& s = p.settings;
    s.name = q.value(QStringLiteral("name")).toString();
    s.serialNumber = q.value(QStringLiteral("serialnumber")).toString();
    // The stored name and serial are kept so that save() can detect and journal a rename.
    p.storedName = s.name;
    p.storedSerial = s.serialNumber;
    s.ledW = q.value(QStringLiteral("ledw")).toBool();
    s.ledE = q.value(QStringLiteral("lede")).toBool();
    s.oerrMonW = q.value(QStringLiteral("oerrmonw")).toBool();
    s.oerrMonE = q.value(QStringLiteral("oerrmone")).toBool();
    for (int i = 0; i < 2; ++i) {
        const QString side = QString::fromLatin1(sides[i]);
        // Example: prefix "j1" with side "e" reads "j1ide" and "typej1ide" as the sent marker, and
        // "j1ste" and "typej1ste" as the expected one.
        const auto pair = [&](const QString& prefix) {
            MarkerPair m;
            m.sent = markerOf(q, prefix + QStringLiteral("id") + side,
                              QStringLiteral("type") + prefix + QStringLiteral("id") + side);
            m.expected = markerOf(q, prefix + QStringLiteral("st") + side,
                                  QStringLiteral("type") + prefix + QStringLiteral("st") + side);
            return m;
        };
        const auto at = static_cast<size_t>(i);
        s.j0[at] = pair(QStringLiteral("j0"));
        s.j1[at] = pair(QStringLiteral("j1"));
        s.vc3[at] = pair(QStringLiteral("vc3"));
        s.j0Check[at] = q.value(QStringLiteral("j0cl") + side).toBool();
        s.j1Check[at] = q.value(QStringLiteral("j1cl") + side).toBool();
        s.j0Monitor[at] = q.value(QStringLiteral("j0mon") + side).toBool();
        s.j1Monitor[at] = q.value(QStringLiteral("j1mon") + side).toBool();
        s.v3rdMon[at] = q.value(QStringLiteral("v3rdmon") + side).toBool();
        s.v3erMon[at] = q.value(QStringLiteral("v3ermon") + side).toBool();
        s.v3trMon[at] = q.value(QStringLiteral("v3trmon") + side).toBool();
        s.v3b8Mon[at] = q.value(QStringLiteral("v3b8mon") + side).toBool();
    }
    // The sync source columns are s1..sN, with N = SyncSources::MaxEntries, read in that order.
    std::array<int, SyncSources::MaxEntries> fields{};
    for (int k = 0; k < SyncSources::MaxEntries; ++k)
        fields[static_cast<size_t>(k)] = q.value(QStringLiteral("s%1").arg(k + 1)).toInt();
    s.sources = SyncSources::fromFields(fields);
    s.syncMon = q.value(QStringLiteral("syncmon")).toBool();
    // The subnet is held as the text of the stored integer.
    s.subnet = QString::number(q.value(QStringLiteral("nsubnet")).toInt());
    // Out-of-range stored values are clamped: for example ethm 5 becomes 3, and koeffper 2 becomes
    // 0.
    s.ethm = qBound(0, q.value(QStringLiteral("ethm")).toInt(), 3);
    s.ethd = qBound(0, q.value(QStringLiteral("ethd")).toInt(), 1);
    const char* const dcc[4] = {"dccrw", "dccre", "dccmw", "dccme"};
    for (int i = 0; i < 4; ++i)
        s.dcc[static_cast<size_t>(i)] = qBound(0, q.value(QString::fromLatin1(dcc[i])).toInt(), 3);
    s.slPlate = qBound(0, q.value(QStringLiteral("slplate")).toInt(), 4);
    s.koeffPer = qBound(-7, q.value(QStringLiteral("koeffper")).toInt(), 0);
    s.koeffPr = qBound(0, q.value(QStringLiteral("koeffpr")).toInt(), 7);
    s.signalClosed = q.value(QStringLiteral("signal")).toBool();
    for (int i = 0; i < 3; ++i) {
        // The stored kind and the current kind start equal, both normalised, so a slot counts as
        // changed only after the kind is edited.
        const int kind = PlateKinds::normalised(q.value(QStringLiteral("plate%1").arg(i + 1)).toInt());
        p.plateSlots[static_cast<size_t>(i)].setStoredKind(kind);
        p.plateSlots[static_cast<size_t>(i)].setKind(kind);
    }
    // Releases the devices query before the link-setup rows are read.
    q.finish();

    // Rows come from the ring's saved table, ordered by plate, then stream rows before port rows
    // (false sorts before true), then by stream number.
    const QString table = TableSet::saved(p.ring).linkSetup();
    QSqlQuery rows = execOrThrow(
        m_db, QStringLiteral("select * from %1 where koddevice=? order by plate,adjust,npotok").arg(table),
        {id});
    const QStringList erld = erldNames();
    while (rows.next()) {
        const int slotNumber = rows.value(QStringLiteral("plate")).toInt();
        // Rows of plate numbers other than 1..3 are skipped.
        if (slotNumber < 1 || slotNumber > 3)
            continue;
        PlateSlot& slot = p.slot(slotNumber);
        // The stored kind chooses which port and stream lists receive the row, because the table
        // rows were written for that kind.
        const int kind = slot.storedKind();
        const bool isPort = rows.value(QStringLiteral("adjust")).toBool();
        std::array<bool, ErldCount> flags{};
        for (int i = 0; i < ErldCount; ++i)
            flags[static_cast<size_t>(i)] = rows.value(QStringLiteral("erld_") + erld.at(i)).toBool();
        const Marker j2id = markerOf(rows, QStringLiteral("j2id"), QStringLiteral("typej2id"));
        const Marker j2st = markerOf(rows, QStringLiteral("j2st"), QStringLiteral("typej2st"));
        if (isPort) {
            const int number = rows.value(QStringLiteral("nport")).toInt();
            // A port row updates the port with the same number; a row whose number is not in the
            // list is ignored.
            for (PortSettings& port : slot.ports(kind)) {
                if (port.port != number)
                    continue;
                port.control = rows.value(QStringLiteral("control")).toBool();
                port.nThread = rows.value(QStringLiteral("nthread")).toInt();
                port.j2id = j2id;
                port.j2st = j2st;
                port.j2cl = rows.value(QStringLiteral("j2cl")).toBool();
                port.vcst = rows.value(QStringLiteral("vcst")).toInt();
                port.erld = flags;
                port.erldEth = rows.value(QStringLiteral("erld_eth")).toBool();
                port.zavorot = rows.value(QStringLiteral("zavorottracts")).toBool();
                port.portmode = rows.value(QStringLiteral("portmode")).toString();
                port.intf = rows.value(QStringLiteral("intf")).toString();
                port.sync = rows.value(QStringLiteral("sync")).toString();
                port.drs = rows.value(QStringLiteral("drs")).toBool();
                port.br = rows.value(QStringLiteral("br")).toString();
                // Stop bits are stored as "1.5" on every slot.
                port.sc = rows.value(QStringLiteral("sc")).toString().replace(u',', u'.');
                port.par = rows.value(QStringLiteral("par")).toString();
                port.fc = rows.value(QStringLiteral("fc")).toString();
                port.cts = rows.value(QStringLiteral("cts")).toString();
                port.bc = rows.value(QStringLiteral("bc")).toString();
                port.txc = rows.value(QStringLiteral("txc")).toBool();
                port.rxc = rows.value(QStringLiteral("rxc")).toBool();
                port.scte = rows.value(QStringLiteral("scte")).toBool();
                port.ss = rows.value(QStringLiteral("ss")).toString();
                port.ll = rows.value(QStringLiteral("ll")).toString();
            }
        } else if (rows.value(QStringLiteral("linksetup")).toBool()) {
            const int number = rows.value(QStringLiteral("npotok")).toInt();
            for (StreamSettings& stream : slot.streams(kind)) {
                if (stream.stream != number)
                    continue;
                stream.port = rows.value(QStringLiteral("nport")).toInt();
                stream.control = rows.value(QStringLiteral("control")).toBool();
                stream.j2id = j2id;
                stream.j2st = j2st;
                stream.j2cl = rows.value(QStringLiteral("j2cl")).toBool();
                stream.vcst = rows.value(QStringLiteral("vcst")).toInt();
                stream.erld = flags;
            }
        }
    }
    return p;
}

// Refusals are tested in this order: subnet, empty name, name taken, serial format, serial taken,
// then markers. The first failing test's text is returned, and an empty string means the
// properties may be saved.
QString DevicePropertiesStore::check(const DeviceProperties& p) const
{
    const DeviceSettings& s = p.settings;
    if (!s.subnetValid())
        return subnetRefusal();
    if (s.name.trimmed().isEmpty())
        return emptyNameRefusal();
    // A name must be unique only among visible devices of the same ring, not counting this device.
    if (execOrThrow(
            m_db,
            QStringLiteral("select name from devices where visible=true and name=? and loop=? and id<>?"),
            {s.name, p.ring, p.id})
            .next())
        return nameTakenRefusal();
    // The serial must be exactly six ASCII digits: "12345a" and "1234567" are both refused.
    bool sixDigits = s.serialNumber.size() == 6;
    for (QChar c : s.serialNumber)
        sixDigits = sixDigits && c >= u'0' && c <= u'9';
    if (!sixDigits)
        return serialFormatRefusal();
    // Unlike the name, the serial must be unique among visible devices of every ring.
    if (execOrThrow(m_db,
                    QStringLiteral(
                        "select serialnumber from devices where visible=true and serialnumber=? and id<>?"),
                    {s.serialNumber, p.id})
            .next())
        return serialTakenRefusal();

    // Returns a refusal only when Marker::problem() reports one.
    const auto markerRefusal = [](const QString& label, const Marker& m) {
        const QString problem = m.problem();
        return problem.isEmpty() ? QString()
                                 : QStringLiteral("Неверный маркер (%1): %2.").arg(label, problem);
    };
    const QString sideNames[2] = {QStringLiteral("запад"), QStringLiteral("восток")};
    const struct
    {
        const char* name;
        const std::array<MarkerPair, 2>& pairs;
    } groups[] = {{"J0", s.j0}, {"J1", s.j1}, {"VC-3", s.vc3}};
    // Markers are checked J0, then J1, then VC-3; west before east, and the sent marker before the
    // expected one.
    for (const auto& g : groups) {
        for (int i = 0; i < 2; ++i) {
            const MarkerPair& pair = g.pairs[static_cast<size_t>(i)];
            const QString name = QString::fromLatin1(g.name);
            QString refusal =
                markerRefusal(QStringLiteral("Маркер %1, %2").arg(name, sideNames[i]), pair.sent);
            if (refusal.isEmpty())
                refusal = markerRefusal(QStringLiteral("Ожидаемый маркер %1, %2").arg(name, sideNames[i]),
                                        pair.expected);
            if (!refusal.isEmpty())
                return refusal;
        }
    }
    // The current kind is used here, so the markers checked are those of the plate about to be
    // saved.
    for (const PlateSlot& slot : p.plateSlots) {
        const int kind = slot.kind();
        if (PlateKinds::isE1(kind)) {
            for (const PortSettings& port : slot.ports()) {
                const QString name = PlateKinds::portName(kind, slot.slot(), port.port);
                QString refusal = markerRefusal(QStringLiteral("Маркер J2 ") + name, port.j2id);
                if (refusal.isEmpty())
                    refusal = markerRefusal(QStringLiteral("Ожидаемый маркер J2 ") + name, port.j2st);
                if (!refusal.isEmpty())
                    return refusal;
            }
        } else if (PlateKinds::carriesStreams(kind)) {
            for (const StreamSettings& stream : slot.streams()) {
                const QString name = PlateKinds::streamName(slot.slot(), stream.stream);
                QString refusal = markerRefusal(QStringLiteral("Маркер J2 ") + name, stream.j2id);
                if (refusal.isEmpty())
                    refusal = markerRefusal(QStringLiteral("Ожидаемый маркер J2 ") + name, stream.j2st);
                if (!refusal.isEmpty())
                    return refusal;
            }
        }
    }
    return QString();
}

// Serial slots redistribute their streams and Ethernet slots recount their threads before check().
// These changes stay in p even when check() refuses.
QString DevicePropertiesStore::save(DeviceProperties& p, const JournalWriter& journal) const
{
    for (PlateSlot& slot : p.plateSlots) {
        if (PlateKinds::isSerial(slot.kind()))
            slot.distributeSerialStreams();
        else if (PlateKinds::isEthernet(slot.kind()))
            slot.recountThreads();
    }
    const QString refusal = check(p);
    if (!refusal.isEmpty())
        return refusal;

    // Every write up to commit() is in this transaction. An exception from a query or the journal
    // leaves the function before commit, so nothing is committed.
    rc::db::WriteTransaction tx(m_db);
    // An empty journal writes nothing; a journal that returns false throws and aborts the save.
    const auto write = [&journal](int option, const QString& text) {
        if (journal && !journal(option, text))
            throw rc::db::DbError(QStringLiteral("journal: the event could not be written"));
    };
    // The rename entry uses the old stored name and is written before the devices row changes.
    if (p.settings.name != p.storedName)
        write(renameOption, renameText(p.storedName, p.settings.name));
    writeDevice(p);
    write(saveOption, saveText());
    // A slot whose kind changed is deleted and rebuilt; otherwise its rows are updated in place.
    for (const PlateSlot& slot : p.plateSlots) {
        if (slot.kindChanged())
            rebuildSlot(p, slot);
        else
            updateSlot(p, slot);
    }
    // Removes, in one final pass over the ring's saved tables, links left pointing at rows that
    // the slot writes removed.
    LinkRules(m_db, TableSet::saved(p.ring)).removeDanglingLinks();
    tx.commit();

    // The stored values change only after a successful commit; after a failure they stay as they
    // were, so a retry journals the rename again.
    p.storedName = p.settings.name;
    p.storedSerial = p.settings.serialNumber;
    // The subnet text is rewritten as the number that was saved.
    p.settings.subnet = QString::number(p.settings.subnetValue());
    for (PlateSlot& slot : p.plateSlots)
        slot.setStoredKind(slot.kind());
    return QString();
}

void DevicePropertiesStore::writeDevice(const DeviceProperties& p) const
{
    const DeviceSettings& s = p.settings;
    // The west and east columns are always written as true.
    Fields f = {{QStringLiteral("name"), s.name},         {QStringLiteral("serialnumber"), s.serialNumber},
                {QStringLiteral("west"), true},           {QStringLiteral("east"), true},
                {QStringLiteral("ledw"), s.ledW},         {QStringLiteral("lede"), s.ledE},
                {QStringLiteral("oerrmonw"), s.oerrMonW}, {QStringLiteral("oerrmone"), s.oerrMonE}};
    for (int i = 0; i < 2; ++i) {
        const QString side = QString::fromLatin1(sides[i]);
        const auto at = static_cast<size_t>(i);
        const auto pair = [&](const QString& prefix, const MarkerPair& m) {
            f.append({prefix + QStringLiteral("id") + side, m.sent.value});
            f.append({QStringLiteral("type") + prefix + QStringLiteral("id") + side, m.sent.isText});
            f.append({prefix + QStringLiteral("st") + side, m.expected.value});
            f.append({QStringLiteral("type") + prefix + QStringLiteral("st") + side, m.expected.isText});
        };
        pair(QStringLiteral("j0"), s.j0[at]);
        pair(QStringLiteral("j1"), s.j1[at]);
        pair(QStringLiteral("vc3"), s.vc3[at]);
        f.append({QStringLiteral("j0cl") + side, s.j0Check[at]});
        f.append({QStringLiteral("j1cl") + side, s.j1Check[at]});
        f.append({QStringLiteral("j0mon") + side, s.j0Monitor[at]});
        f.append({QStringLiteral("j1mon") + side, s.j1Monitor[at]});
        f.append({QStringLiteral("v3rdmon") + side, s.v3rdMon[at]});
        f.append({QStringLiteral("v3ermon") + side, s.v3erMon[at]});
        f.append({QStringLiteral("v3trmon") + side, s.v3trMon[at]});
        f.append({QStringLiteral("v3b8mon") + side, s.v3b8Mon[at]});
    }
    const std::array<int, SyncSources::MaxEntries> sources = s.sources.toFields();
    for (int k = 0; k < SyncSources::MaxEntries; ++k)
        f.append({QStringLiteral("s%1").arg(k + 1), sources[static_cast<size_t>(k)]});
    f.append({QStringLiteral("syncmon"), s.syncMon});
    f.append({QStringLiteral("nsubnet"), s.subnetValue()});
    f.append({QStringLiteral("ethm"), s.ethm});
    f.append({QStringLiteral("ethd"), s.ethd});
    const char* const dcc[4] = {"dccrw", "dccre", "dccmw", "dccme"};
    for (int i = 0; i < 4; ++i)
        f.append({QString::fromLatin1(dcc[i]), s.dcc[static_cast<size_t>(i)]});
    f.append({QStringLiteral("slplate"), s.slPlate});
    f.append({QStringLiteral("koeffper"), s.koeffPer});
    f.append({QStringLiteral("koeffpr"), s.koeffPr});
    f.append({QStringLiteral("signal"), s.signalClosed});
    // The plate columns get PlateKinds::storedInDevices(kind) rather than the kind value itself.
    for (int i = 0; i < 3; ++i)
        f.append({QStringLiteral("plate%1").arg(i + 1),
                  PlateKinds::storedInDevices(p.plateSlots[static_cast<size_t>(i)].kind())});
    update(m_db, QStringLiteral("devices"), f, QStringLiteral("id=?"), {p.id});
}

void DevicePropertiesStore::insertStreamRow(const QString& table, int device, int slot,
                                            const StreamSettings& stream) const
{
    // A new stream row is unlinked (platefrom, w and p all 0), has plateto plate::E1, one thread
    // and brmatrix "OFF".
    Fields f = {{QStringLiteral("koddevice"), device},
                {QStringLiteral("plateto"), plate::E1},
                {QStringLiteral("platefrom"), 0},
                {QStringLiteral("nport"), stream.port},
                {QStringLiteral("npotok"), stream.stream},
                {QStringLiteral("nthread"), 1},
                {QStringLiteral("plate"), slot},
                {QStringLiteral("linksetup"), true},
                {QStringLiteral("adjust"), false},
                {QStringLiteral("w"), 0},
                {QStringLiteral("p"), 0},
                {QStringLiteral("prmd"), none},
                {QStringLiteral("zavorottracts"), false},
                {QStringLiteral("ssel"), true},
                {QStringLiteral("brmatrix"), QStringLiteral("OFF")}};
    f += tractFields(stream.control, stream.j2id, stream.j2st, stream.j2cl, stream.vcst, stream.erld);
    f += serialFields(PortSettings());
    insert(m_db, table, f);
}

void DevicePropertiesStore::insertPortRow(const QString& table, int device, int slot, int kind,
                                          const PortSettings& port) const
{
    const PlateKind& k = PlateKinds::of(kind);
    // The stream number column repeats the port number. The thread count comes from the kind when
    // it is non-zero, otherwise from the port. linksetup is true only for kinds that do not carry
    // streams.
    Fields f = {{QStringLiteral("koddevice"), device},
                {QStringLiteral("plateto"), k.kod},
                {QStringLiteral("platefrom"), 0},
                {QStringLiteral("nport"), port.port},
                {QStringLiteral("npotok"), port.port},
                {QStringLiteral("nthread"), k.nThread != 0 ? k.nThread : port.nThread},
                {QStringLiteral("plate"), slot},
                {QStringLiteral("linksetup"), !PlateKinds::carriesStreams(kind)},
                {QStringLiteral("adjust"), true},
                {QStringLiteral("w"), 0},
                {QStringLiteral("p"), 0},
                {QStringLiteral("prmd"), none},
                {QStringLiteral("ssel"), true},
                {QStringLiteral("erld_eth"), port.erldEth},
                {QStringLiteral("zavorottracts"), port.zavorot},
                {QStringLiteral("brmatrix"), PlateSlot::brmatrix(kind, port)}};
    f += tractFields(port.control, port.j2id, port.j2st, port.j2cl, port.vcst, port.erld);
    f += serialFields(port);
    insert(m_db, table, f);
}

void DevicePropertiesStore::rebuildSlot(const DeviceProperties& p, const PlateSlot& slot) const
{
    const QString table = TableSet::saved(p.ring).linkSetup();
    // All rows of the slot are deleted before the new ones are inserted.
    execOrThrow(m_db, QStringLiteral("delete from %1 where koddevice=? and plate=?").arg(table),
                {p.id, slot.slot()});
    // Rows that pointed at the deleted rows lose their link and channels.
    LinkRules(m_db, TableSet::saved(p.ring)).removeDanglingLinks();
    const int kind = slot.kind();
    // Stream rows are inserted before port rows, and only for kinds that carry streams.
    if (PlateKinds::carriesStreams(kind))
        for (const StreamSettings& stream : slot.streams())
            insertStreamRow(table, p.id, slot.slot(), stream);
    for (const PortSettings& port : slot.ports())
        insertPortRow(table, p.id, slot.slot(), kind, port);
}

void DevicePropertiesStore::updateSlot(const DeviceProperties& p, const PlateSlot& slot) const
{
    const TableSet tables = TableSet::saved(p.ring);
    const QString table = tables.linkSetup();
    const int kind = slot.kind();
    const int device = p.id;
    const int number = slot.slot();
    // A slot without a plate loses all its rows. Links that pointed at them are removed by the
    // cleanup in save().
    if (PlateKinds::isNone(kind)) {
        execOrThrow(m_db, QStringLiteral("delete from %1 where koddevice=? and plate=?").arg(table),
                    {device, number});
        return;
    }
    // The stream-to-port map is taken before any update so that streams that moved can be found
    // afterwards.
    const QHash<int, int> before = streamPorts(m_db, table, device, number);
    if (PlateKinds::carriesStreams(kind)) {
        for (const StreamSettings& stream : slot.streams()) {
            Fields f =
                tractFields(stream.control, stream.j2id, stream.j2st, stream.j2cl, stream.vcst, stream.erld);
            // The position of nport in the list does not matter, because update() binds the values
            // in the list's own order.
            f.prepend({QStringLiteral("nport"), stream.port});
            // An unassigned stream also loses its link fields.
            if (stream.port == 0)
                f += Fields{
                    {QStringLiteral("platefrom"), 0}, {QStringLiteral("w"), 0}, {QStringLiteral("p"), 0}};
            int affected = 0;
            update(m_db, table, f,
                   QStringLiteral("koddevice=? and plate=? and adjust=false and linksetup=true and npotok=?"),
                   {device, number, stream.stream}, &affected);
            // A stream with no existing row gets a new one.
            if (affected == 0)
                insertStreamRow(table, device, number, stream);
        }
        for (const PortSettings& port : slot.ports()) {
            // For plates that carry streams, the port rows get only control, erld_eth, thread
            // count, brmatrix and serial settings; the markers are on the stream rows.
            Fields f = {{QStringLiteral("control"), port.control},
                        {QStringLiteral("erld_eth"), port.erldEth},
                        {QStringLiteral("nthread"), port.nThread},
                        {QStringLiteral("brmatrix"), PlateSlot::brmatrix(kind, port)}};
            f += serialFields(port);
            int affected = 0;
            update(m_db, table, f, QStringLiteral("koddevice=? and plate=? and adjust=true and nport=?"),
                   {device, number, port.port}, &affected);
            if (affected == 0)
                insertPortRow(table, device, number, kind, port);
        }
    } else {
        for (const PortSettings& port : slot.ports()) {
            // On other plates the port row carries the markers and the zavorot flag.
            Fields f = tractFields(port.control, port.j2id, port.j2st, port.j2cl, port.vcst, port.erld);
            f.append({QStringLiteral("zavorottracts"), port.zavorot});
            int affected = 0;
            update(m_db, table, f, QStringLiteral("koddevice=? and plate=? and adjust=true and nport=?"),
                   {device, number, port.port}, &affected);
            if (affected == 0)
                insertPortRow(table, device, number, kind, port);
        }
    }
    // Unassigned streams are not linked; their partners lose the link too.
    execOrThrow(m_db, QStringLiteral("update %1 set platefrom=0 where nport=0 and adjust=false").arg(table));
    LinkRules(m_db, tables).removeDanglingLinks();
    // The port-pair check below applies only to plates that carry streams.
    if (!PlateKinds::carriesStreams(kind))
        return;

    // A port from which a stream moved away is changed.
    const QHash<int, int> after = streamPorts(m_db, table, device, number);
    // Example: before {stream 3 → port 1} and after {3 → 2} mark port 1 as changed. A stream
    // dropped from the table also marks its old port, because value() returns 0 for a missing key.
    // A stream that was on port 0 marks nothing.
    QSet<int> changed;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (it.value() != 0 && after.value(it.key()) != it.value())
            changed.insert(it.value());

    // Linked port pairs of this slot stay linked only when the port is unchanged and both ends still match.
    struct Pair
    {
        int kod, port, partner, partnerDevice, partnerSlot, partnerPort;
        bool match;
    };
    // The pairs are read in full before any update, so the select is finished before the rows it
    // reads change.
    QList<Pair> pairs;
    {
        // Reads this slot's linked port rows (adjust true, linksetup false), their partners
        // through platefrom, and whether both ends have the same brmatrix.
        QSqlQuery q = execOrThrow(m_db,
                                  QStringLiteral("select l.kod,l.nport,a.kod,a.koddevice,a.plate,a.nport,"
                                                 "l.brmatrix=a.brmatrix from %1 l inner join %1 a on "
                                                 "l.platefrom=a.kod where l.koddevice=? and l.plate=? and "
                                                 "l.adjust=true and l.linksetup=false")
                                      .arg(table),
                                  {device, number});
        while (q.next())
            pairs.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt(),
                          q.value(4).toInt(), q.value(5).toInt(), q.value(6).toBool()});
    }
    for (const Pair& pair : std::as_const(pairs)) {
        // A pair is unlinked when its port changed or its brmatrix values differ.
        if (!changed.contains(pair.port) && pair.match)
            continue;
        // Both ends of the pair are unlinked.
        execOrThrow(m_db, QStringLiteral("update %1 set platefrom=0,w=0,p=0 where kod in (?,?)").arg(table),
                    {pair.kod, pair.partner});
        const QString streams =
            QStringLiteral("update %1 set platefrom=0,w=0,p=0 where adjust=false and nport=? "
                           "and plate=? and koddevice=?")
                .arg(table);
        // The stream rows assigned to this port lose their links, and then those assigned to the
        // partner's port on the partner device.
        execOrThrow(m_db, streams, {pair.port, number, device});
        execOrThrow(m_db, streams, {pair.partnerPort, pair.partnerSlot, pair.partnerDevice});
    }
}

} // namespace rc::config
