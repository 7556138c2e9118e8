#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// The ring write test cycle: an endurance test of a ring. The ring's settings are written into its half-sets
// one half-set at a time, each committing on its own; after every commit the optical receivers of all
// half-sets are read in turn for ten seconds, new optical errors are listed, and the third increase on one
// side of one half-set stops the test. This class is the cycle's bookkeeping; the ring write parser feeds it
// the commits and the optics reports and carries out what it decides.
namespace rc::link::write {

class TestCycle
{
public:
    static constexpr int IntervalSeconds = 10;
    static constexpr int MaxHalfSets = 101;
    static constexpr int StopAfterIncreases = 3;

    // A half-set block of the ring window, in the diagram's list order.
    struct Block
    {
        int id = 0;
        QString serial;
        QString name;
    };

    // What an optics report led to.
    struct Evaluation
    {
        QStringList lines;    // for the error window "Ошибки"
        bool stop = false;    // the third increase on one side: the test ends
        int shownSeconds = 0; // n of "Прописан(" n ")", capped at the interval
        // The reading goes on with the next half-set of the round (otherwise the interval is over: the next
        // half-set is written).
        bool nextReading = false;
    };

    void setBlocks(const QList<Block>& blocks);
    const QList<Block>& blocks() const { return m_blocks; }

    // A half-set committed at `msOfDay` (milliseconds since midnight): every counter and first-reading mark
    // starts again, and the round starts after the local half-set.
    void committed(int deviceId, qint64 msOfDay, const QString& localSerial);
    int lastCommitted() const { return m_lastCommitted; }
    // The half-set to read next; the round goes on from it.
    Block nextTarget();

    // An optics report ("OERR REPORT" of a half-set, up to its prompt) received at `msOfDay`, with the time
    // of day in the long format for the lines ("hh:mm:ss").
    Evaluation evaluate(QStringView report, qint64 msOfDay, const QString& timeText);

    // Whole seconds since the last commit as the cycle counts them (unsigned: a negative difference after
    // midnight counts as a long time).
    quint64 elapsedSeconds(qint64 msOfDay) const;

private:
    struct Side
    {
        qint64 count = 0;
        qint64 previous = 0;
        int increases = 0;
    };
    struct Counters
    {
        Side west;
        Side east;
        // The first reading since the commit has been taken (its west counting time is the mark).
        std::optional<qint64> firstReading;
    };
    // Evaluates one side; true when the test stops.
    bool side(Side& s, bool firstReading, qint64 count, const QString& serial, const QString& word,
              const QString& timeText, QStringList& lines);
    int positionOf(int deviceId) const;

    QList<Block> m_blocks;
    QList<Counters> m_counters; // parallel to m_blocks
    qint64 m_commitMs = 0;
    int m_lastCommitted = 0;
    int m_round = 0;
};

// The line of 120 "-" under every entry of the error window.
QString testRuleLine();

} // namespace rc::link::write
