#pragma once

#include "link/Names.h"
#include "link/Pattern.h"
#include "link/Replies.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <array>
#include <bitset>
#include <optional>

// The values of an addressed report, read from the reply buffer with the patterns of the device language.
//
// Each value is the first match of its pattern anywhere in the buffer, narrowed as the language says. Two
// readers give the same values: readReport() searches the whole buffer, as if asked afresh after every
// byte; IncrementalReportReader keeps where each search got to, so that reading the buffer at every
// completed report costs time linear in the bytes received.
namespace rc::link::parse {

enum class ReportHeader
{
    Oerr,
    Trer,
    V3er,
    V3b8,
    Ests,
    Eerr,
    Ssel,
    Sview,
    J0rd,
    J1rd,
    J2rd,
    V3rd,
    C2rd,
    V3tr,
    Vcrd,
};
inline constexpr int ReportHeaderCount = 15;
QString reportHeaderText(ReportHeader header); // "OERR REPORT", ...

// Counts and times of counter reports are read as numbers of at most the range of an int; a longer number
// counts as not read.
inline constexpr qint64 MaxCounterValue = 2147483647;

struct CounterValues
{
    std::optional<qint64> count;
    std::optional<qint64> time;
    bool isComplete() const { return count.has_value() && time.has_value(); }
    bool operator==(const CounterValues&) const = default;
};

struct LabelPair
{
    QString waiting;
    QString received;
    bool operator==(const LabelPair&) const = default;
};

struct SncpSelection
{
    QString tract; // "C\d.\d\d?" as reported
    bool work = true;
    bool operator==(const SncpSelection&) const = default;
};

struct SyncInUse
{
    SyncSourceKind source = SyncSourceKind::InternalGenerator;
    QString tract; // for a tract source
    bool operator==(const SyncInUse&) const = default;
};

struct EthernetTractState
{
    QString tract;            // "C[\d\.]+" as reported
    bool receiveData = true;  // RXT=DATA (else RXT=TEST)
    bool transmitData = true; // TXT=DATA (else TXT=TEST)
    bool operator==(const EthernetTractState&) const = default;
};

struct ReportValues
{
    std::bitset<ReportHeaderCount> headers;
    bool has(ReportHeader header) const { return headers.test(std::size_t(header)); }

    // OERR and V3B8: "(WEST=)[\d]+[\x09](TIME=)(\d)+", "(EAST=)..."
    std::optional<CounterValues> west, east;
    // TRER, J2RD, VCRD: the first "C[\d\.]+".
    std::optional<QString> tract;
    std::array<std::optional<CounterValues>, 10> trer; // indexed by TractErrorKind
    std::array<std::optional<CounterValues>, 6> v3er;  // indexed by Vc3Channel
    // C2RD: the label of "WEST=\d\d?", "EAST=\d\d?".
    std::optional<QString> c2West, c2East;
    // J0RD, J1RD, V3RD: identifier values with their quotes and padding.
    std::optional<QString> waitingWest, receiveWest, waitingEast, receiveEast;
    // V3TR
    std::optional<LabelPair> v3trWest, v3trEast;
    // J2RD: the expected identifier, and the paths as "W.112=" + identifier.
    std::optional<QString> j2Waiting, j2Work, j2Protect;
    // VCRD: the numbers.
    std::optional<QString> vcrdWaiting, vcrdWork, vcrdProtect;
    // ESTS, EERR
    std::optional<QString> ethPort;
    bool dataActive = false;
    bool dataNotWorking = false;
    QList<EthernetTractState> ethTracts;
    std::optional<QString> eerrErrors, eerrTime; // the digits
    // SSEL
    std::optional<SncpSelection> ssel;
    // SVIEW: the source in use; when several are named, the first in the order of SyncSourceKind.
    std::array<std::optional<SyncInUse>, 6> syncFound;
    std::optional<SyncInUse> sync() const;
    // Replies without counters or without a channel, and the tract their command named.
    bool featureNotSupported = false;
    bool channelNotConnected = false;
    std::optional<QString> trerCommandTract, j2rdCommandTract, vcrdCommandTract;

    bool operator==(const ReportValues&) const = default;
};

// Every report value of the buffer, each searched over the whole text. A value that no header of the text
// uses is left empty (a counter line without "OERR REPORT" or "V3B8 REPORT", a tract without "TRER", "J2RD"
// or "VCRD REPORT", ...): the events and the window values are made from each header's own values only.
ReportValues readReport(QStringView text);

// A search of one pattern over a text that only grows, resumed where it can no longer change.
//
// The reports are read when the text ends with ">". No pattern of a report value can take ">" except
// through an "any character" (".") at a fixed place near the start of a match (`dotReach` characters at
// most; -1 for none). So when the text ends with ">", every position more than that before the end has
// had its final answer, and later searches start from there. The result is always the first match in the
// whole text, exactly as a fresh search would give.
class ResumedSearch
{
public:
    struct Span
    {
        qsizetype start = 0;
        qsizetype length = 0;
        bool operator==(const Span&) const = default;
    };

    ResumedSearch() = default;
    ResumedSearch(const Pattern* pattern, int dotReach)
        : m_pattern(pattern)
        , m_dotReach(dotReach)
    {}

    // `noSurrogates`: see Pattern::search.
    std::optional<Span> first(QStringView text, bool noSurrogates = false);
    // The first `limit` matches, non-overlapping, left to right (as a global match gives them).
    QList<Span> all(QStringView text, qsizetype limit, bool noSurrogates = false);
    void reset();

private:
    qsizetype finalBefore(QStringView text) const;

    const Pattern* m_pattern = nullptr;
    int m_dotReach = -1;
    qsizetype m_resume = 0;
    std::optional<Span> m_final;
    QList<Span> m_finals; // all(): the matches that can no longer change
};

class IncrementalReportReader
{
public:
    IncrementalReportReader();

    // The values of the text, which must be the text of the previous call with bytes appended (or any text
    // after reset()). Cheap when the text ends with ">", as reports are read. Only the values the text's
    // headers use are searched for, as readReport() gives them.
    const ReportValues& read(QStringView text);
    // The buffer was emptied (or replaced).
    void reset();

private:
    struct Slot
    {
        ResumedSearch search;
        std::optional<ResumedSearch::Span> span; // the match whose value is in place (none: the empty value)
        bool touched = false;                    // searched since the last reset()
    };
    // The headers of the text: what stands before each " REPORT" of the part not looked at yet.
    void findHeaders(QStringView text);

    QList<Slot> m_slots;
    QList<int> m_touched; // the slots searched since the last reset(): only they need resetting
    QHash<quint32, QList<int>> m_slotsFor; // the slots that headers (bits) can need, in table order
    qsizetype m_headersScanned = 0;
    qsizetype m_surrogatesScanned = 0; // the part of the text looked at for surrogates
    bool m_surrogate = false;          // and whether it holds one
    ResumedSearch m_ethTractSearch;
    QList<ResumedSearch::Span> m_ethTractSpans;
    ReportValues m_values;
    bool m_dirty = false; // read() ran since the last reset()
};

} // namespace rc::link::parse
