/*
 * Builds rings from JSON scenario descriptions and turns their state back into JSON. ringFromJson
 * checks the name and applies the ring-wide settings through applyRing. It then creates each
 * half-set from its serial and lays its description over it with applyHalfSet. The first unknown
 * key or bad value stops the build, puts a message in *error and gives no ring. applyRing and
 * applyHalfSet change only what the JSON names. Values become the text the half-set keeps before
 * they are stored.
 */
#include "ringsim/Scenario.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace rc::ringsim {

namespace {

bool fail(QString* error, const QString& text)
{
    // Returns false in every case, so callers can write "return fail(...)". The message is stored
    // only when a destination was given.
    if (error)
        *error = text;
    return false;
}

bool checkKeys(const QJsonObject& json, const QSet<QString>& allowed, const QString& where, QString* error)
{
    // Stops at the first key outside the allowed set and names it together with `where`. An empty
    // or missing object passes.
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (!allowed.contains(it.key()))
            return fail(error, QStringLiteral("%1: unknown key \"%2\"").arg(where, it.key()));
    }
    return true;
}

// A setting or status value as the half-set keeps it. A null value means "back to the default".
bool valueText(const QString& key, const QJsonValue& value, std::optional<QString>* out, QString* error)
{
    // Null gives no text, and the callers then remove the key, so it falls back to its default.
    if (value.isNull()) {
        *out = std::nullopt;
        return true;
    }
    // A text starting with a quote goes to normalizeIdentifier and any other text to
    // identifierText. A number must be whole and not negative: 7.0 becomes "7", while 7.5 and -1
    // are rejected.
    if (isIdentifierKey(key)) {
        if (value.isString()) {
            const QString text = value.toString();
            *out = text.startsWith(u'"') ? normalizeIdentifier(text) : rc::link::identifierText(text);
            return true;
        }
        if (value.isDouble() && std::floor(value.toDouble()) == value.toDouble() && value.toDouble() >= 0) {
            *out = QString::number(qint64(value.toDouble()));
            return true;
        }
        return fail(error, QStringLiteral("\"%1\": an identifier is a text or a whole number").arg(key));
    }
    // Other keys: booleans become ON/OFF and whole numbers lose their fraction (3.0 gives "3").
    // Other numbers keep QString::number's form (2.5 gives "2.5"). Lists of texts are joined by
    // single spaces (["a","b"] gives "a b"). Objects are rejected.
    if (value.isString()) {
        *out = value.toString();
    } else if (value.isBool()) {
        *out = value.toBool() ? QStringLiteral("ON") : QStringLiteral("OFF");
    } else if (value.isDouble()) {
        const double number = value.toDouble();
        *out = std::floor(number) == number ? QString::number(qint64(number)) : QString::number(number);
    } else if (value.isArray()) {
        QStringList items;
        for (const QJsonValue& item : value.toArray()) {
            if (!item.isString())
                return fail(error, QStringLiteral("\"%1\": a list holds texts").arg(key));
            items.append(item.toString());
        }
        *out = items.join(u' ');
    } else {
        return fail(error, QStringLiteral("\"%1\": unsupported value").arg(key));
    }
    return true;
}

bool readLinks(const QJsonValue& value, QStringList* links, QString* error)
{
    if (!value.isArray())
        return fail(error, QStringLiteral("links: a list of cross-connections"));
    // Each entry is stored in Link::text form, so different spellings of one record come out
    // alike. An item that is not a string reads as empty text, which has no '=' and fails. If an
    // item fails, the list keeps the entries read before it.
    links->clear();
    for (const QJsonValue& item : value.toArray()) {
        const std::optional<Link> link = Link::parse(item.toString());
        if (!link)
            return fail(error,
                        QStringLiteral("links: \"%1\" is not a cross-connection").arg(item.toString()));
        links->append(link->text());
    }
    return true;
}

bool applyCounter(ErrorCounter& counter, const QString& key, const QJsonValue& value, qint64 now,
                  QString* error)
{
    if (!value.isObject())
        return fail(error, QStringLiteral("counters.%1: an object").arg(key));
    const QJsonObject json = value.toObject();
    if (!checkKeys(json, {"count", "time", "rate", "lost", "noTime", "clear"},
                   QStringLiteral("counters.") + key, error))
        return false;
    // The counter is advanced to now before any field changes. clear runs before count and time,
    // so {clear: true, count: 5} ends with count 5. A negative rate becomes 0.
    counter.advance(now);
    if (json.value(QLatin1String("clear")).toBool())
        counter.clear(now);
    if (json.contains(QLatin1String("rate")))
        counter.rate = qMax(0.0, json.value(QLatin1String("rate")).toDouble());
    if (json.contains(QLatin1String("lost")))
        counter.lost = json.value(QLatin1String("lost")).toBool();
    if (json.contains(QLatin1String("noTime")))
        counter.noTime = json.value(QLatin1String("noTime")).toBool();
    if (json.contains(QLatin1String("count")))
        counter.setCount(qint64(json.value(QLatin1String("count")).toDouble()), now);
    if (json.contains(QLatin1String("time")))
        counter.setTime(qint64(json.value(QLatin1String("time")).toDouble()), now);
    return true;
}

QJsonObject mapObject(const QMap<QString, QString>& map)
{
    QJsonObject json;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        json.insert(it.key(), it.value());
    return json;
}

} // namespace

bool applyHalfSet(HalfSet& hs, const QJsonObject& json, qint64 now, QString* error)
{
    // Every error message starts with this label, so it points to the half-set by its serial.
    const QString where = QStringLiteral("half-set %1").arg(hs.serial);
    if (!checkKeys(json,
                   {"serial", "name", "boards", "reachable", "recoverable", "notifySpaces", "config",
                    "pending", "links", "pendingLinks", "status", "counters", "firmware"},
                   where, error))
        return false;
    if (json.contains(QLatin1String("name")))
        hs.name = json.value(QLatin1String("name")).toString();
    // The list fills all three slots, and missing entries become "none". ["x"] sets slot 0 and
    // clears slots 1 and 2. If a name is unknown, the slots before it have already been written.
    if (json.contains(QLatin1String("boards"))) {
        const QJsonArray boards = json.value(QLatin1String("boards")).toArray();
        if (boards.size() > 3)
            return fail(error, where + QStringLiteral(": boards: at most three boards"));
        for (qsizetype i = 0; i < 3; ++i) {
            const QString name = i < boards.size() ? boards[i].toString() : QStringLiteral("none");
            const std::optional<SlotKind> kind = parseSlotKind(name);
            if (!kind)
                return fail(error, where + QStringLiteral(": boards: unknown board \"%1\"").arg(name));
            hs.boards[std::size_t(i)] = *kind;
        }
    }
    if (json.contains(QLatin1String("reachable")))
        hs.reachable = json.value(QLatin1String("reachable")).toBool();
    if (json.contains(QLatin1String("recoverable")))
        hs.recoverable = json.value(QLatin1String("recoverable")).toBool();
    // Clamped to 0..8, so 12 becomes 8 and -1 becomes 0.
    if (json.contains(QLatin1String("notifySpaces")))
        hs.notifySpaces = qBound(0, json.value(QLatin1String("notifySpaces")).toInt(), 8);
    // A "config" value goes into the saved, working and pending layers, and a "pending" value only
    // into pending. "config" is read first, so a key given in both layers ends with the pending
    // value in pending and the config value in the other two.
    for (const char* layer : {"config", "pending"}) {
        const QJsonObject values = json.value(QLatin1String(layer)).toObject();
        for (auto it = values.begin(); it != values.end(); ++it) {
            std::optional<QString> text;
            if (!valueText(it.key(), it.value(), &text, error))
                return false;
            const bool everywhere = qstrcmp(layer, "config") == 0;
            for (Configuration* config : {&hs.saved, &hs.working, &hs.pending}) {
                if (!everywhere && config != &hs.pending)
                    continue;
                if (text)
                    config->values.insert(it.key(), *text);
                else
                    config->values.remove(it.key());
            }
        }
    }
    // "links" sets all three layers. "pendingLinks" is read afterwards and replaces only the
    // pending list, so giving both leaves pending different from working.
    if (json.contains(QLatin1String("links"))) {
        QStringList links;
        if (!readLinks(json.value(QLatin1String("links")), &links, error))
            return false;
        hs.saved.links = hs.working.links = hs.pending.links = links;
    }
    if (json.contains(QLatin1String("pendingLinks"))) {
        // Reads straight into pending.links, so a bad entry leaves that list cut short at the
        // entry before it.
        if (!readLinks(json.value(QLatin1String("pendingLinks")), &hs.pending.links, error))
            return false;
    }
    // Status values go through the same conversion as settings, and null removes the key.
    const QJsonObject status = json.value(QLatin1String("status")).toObject();
    for (auto it = status.begin(); it != status.end(); ++it) {
        std::optional<QString> text;
        if (!valueText(it.key(), it.value(), &text, error))
            return false;
        if (text)
            hs.status.insert(it.key(), *text);
        else
            hs.status.remove(it.key());
    }
    const QJsonObject counters = json.value(QLatin1String("counters")).toObject();
    for (auto it = counters.begin(); it != counters.end(); ++it) {
        if (!applyCounter(hs.counter(it.key()), it.key(), it.value(), now, error))
            return false;
    }
    // A "firmware" key replaces the whole list, so an empty array leaves no files. A missing
    // version becomes 1, and a missing date a fixed default text.
    if (json.contains(QLatin1String("firmware"))) {
        hs.firmware.clear();
        for (const QJsonValue& item : json.value(QLatin1String("firmware")).toArray()) {
            const QJsonObject file = item.toObject();
            if (!checkKeys(file, {"name", "version", "date", "deleted"}, where + QStringLiteral(": firmware"),
                           error))
                return false;
            hs.firmware.append({file.value(QLatin1String("name")).toString(),
                                file.value(QLatin1String("version")).toInt(1),
                                file.value(QLatin1String("date")).toString(QStringLiteral("01.01.2010")),
                                file.value(QLatin1String("deleted")).toBool()});
        }
    }
    return true;
}

bool applyRing(Ring& ring, const QJsonObject& json, QString* error)
{
    // The ring's "name" key is allowed here but read only by ringFromJson, and "halfSets" is read
    // there too.
    const QString where = QStringLiteral("ring \"%1\"").arg(ring.name);
    if (!checkKeys(json, {"name", "address", "port", "timing", "faults", "halfSets"}, where, error))
        return false;
    if (json.contains(QLatin1String("address"))) {
        QHostAddress address;
        if (!address.setAddress(json.value(QLatin1String("address")).toString()))
            return fail(error, where + QStringLiteral(": address: not an IP address"));
        ring.address = address;
    }
    // A port that is not a number reads as -1 and is rejected together with values over 65535.
    if (json.contains(QLatin1String("port"))) {
        const int port = json.value(QLatin1String("port")).toInt(-1);
        if (port < 0 || port > 65535)
            return fail(error, where + QStringLiteral(": port: 0..65535"));
        ring.port = quint16(port);
    }
    const QJsonObject timing = json.value(QLatin1String("timing")).toObject();
    if (!checkKeys(timing, {"connMs", "replyMs", "notifyMs", "restartMs"}, where + QStringLiteral(": timing"),
                   error))
        return false;
    // Each timing value defaults to the current one and is clamped at 0, so replyMs -5 becomes 0.
    ring.timing.connMs = qMax(0, timing.value(QLatin1String("connMs")).toInt(ring.timing.connMs));
    ring.timing.replyMs = qMax(0, timing.value(QLatin1String("replyMs")).toInt(ring.timing.replyMs));
    ring.timing.notifyMs = qMax(0, timing.value(QLatin1String("notifyMs")).toInt(ring.timing.notifyMs));
    ring.timing.restartMs = qMax(0, timing.value(QLatin1String("restartMs")).toInt(ring.timing.restartMs));
    const QJsonObject faults = json.value(QLatin1String("faults")).toObject();
    if (!checkKeys(faults, {"silent", "mute", "refuse", "offline", "dropAfter", "longLine"},
                   where + QStringLiteral(": faults"), error))
        return false;
    ring.faults.silent = faults.value(QLatin1String("silent")).toBool(ring.faults.silent);
    ring.faults.mute = faults.value(QLatin1String("mute")).toBool(ring.faults.mute);
    ring.faults.refuse = faults.value(QLatin1String("refuse")).toBool(ring.faults.refuse);
    ring.faults.offline = faults.value(QLatin1String("offline")).toBool(ring.faults.offline);
    // dropAfter is clamped at -1, so -3 becomes -1 (never). longLine is clamped at 0.
    ring.faults.dropAfter = qMax(-1, faults.value(QLatin1String("dropAfter")).toInt(ring.faults.dropAfter));
    ring.faults.longLine = qMax(0, faults.value(QLatin1String("longLine")).toInt(ring.faults.longLine));
    return true;
}

std::unique_ptr<Ring> ringFromJson(const QJsonObject& json, qint64 now, QString* error)
{
    auto ring = std::make_unique<Ring>();
    ring->name = json.value(QLatin1String("name")).toString();
    if (ring->name.isEmpty()) {
        fail(error, QStringLiteral("a ring needs a name"));
        return nullptr;
    }
    // applyRing runs before any half-set exists. Its error label uses the name read just above.
    if (!applyRing(*ring, json, error))
        return nullptr;
    static const QRegularExpression serialForm(QStringLiteral("^\\d{6}$"));
    const QJsonArray halfSets = json.value(QLatin1String("halfSets")).toArray();
    if (halfSets.isEmpty()) {
        fail(error, QStringLiteral("ring \"%1\": no half-sets").arg(ring->name));
        return nullptr;
    }
    // Serials must be exactly six digits. A repeated serial is found by searching the half-sets
    // already added, so the second copy is rejected. When any half-set fails, the partly built
    // ring is freed.
    for (const QJsonValue& item : halfSets) {
        const QJsonObject description = item.toObject();
        const QString serial = description.value(QLatin1String("serial")).toString();
        if (!serialForm.match(serial).hasMatch()) {
            fail(error,
                 QStringLiteral("ring \"%1\": serial \"%2\" is not six digits").arg(ring->name, serial));
            return nullptr;
        }
        if (ring->find(serial)) {
            fail(error, QStringLiteral("ring \"%1\": serial %2 twice").arg(ring->name, serial));
            return nullptr;
        }
        auto halfSet = std::make_unique<HalfSet>(serial);
        if (!applyHalfSet(*halfSet, description, now, error))
            return nullptr;
        // Default firmware is filled in only when the key is absent, so an explicit empty array
        // keeps the list empty.
        if (!description.contains(QLatin1String("firmware")))
            halfSet->fillDefaultFirmware();
        ring->halfSets.push_back(std::move(halfSet));
    }
    return ring;
}

// Counters are read at `now`. Some keys written here (working, saved, restarting, pendingChanges,
// workingLinks, savedLinks) are not among those applyHalfSet accepts, so this output is not a
// valid input as it stands.
QJsonObject halfSetState(HalfSet& hs, qint64 now)
{
    QJsonArray boards;
    for (SlotKind kind : hs.boards)
        boards.append(slotKindName(kind));
    QJsonObject counters;
    for (auto it = hs.counters.begin(); it != hs.counters.end(); ++it) {
        ErrorCounter& counter = it.value();
        counters.insert(it.key(), QJsonObject{{QStringLiteral("count"), double(counter.count(now))},
                                              {QStringLiteral("time"), double(counter.time(now))},
                                              {QStringLiteral("rate"), counter.rate},
                                              {QStringLiteral("lost"), counter.lost},
                                              {QStringLiteral("noTime"), counter.noTime}});
    }
    QJsonArray firmware;
    for (const Firmware& file : hs.firmware) {
        firmware.append(QJsonObject{{QStringLiteral("name"), file.name},
                                    {QStringLiteral("version"), file.version},
                                    {QStringLiteral("date"), file.date},
                                    {QStringLiteral("deleted"), file.deleted}});
    }
    return {{QStringLiteral("serial"), hs.serial},
            {QStringLiteral("name"), hs.name},
            {QStringLiteral("boards"), boards},
            {QStringLiteral("reachable"), hs.reachable},
            {QStringLiteral("recoverable"), hs.recoverable},
            {QStringLiteral("restarting"), hs.restarting},
            {QStringLiteral("notifySpaces"), hs.notifySpaces},
            {QStringLiteral("pendingChanges"), hs.hasPendingChanges()},
            {QStringLiteral("pending"), mapObject(hs.pending.values)},
            {QStringLiteral("working"), mapObject(hs.working.values)},
            {QStringLiteral("saved"), mapObject(hs.saved.values)},
            {QStringLiteral("pendingLinks"), QJsonArray::fromStringList(hs.pending.links)},
            {QStringLiteral("workingLinks"), QJsonArray::fromStringList(hs.working.links)},
            {QStringLiteral("savedLinks"), QJsonArray::fromStringList(hs.saved.links)},
            {QStringLiteral("status"), mapObject(hs.status)},
            {QStringLiteral("counters"), counters},
            {QStringLiteral("firmware"), firmware}};
}

QJsonObject ringState(Ring& ring, qint64 now)
{
    QJsonArray halfSets;
    for (const auto& hs : ring.halfSets)
        halfSets.append(halfSetState(*hs, now));
    // The address is written as text, and all timing and fault fields are written whether or not
    // the scenario set them. Half-sets come out in ring order, the gateway first.
    return {{QStringLiteral("name"), ring.name},
            {QStringLiteral("address"), ring.address.toString()},
            {QStringLiteral("port"), ring.port},
            {QStringLiteral("timing"), QJsonObject{{QStringLiteral("connMs"), ring.timing.connMs},
                                                   {QStringLiteral("replyMs"), ring.timing.replyMs},
                                                   {QStringLiteral("notifyMs"), ring.timing.notifyMs},
                                                   {QStringLiteral("restartMs"), ring.timing.restartMs}}},
            {QStringLiteral("faults"), QJsonObject{{QStringLiteral("silent"), ring.faults.silent},
                                                   {QStringLiteral("mute"), ring.faults.mute},
                                                   {QStringLiteral("refuse"), ring.faults.refuse},
                                                   {QStringLiteral("offline"), ring.faults.offline},
                                                   {QStringLiteral("dropAfter"), ring.faults.dropAfter},
                                                   {QStringLiteral("longLine"), ring.faults.longLine}}},
            {QStringLiteral("halfSets"), halfSets}};
}

} // namespace rc::ringsim
