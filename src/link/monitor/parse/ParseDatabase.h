#pragma once

#include "db/StatementCache.h"
#include "link/Names.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <optional>

// What the reply parsers read from and write to the database: the presence flag of a half-set and the
// identifiers a half-set is expected to report, taken from its own settings and its neighbours'.
namespace rc::link::parse {

// The LinkSetup row of a tract and the far end it is cross-connected to, as needed for its expected J2 text.
struct J2Setup
{
    Identifier expected;  // the tract's j2st (typej2st)
    Identifier farEnd;    // the far end's j2id (its typej2id)
    int work = 0;         // w: working stream
    int protect = 0;      // p: protection stream, 0 = none
    bool workWest = true; // we: the working stream is on the west side
};

// "Ожидается " + expected + ", по рабочему каналу " + working path + far end, and, when the report names
// the protection path, ", по резервному каналу " + protection path + far end. The paths are written as the
// report writes them: "W." or "E." + the stream address + "=".
QString expectedJ2Text(const J2Setup& setup, bool withProtectPath);
// "Ожидается " + X + ", принято " + Y.
QString expectedIdentifierText(const Identifier& expected, const Identifier& received);

class ParseDatabase
{
public:
    virtual ~ParseDatabase() = default;

    // Devices.status_device of a half-set; nullopt when it cannot be read.
    virtual std::optional<bool> deviceFound(int deviceId) = 0;
    virtual void setDeviceFound(int deviceId, bool found) = 0;
    // The expected text of an identifier report: kind 3 with columns 114 (J0 West), 115 (J0 East), 116 (J1
    // West), 117 (J1 East) and kind 8 with columns 1 (VC-3 West) and 2 (VC-3 East). The half-set's expected
    // identifier of the side against what the neighbour on that side transmits towards it. Nullopt when the
    // half-set or its neighbour is not found.
    virtual std::optional<QString> expectedIdentifier(int deviceId, int stateKind, int column) = 0;
    // The tract's row of the ring's LinkSetup table joined with its far end; nullopt when there is none.
    virtual std::optional<J2Setup> j2Setup(int ring, int deviceId, const Tract& tract) = 0;
};

// The same on a database connection (the monitoring engine's own). Every value is bound; the per-ring
// table is named from the integer ring code. Failures of a statement count as "not found".
//
// Given the connection's StatementCache, the statements are prepared once and what is read (presence
// flags, expected identifiers, J2 setups) is kept while the cache's generation stays the same; keep one
// such object for as long as the cache lives.
class SqlParseDatabase : public ParseDatabase
{
public:
    explicit SqlParseDatabase(QSqlDatabase db, rc::db::StatementCache* statements = nullptr);
    rc::db::StatementCache* statements() const { return m_statements; }

    std::optional<bool> deviceFound(int deviceId) override;
    void setDeviceFound(int deviceId, bool found) override;
    std::optional<QString> expectedIdentifier(int deviceId, int stateKind, int column) override;
    std::optional<J2Setup> j2Setup(int ring, int deviceId, const Tract& tract) override;

    QString lastError() const { return m_lastError; }

private:
    // Runs one statement with its values bound in order and gives its first row (`columns` values), or
    // nothing when it has none; on failure keeps the error in lastError() and gives nothing.
    std::optional<QVariantList> firstRow(const QString& sql, const QVariantList& values, int columns);
    quint64 generation() const { return m_statements ? m_statements->generation() : 0; }

    QSqlDatabase m_db;
    rc::db::StatementCache* m_statements = nullptr;
    rc::db::ValueCache<int, std::optional<bool>> m_found;
    rc::db::ValueCache<qint64, std::optional<QString>> m_identifiers;
    rc::db::ValueCache<qint64, std::optional<J2Setup>> m_j2;
    QString m_lastError;
};

} // namespace rc::link::parse
