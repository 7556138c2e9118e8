#include "link/monitor/parse/ParseDatabase.h"

#include "db/Schema.h"
#include "link/monitor/parse/EventTexts.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace rc::link::parse {

namespace {

Identifier identifierOf(const QVariant& value, const QVariant& isText)
{
    return Identifier{value.toString().trimmed(), isText.toBool()};
}

QString pathText(bool west, int stream)
{
    return (west ? QStringLiteral("W.") : QStringLiteral("E.")) + streamAddress(stream) + u'=';
}

} // namespace

QString expectedJ2Text(const J2Setup& setup, bool withProtectPath)
{
    const QString far = setup.farEnd.comparisonText();
    QString out = text::Waiting + setup.expected.comparisonText() + text::OnWorkPath +
                  pathText(setup.workWest, setup.work) + far;
    if (withProtectPath) {
        const QString protectPath = setup.protect != 0 ? pathText(!setup.workWest, setup.protect) : QString();
        out += text::OnProtectPath + protectPath + far;
    }
    return out;
}

QString expectedIdentifierText(const Identifier& expected, const Identifier& received)
{
    return text::Waiting + expected.comparisonText() + text::Received + received.comparisonText();
}

SqlParseDatabase::SqlParseDatabase(QSqlDatabase db)
    : m_db(std::move(db))
{}

std::optional<QSqlQuery> SqlParseDatabase::run(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(m_db);
    query.prepare(sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return std::nullopt;
    }
    return query;
}

std::optional<bool> SqlParseDatabase::deviceFound(int deviceId)
{
    std::optional<QSqlQuery> query =
        run(QStringLiteral("select status_device from devices where id=?"), {deviceId});
    if (!query || !query->next())
        return std::nullopt;
    return query->value(0).toBool();
}

void SqlParseDatabase::setDeviceFound(int deviceId, bool found)
{
    run(QStringLiteral("update devices set status_device=? where id=?"), {found, deviceId});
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

    std::optional<QSqlQuery> query =
        run(QStringLiteral("select d.%1, d.%2, a.%4, a.%5 from devices d inner join devices a "
                           "on d.%3=a.id where d.id=?")
                .arg(QLatin1String(f.expected), QLatin1String(f.expectedType), QLatin1String(f.neighbour),
                     QLatin1String(f.received), QLatin1String(f.receivedType)),
            {deviceId});
    if (!query || !query->next())
        return std::nullopt;
    return expectedIdentifierText(identifierOf(query->value(0), query->value(1)),
                                  identifierOf(query->value(2), query->value(3)));
}

std::optional<J2Setup> SqlParseDatabase::j2Setup(int ring, int deviceId, const Tract& tract)
{
    if (ring <= 0 || !tract.isValid())
        return std::nullopt;
    const QString table = db::Schema::linkSetupTable(ring);
    std::optional<QSqlQuery> query =
        run(QStringLiteral("select l.j2st, a.j2id, a.typej2id, l.w, l.p, l.we, l.typej2st from %1 l "
                           "inner join %1 a on l.platefrom=a.kod "
                           "where l.nport=? and l.plate=? and l.koddevice=?")
                .arg(table),
            {tract.number, tract.board, deviceId});
    if (!query || !query->next())
        return std::nullopt;
    J2Setup setup;
    setup.expected = identifierOf(query->value(0), query->value(6));
    setup.farEnd = identifierOf(query->value(1), query->value(2));
    setup.work = query->value(3).toInt();
    setup.protect = query->value(4).toInt();
    setup.workWest = query->value(5).toBool();
    return setup;
}

} // namespace rc::link::parse
