/*
 * ParseDb owns a temporary folder and a Database in it, with helpers that run SQL, read one value,
 * add a ring with its tables, and insert or update rows. HostBase holds what every test host
 * shares: the job, half-set memory, expectations, a SQL-backed parse database, a clock, the
 * journal and the reply buffer. RingHost, StateHost and SncpTestHost implement the parser host
 * interfaces over that state and count what the parser asks for. feed pushes bytes one at a time
 * and calls onByte after each. The rc::db operators let QCOMPARE compare and print journal events.
 */
#pragma once

// Shared pieces of the parser tests: a database in a temporary folder with rings, half-sets and LinkSetup
// rows, and hosts that run a parser over a reply buffer fed byte by byte, recording what it asks for.

#include "SqlRows.h"
#include "db/Database.h"
#include "db/SqlUtil.h"
#include "link/ReplyBuffer.h"
#include "link/monitor/parse/RingPollingParser.h"
#include "link/monitor/parse/SncpParser.h"
#include "link/monitor/parse/StatePollingParser.h"

#include <QHash>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>
#include <memory>

namespace rc::db {
// All six fields count here, device and ring included. Defining it in rc::db lets QCOMPARE find it
// by argument-dependent lookup.
inline bool operator==(const JournalEvent& a, const JournalEvent& b)
{
    return a.device == b.device && a.ring == b.ring && a.category == b.category && a.option == b.option &&
           a.moment == b.moment && a.text == b.text;
}
// QTest uses this overload in failure messages. Carriage returns become '|' so that a multi-line
// event text prints on one line.
inline char* toString(const JournalEvent& e)
{
    return QTest::toString(QStringLiteral("{device %1 ring %2 category %3 option %4 %5 \"%6\"}")
                               .arg(e.device)
                               .arg(e.ring)
                               .arg(e.category)
                               .arg(e.option)
                               .arg(e.moment.toString(Qt::ISODate), QString(e.text).replace(u'\r', u'|')));
}
} // namespace rc::db

struct ParseDb
{
    // dir is declared before database, so it is built first and its path is valid when the
    // Database opens. It is also destroyed after the Database.
    QTemporaryDir dir;
    std::unique_ptr<rc::db::Database> database;

    // A different connection name gives a separate Qt SQL connection, since connection names must
    // be unique.
    explicit ParseDb(const QString& connectionName = rc::db::Connection::mainName)
        : database(std::make_unique<rc::db::Database>(dir.path(), connectionName))
    {}

    QSqlDatabase db() const { return database->database(); }

    void exec(const QString& sql, const QVariantList& values = {}) const
    {
        rc::db::execOrThrow(db(), sql, values);
    }
    QVariant scalar(const QString& sql, const QVariantList& values = {}) const
    {
        QSqlQuery query = rc::db::execOrThrow(db(), sql, values);
        // With no row, this returns an invalid QVariant, whose toInt() is 0.
        return query.next() ? query.value(0) : QVariant();
    }

    int addRing(const QString& name = QStringLiteral("Ring"))
    {
        exec(QStringLiteral(
                 "insert into namering (name, localserialnumber, ip) values (?, '100001', '127.0.0.1')"),
             {name});
        // The new ring's key is read back as the largest kod after the insert. createRingTables
        // then makes that ring's own tables.
        const int kod = scalar(QStringLiteral("select max(kod) from namering")).toInt();
        database->createRingTables(kod);
        return kod;
    }
    // Inserts a row with the given fields; returns its key.
    int insert(const QString& table, const QVariantMap& fields, const QString& key = QStringLiteral("id"))
    {
        rc::testing::insertRow(db(), table, fields);
        // The key is read back the same way, as the largest value of the key column after the
        // insert.
        return scalar(QStringLiteral("select max(%1) from %2").arg(key, table)).toInt();
    }
    int addDevice(int ring, const QString& serial, QVariantMap fields = {})
    {
        // These three inserts replace any same-named keys passed in fields. For example, serial
        // "100001" gives the name "Узел 100001".
        fields.insert(QStringLiteral("loop"), ring);
        fields.insert(QStringLiteral("serialnumber"), serial);
        fields.insert(QStringLiteral("name"), QStringLiteral("Узел ") + serial);
        return insert(QStringLiteral("devices"), fields);
    }
    void update(const QString& table, int id, const QVariantMap& fields,
                const QString& key = QStringLiteral("id"))
    {
        QStringList sets;
        QVariantList values;
        // QVariantMap iterates in key order, so the placeholders and values stay aligned. For
        // example, {name: x, loop: 2} gives "set loop=?,name=? where id=?" with values [2, x, id].
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            sets << it.key() + QStringLiteral("=?");
            values << it.value();
        }
        values << id;
        exec(QStringLiteral("update %1 set %2 where %3=?").arg(table, sets.join(u','), key), values);
    }
};

// Common state of the test hosts: the job, its memory and expectations, the database, a clock, the events
// written and the reply buffer the parser reads.
class HostBase
{
public:
    // Parsers reach the test database through this SqlParseDatabase.
    explicit HostBase(QSqlDatabase db)
        : sqlDatabase(std::move(db))
    {}

    rc::link::TDevice jobDevice;
    rc::link::parse::HalfSetMemory halfSet;
    // Setting this to false makes memory() return nullptr in RingHost and SncpTestHost, for tests
    // of a job without half-set memory.
    bool hasSlot = true;
    rc::link::ExpectedValues jobExpectations;
    rc::link::parse::SqlParseDatabase sqlDatabase;
    // The clock starts at a fixed moment and moves only through tick, so event moments in tests
    // are exact.
    QDateTime clock{QDate(2024, 3, 1), QTime(12, 0, 0)};
    QList<rc::db::JournalEvent> events;
    rc::link::ReplyBuffer buffer;
    // Counts how often a parser asked to empty the buffer.
    int emptied = 0;

    // The event texts only, for short comparisons.
    QStringList texts() const
    {
        QStringList out;
        for (const rc::db::JournalEvent& e : events)
            out << e.text;
        return out;
    }
    void tick(int seconds) { clock = clock.addSecs(seconds); }

    // Feeds bytes to a parser one at a time, as the link does.
    template <typename Parser> void feed(Parser& parser, QByteArrayView bytes)
    {
        // The parser sees the whole buffer after every byte, so each prefix of the reply is
        // parsed, as on the link.
        for (char byte : bytes) {
            buffer.push(byte);
            parser.onByte(buffer.text());
        }
    }
    void clearBuffer()
    {
        ++emptied;
        buffer.clear();
    }
};

class RingHost : public HostBase, public rc::link::parse::RingPollingHost
{
public:
    using HostBase::HostBase;
    int unreachable = 0;

    const rc::link::TDevice& job() const override { return jobDevice; }
    // Returns nullptr when hasSlot is false, so parsers must handle a job without half-set memory.
    rc::link::parse::HalfSetMemory* memory() override { return hasSlot ? &halfSet : nullptr; }
    rc::link::ExpectedValues& expected() override { return jobExpectations; }
    rc::link::parse::ParseDatabase& database() override { return sqlDatabase; }
    void journal(const rc::db::JournalEvent& event) override { events.append(event); }
    QDateTime now() const override { return clock; }
    // Counted so tests can check how many times the parser reported the device unreachable.
    void deviceUnreachable() override { ++unreachable; }
    void emptyBuffer() override { clearBuffer(); }
};

class StateHost : public HostBase, public rc::link::parse::StatePollingHost
{
public:
    using HostBase::HostBase;
    QList<QList<rc::link::parse::StateValue>> reports;

    const rc::link::TDevice& job() const override { return jobDevice; }
    void stateValues(const QList<rc::link::parse::StateValue>& values) override { reports.append(values); }
    void emptyBuffer() override { clearBuffer(); }
};

class SncpTestHost : public HostBase, public rc::link::parse::SncpHost
{
public:
    using HostBase::HostBase;
    // Stays None unless a test sets the window's request.
    rc::link::parse::SncpRequest windowRequest = rc::link::parse::SncpRequest::None;
    QHash<QString, QString> modes; // tract name -> mode box text
    QList<rc::link::parse::SncpRecord> records;
    int unreachable = 0;
    int saved = 0;

    const rc::link::TDevice& job() const override { return jobDevice; }
    rc::link::parse::SncpRequest request() const override { return windowRequest; }
    // A tract name not in modes yields an empty QString.
    QString protectionModeText(const rc::link::Tract& tract) const override
    {
        return modes.value(tract.name());
    }
    rc::link::parse::HalfSetMemory* memory() override { return hasSlot ? &halfSet : nullptr; }
    rc::link::ExpectedValues& expected() override { return jobExpectations; }
    rc::link::parse::ParseDatabase& database() override { return sqlDatabase; }
    void journal(const rc::db::JournalEvent& event) override { events.append(event); }
    QDateTime now() const override { return clock; }
    void sncpRecords(const QList<rc::link::parse::SncpRecord>& list) override { records.append(list); }
    void deviceUnreachable() override { ++unreachable; }
    // Counts each call, so tests can check how many transactions the parser reported as saved.
    void transactionSaved() override { ++saved; }
    void emptyBuffer() override { clearBuffer(); }
};
