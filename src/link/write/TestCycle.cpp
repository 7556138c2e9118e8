/*
 * Keeps the bookkeeping of the ring write test cycle. `setBlocks` fixes the half-set list and
 * clears its counters, and `committed` clears them again and places the reading round after the
 * local half-set. `nextTarget` walks that round cyclically. `evaluate` matches a report's serial
 * to a block's counters, compares the west and then the east error count with the previous
 * reading, and decides from the time since the commit whether reading goes on.
 */
#include "link/write/TestCycle.h"

#include "link/Replies.h"

#include <cmath>

namespace rc::link::write {

QString testRuleLine()
{
    return QString(120, u'-');
}

void TestCycle::setBlocks(const QList<Block>& blocks)
{
    // Blocks beyond the 101st are dropped, and the counters are rebuilt to stay parallel to the
    // kept blocks.
    m_blocks = blocks.mid(0, MaxHalfSets);
    m_counters = QList<Counters>(m_blocks.size());
    if (m_round >= m_blocks.size())
        m_round = 0;
}

void TestCycle::committed(int deviceId, qint64 msOfDay, const QString& localSerial)
{
    m_lastCommitted = deviceId;
    m_commitMs = msOfDay;
    m_counters = QList<Counters>(m_blocks.size());
    // The round starts after the local half-set (the last block with its serial number; 0 when none).
    int local = -1;
    for (int i = 0; i < m_blocks.size(); ++i)
        if (m_blocks.at(i).serial == localSerial)
            local = i;
    // For example, a local serial at index 2 of 5 blocks starts the round at 3; with no match, -1
    // + 1 gives 0; if the local block is last, the round equals the size and `nextTarget` wraps it
    // to 0.
    m_round = local + 1;
}

TestCycle::Block TestCycle::nextTarget()
{
    if (m_blocks.isEmpty())
        return {};
    if (m_round >= m_blocks.size())
        m_round = 0;
    return m_blocks.at(m_round++);
}

quint64 TestCycle::elapsedSeconds(qint64 msOfDay) const
{
    // Rounds to whole seconds: 1499 ms gives 1 and 1500 ms gives 2; a negative difference cast to
    // unsigned becomes a very large count.
    const double seconds = std::round(double(msOfDay - m_commitMs) / 1000.0);
    return static_cast<quint64>(static_cast<qint64>(seconds));
}

int TestCycle::positionOf(int deviceId) const
{
    for (int i = 0; i < m_blocks.size(); ++i)
        if (m_blocks.at(i).id == deviceId)
            return i;
    // An unknown id falls back to the first block's counters.
    return 0;
}

bool TestCycle::side(Side& s, bool firstReading, qint64 count, const QString& serial, const QString& word,
                     const QString& timeText, QStringList& lines)
{
    // The first reading after a commit is the baseline, whatever it reads: a line that read 0 before the
    // commit and errs after it is an increase like any other.
    if (firstReading) {
        s.count = s.previous = count;
        return false;
    }
    s.previous = s.count;
    s.count = count;
    // An equal or lower count is no increase and leaves `increases` as it was.
    if (count <= s.previous)
        return false;
    ++s.increases;
    const QString head = timeText + u' ' + serial + QStringLiteral(": Канал по оптике \"") + word +
                         QStringLiteral("\" отсутствует");
    lines << head + QStringLiteral(" (%1ош.)").arg(s.increases) << testRuleLine();
    // The first two increases list "(1ош.)" and "(2ош.)"; the third also lists "Стоп" and ends the
    // test.
    if (s.increases < StopAfterIncreases)
        return false;
    lines << head << QStringLiteral("Стоп") << testRuleLine();
    return true;
}

TestCycle::Evaluation TestCycle::evaluate(QStringView report, qint64 msOfDay, const QString& timeText)
{
    const ReplyPatterns& r = replies();
    Evaluation e;
    const QString serial = r.serial.find(report);
    int position = 0;
    // An unmatched serial keeps position 0, and with duplicate serials the last match wins.
    for (int i = 0; i < m_blocks.size(); ++i)
        if (m_blocks.at(i).serial == serial)
            position = positionOf(m_blocks.at(i).id);
    if (m_counters.isEmpty())
        return e;
    Counters& c = m_counters[position];
    const bool first = !c.firstReading.has_value();

    std::optional<qint64> westTime;
    const QString west = r.westCounter.find(report);
    if (!west.isNull()) {
        const qint64 count = r.digits.find(r.westCount.find(west)).toLongLong();
        westTime = r.digits.find(r.timeField.find(west)).toLongLong();
        // A stop on the west side returns before the east side is read.
        if (side(c.west, first, count, serial, QStringLiteral("Запад"), timeText, e.lines)) {
            e.stop = true;
            return e;
        }
    }
    const QString east = r.eastCounter.find(report);
    if (!east.isNull()) {
        const qint64 count = r.digits.find(r.eastCount.find(east)).toLongLong();
        if (side(c.east, first, count, serial, QStringLiteral("Восток"), timeText, e.lines)) {
            e.stop = true;
            return e;
        }
    }

    const quint64 elapsed = elapsedSeconds(msOfDay);
    e.shownSeconds = elapsed > quint64(IntervalSeconds) ? IntervalSeconds : int(elapsed);
    if (first) {
        // A report without a west part keeps no mark: the half-set is passed over on every visit.
        if (westTime)
            c.firstReading = *westTime;
        e.nextReading = true;
    } else {
        // Reading goes on while fewer than 10 seconds have passed since the commit.
        e.nextReading = elapsed < quint64(IntervalSeconds);
    }
    return e;
}

} // namespace rc::link::write
