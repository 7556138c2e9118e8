/*
 * Converts the window changes of state polling and SNCP control to and from lists of plain variant
 * maps, so they can travel inside window records and be rebuilt on the window's side. Each record
 * becomes one map keyed by the names below, and each reading function is the exact inverse of its
 * writing function. Enum kinds travel as their int values.
 */
#include "link/monitor/parse/WindowRecords.h"

#include <QVariantMap>

namespace rc::link::parse {

namespace {

// Both directions use these keys. Renaming one breaks the reading of lists that were written with
// the old name. TractKey carries SncpRecord::tract.
const QString Kind = QStringLiteral("kind");
const QString Field = QStringLiteral("field");
const QString Row = QStringLiteral("row");
const QString Column = QStringLiteral("column");
const QString Value = QStringLiteral("value");
const QString Highlight = QStringLiteral("highlight");
const QString TractKey = QStringLiteral("tract");
const QString Index = QStringLiteral("index");

} // namespace

QVariantList toVariantList(const QList<StateValue>& values)
{
    QVariantList list;
    list.reserve(values.size());
    for (const StateValue& v : values) {
        // The kind goes in as an int and is cast back to StateValue::Kind in stateValuesFrom, so
        // the enum's order is part of the format.
        list.append(QVariantMap{{Kind, int(v.kind)},
                                {Field, v.field},
                                {Row, v.row},
                                {Column, v.column},
                                {Value, v.value},
                                {Highlight, v.highlight}});
    }
    return list;
}

QList<StateValue> stateValuesFrom(const QVariantList& list)
{
    QList<StateValue> values;
    values.reserve(list.size());
    for (const QVariant& item : list) {
        // An item that is not a map gives an empty map, and every missing key reads as 0, empty
        // text or false. Such an item becomes a ClearHighlights change with empty fields.
        const QVariantMap m = item.toMap();
        values.append({StateValue::Kind(m.value(Kind).toInt()), m.value(Field).toString(),
                       m.value(Row).toString(), m.value(Column).toInt(), m.value(Value).toString(),
                       m.value(Highlight).toBool()});
    }
    return values;
}

QVariantList toVariantList(const QList<SncpRecord>& records)
{
    QVariantList list;
    list.reserve(records.size());
    for (const SncpRecord& r : records)
        list.append(QVariantMap{{Kind, int(r.kind)}, {TractKey, r.tract}, {Index, r.index}});
    return list;
}

QList<SncpRecord> sncpRecordsFrom(const QVariantList& list)
{
    QList<SncpRecord> records;
    records.reserve(list.size());
    for (const QVariant& item : list) {
        // The same defaults apply here: a missing kind reads as 0, which is Unreachable, and a
        // missing index reads as 0.
        const QVariantMap m = item.toMap();
        records.append(
            {SncpRecord::Kind(m.value(Kind).toInt()), m.value(TractKey).toString(), m.value(Index).toInt()});
    }
    return records;
}

} // namespace rc::link::parse
