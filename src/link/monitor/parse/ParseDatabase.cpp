/*
 * Implements SqlParseDatabase and the expected-text helpers. Each lookup builds one bound
 * statement, runs it through firstRow and turns the row into a presence flag, an
 * expected-identifier text or a J2Setup. Only when a StatementCache is given, the result is kept
 * in a ValueCache stamped with the cache's generation, so a later generation misses and reads
 * again. Kept results include nullopt. firstRow goes through the cache's prepared statements when
 * there is one, otherwise through a one-off forward-only QSqlQuery. On either path a failure
 * leaves its text in m_lastError and reads as "no row".
 */
#include "link/monitor/parse/ParseDatabase.h"

#include "db/Schema.h"
#include "db/SqlUtil.h"
#include "link/monitor/parse/EventTexts.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace rc::link::parse {

namespace {

// The value text is trimmed, and the type column becomes the Identifier's flag through toBool, so
// a NULL type reads as false.
Identifier identifierOf(const QVariant& value, const QVariant& isText)
{
    return Identifier{value.toString().trimmed(), isText.toBool()};
}

QString pathText(bool west, int stream)
{
    // For example, west with stream s gives "W." + streamAddress(s) + "=".
    return (west ? QStringLiteral("W.") : QStringLiteral("E.")) + streamAddress(stream) + u'=';
}

} // namespace

QString expectedJ2Text(const J2Setup& setup, bool withProtectPath)
{
    const QString far = setup.farEnd.comparisonText();
    QString out = text::Waiting + setup.expected.comparisonText() + text::OnWorkPath +
                  pathText(setup.workWest, setup.work) + far;
    if (withProtectPath) {
        // With protect 0 the path is empty, but the protection label and the far end are still
        // written.
        const QString protectPath = setup.protect != 0 ? pathText(!setup.workWest, setup.protect) : QString();
        out += text::OnProtectPath + protectPath + far;
    }
    return out;
}

QString expectedIdentifierText(const Identifier& expected, const Identifier& received)
{
    return text::Waiting + expected.comparisonText() + text::Received + received.comparisonText();
}

SqlParseDatabase::SqlParseDatabase(QSqlDatabase db, rc::db::StatementCache* statements)
    : m_db(std::move(db))
    , m_statements(statements)
{}

std::optional<QVariantList> SqlParseDatabase::firstRow(const QString& sql, const QVariantList& values,
                                                       int columns)
{
    // Copies the first `columns` values; with 0 columns, as in the update, the row is empty.
    auto read = [columns](const QSqlQuery& query) {
        QVariantList row;
        for (int i = 0; i < columns; ++i)
            row << query.value(i);
        return row;
    };
    if (m_statements) {
        try {
            // A statement error arrives as a DbError and is kept like the uncached path's error,
            // so both paths answer nullopt the same way.
            const rc::db::StatementCache::Run query = m_statements->run(sql, values);
            if (!query.next())
                return std::nullopt;
            return read(*query);
        } catch (const rc::db::DbError& e) {
            m_lastError = e.message();
            return std::nullopt;
        }
    }
    // Without a cache the statement is prepared on every call, and values are bound positionally
    // in the order given.
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return std::nullopt;
    }
    // A statement that runs but yields no row, such as the update, also gives nullopt; callers
    // cannot tell this apart from a failure except through lastError().
    if (!query.next())
        return std::nullopt;
    return read(query);
}

std::optional<bool> SqlParseDatabase::deviceFound(int deviceId)
{
    // A kept value is used only when a cache exists. Because the generation is part of the lookup,
    // a changed generation misses.
    if (const std::optional<bool>* kept = m_found.find(deviceId, generation()); kept && m_statements)
        return *kept;
    const std::optional<QVariantList> row =
        firstRow(QStringLiteral("select status_device from devices where id=?"), {deviceId}, 1);
    // A NULL status reads as false. No row or a failed read gives nullopt, and that nullopt is
    // kept too.
    const std::optional<bool> found = row ? std::optional<bool>(row->at(0).toBool()) : std::nullopt;
    if (m_statements)
        m_found.insert(deviceId, found, generation());
    return found;
}

void SqlParseDatabase::setDeviceFound(int deviceId, bool found)
{
    firstRow(QStringLiteral("update devices set status_device=? where id=?"), {found, deviceId}, 0);
    // The whole presence cache is dropped, not just this device.
    m_found.clear(); // read again next time (the write may have failed)
}

std::optional<QString> SqlParseDatabase::expectedIdentifier(int deviceId, int stateKind, int column)
{
    // Own expected identifier of the side, its type, and what the neighbour on that side transmits towards
    // it (the west neighbour's east identifier for the west side, the east neighbour's west identifier for
    // the east side).
    struct Fields
    {
        const char* expected;
        const char* expectedType;
        const char* neighbour;
        const char* received;
        const char* receivedType;
    };
    // Only the six kind/column pairs below name columns; any other pair returns nullopt before any
    // query and is not cached.
    Fields f{};
    if (stateKind == kind::J0J1Identifier && column == 114)
        f = {"j0stw", "typej0stw", "diagramd0", "j0ide", "typej0ide"};
    else if (stateKind == kind::J0J1Identifier && column == 115)
        f = {"j0ste", "typej0ste", "diagramd1", "j0idw", "typej0idw"};
    else if (stateKind == kind::J0J1Identifier && column == 116)
        f = {"j1stw", "typej1stw", "diagramd0", "j1ide", "typej1ide"};
    else if (stateKind == kind::J0J1Identifier && column == 117)
        f = {"j1ste", "typej1ste", "diagramd1", "j1idw", "typej1idw"};
    else if (stateKind == kind::Vc3Identifier && column == 1)
        f = {"vc3stw", "typevc3stw", "diagramd0", "vc3ide", "typevc3ide"};
    else if (stateKind == kind::Vc3Identifier && column == 2)
        f = {"vc3ste", "typevc3ste", "diagramd1", "vc3idw", "typevc3idw"};
    else
        return std::nullopt;

    // For example, device 5, kind 3, column 114 gives (5*16+3)*256+114 = 21362. Keys stay distinct
    // while kind is below 16 and column below 256.
    const qint64 key = (qint64(deviceId) * 16 + stateKind) * 256 + column;
    if (const std::optional<QString>* kept = m_identifiers.find(key, generation()); kept && m_statements)
        return *kept;
    // Only names from the fixed table above are formatted into the SQL, and the device id is
    // bound. d is the half-set and a is the neighbour named by its diagram column. The inner join
    // gives no row when either is missing.
    const std::optional<QVariantList> row = firstRow(
        QStringLiteral("select d.%1, d.%2, a.%4, a.%5 from devices d inner join devices a "
                       "on d.%3=a.id where d.id=?")
            .arg(QLatin1String(f.expected), QLatin1String(f.expectedType), QLatin1String(f.neighbour),
                 QLatin1String(f.received), QLatin1String(f.receivedType)),
        {deviceId}, 4);
    std::optional<QString> text;
    if (row)
        text = expectedIdentifierText(identifierOf(row->at(0), row->at(1)),
                                      identifierOf(row->at(2), row->at(3)));
    if (m_statements)
        m_identifiers.insert(key, text, generation());
    return text;
}

std::optional<J2Setup> SqlParseDatabase::j2Setup(int ring, int deviceId, const Tract& tract)
{
    // The ring names the per-ring table, so a non-positive ring or an invalid tract answers
    // nullopt without a query or a cache entry.
    if (ring <= 0 || !tract.isValid())
        return std::nullopt;
    const QString table = db::Schema::linkSetupTable(ring);
    // For example, ring 2, device 7, board 1, number 5 gives ((2*2^31+7)*4+1)*32+5 = 549755814821.
    // Keys stay distinct while board is below 4, number below 32 and device below 2^31.
    const qint64 key = ((qint64(ring) * (qint64(1) << 31) + deviceId) * 4 + tract.board) * 32 + tract.number;
    if (const std::optional<J2Setup>* kept = m_j2.find(key, generation()); kept && m_statements)
        return *kept;
    // The bound values follow the order of nport, plate and koddevice. Row a is the far end
    // reached through platefrom = kod.
    const std::optional<QVariantList> row =
        firstRow(QStringLiteral("select l.j2st, a.j2id, a.typej2id, l.w, l.p, l.we, l.typej2st from %1 l "
                                "inner join %1 a on l.platefrom=a.kod "
                                "where l.nport=? and l.plate=? and l.koddevice=?")
                     .arg(table),
                 {tract.number, tract.board, deviceId}, 7);
    std::optional<J2Setup> setup;
    if (row) {
        setup = J2Setup{};
        // Column 6 (typej2st) is the type of column 0, so the two are paired out of select order.
        setup->expected = identifierOf(row->at(0), row->at(6));
        setup->farEnd = identifierOf(row->at(1), row->at(2));
        setup->work = row->at(3).toInt();
        setup->protect = row->at(4).toInt();
        setup->workWest = row->at(5).toBool();
    }
    if (m_statements)
        m_j2.insert(key, setup, generation());
    return setup;
}

} // namespace rc::link::parse
