#pragma once

// Hosts of the reply parsers that keep everything in memory (fixed answers in place of the database), for
// the fuzz target and the benchmark.

#include "link/ReplyBuffer.h"
#include "link/monitor/parse/EventTexts.h"
#include "link/monitor/parse/RingPollingParser.h"
#include "link/monitor/parse/SncpParser.h"
#include "link/monitor/parse/StatePollingParser.h"

namespace memoryhosts {

using namespace rc::link;
using namespace rc::link::parse;

// Fixed answers in place of the database: the half-set is present until a reply says otherwise.
class FixedDatabase : public ParseDatabase
{
public:
    bool found = true;
    std::optional<bool> deviceFound(int) override { return found; }
    void setDeviceFound(int, bool value) override { found = value; }
    std::optional<QString> expectedIdentifier(int, int, int column) override
    {
        if (column == 115)
            return std::nullopt; // a half-set without a neighbour on that side
        return QStringLiteral("Ожидается \"ABC            \", принято \"ABC            \"");
    }
    std::optional<J2Setup> j2Setup(int, int, const Tract& tract) override
    {
        if (tract.board == 3)
            return std::nullopt;
        return J2Setup{Identifier::number(0), Identifier::text(QStringLiteral("x")), 1, tract.number % 2,
                       true};
    }
};

class Common
{
public:
    TDevice device{7, QStringLiteral("100001"), QStringLiteral("A"), 3, QStringLiteral("127.0.0.1")};
    HalfSetMemory halfSet;
    ExpectedValues values;
    FixedDatabase db;
    QList<rc::db::JournalEvent> events;
    ReplyBuffer buffer;
    int step = 0;

    Common()
    {
        values.protectionMode[Tract{1, 5}.column()] = text::ModeDynamic;
        values.protectionMode[Tract{2, 10}.column()] = text::ModeStatic;
        values.configuredWork[Tract{1, 6}.column()] = false;
        values.syncText = text::SyncWest;
    }
    // Made once per step, as the engine reads its clock once per pass (a local time costs a look at the
    // time zone).
    QDateTime moment() const
    {
        if (m_momentStep != step) {
            m_moment = QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(step);
            m_momentStep = step;
        }
        return m_moment;
    }

private:
    mutable QDateTime m_moment;
    mutable int m_momentStep = -1;
};

class Ring : public Common, public RingPollingHost
{
public:
    const TDevice& job() const override { return device; }
    HalfSetMemory* memory() override { return &halfSet; }
    ExpectedValues& expected() override { return values; }
    ParseDatabase& database() override { return db; }
    void journal(const rc::db::JournalEvent& event) override { events.append(event); }
    QDateTime now() const override { return moment(); }
    void deviceUnreachable() override {}
    void emptyBuffer() override { buffer.clear(); }
};

class State : public Common, public StatePollingHost
{
public:
    QList<QList<StateValue>> reports;
    const TDevice& job() const override { return device; }
    void stateValues(const QList<StateValue>& list) override { reports.append(list); }
    void emptyBuffer() override { buffer.clear(); }
};

class Sncp : public Common, public SncpHost
{
public:
    QList<SncpRecord> records;
    const TDevice& job() const override { return device; }
    SncpRequest request() const override { return SncpRequest(step % 5); }
    QString protectionModeText(const Tract& tract) const override
    {
        return tract.number % 2 ? text::ModeDynamic : text::ModeStatic;
    }
    HalfSetMemory* memory() override { return &halfSet; }
    ExpectedValues& expected() override { return values; }
    ParseDatabase& database() override { return db; }
    void journal(const rc::db::JournalEvent& event) override { events.append(event); }
    QDateTime now() const override { return moment(); }
    void sncpRecords(const QList<SncpRecord>& list) override { records.append(list); }
    void deviceUnreachable() override {}
    void transactionSaved() override {}
    void emptyBuffer() override { buffer.clear(); }
};

} // namespace memoryhosts
