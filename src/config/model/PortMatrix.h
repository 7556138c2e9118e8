#pragma once

#include "config/model/LoopBack.h"
#include "config/model/MatrixAssignment.h"
#include "config/model/RingSettings.h"
#include "config/model/RingSnapshot.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

// The port matrix of one ring without its window: the cross-connect plan that the operator edits in the
// ring's working copies (TempDevices, TempBriges, TempLinkSetup K) until it is saved.
//
// The matrix is square over the ring's visible half-sets; the cell of two half-sets holds the number of port
// links requested between them (the same in both directions, kept in TempBriges in both directions) beside
// the number linked in the working copy. A change of a cell is checked against the ports the two half-sets
// have left; refusals come back as a Notice for the operator. The automatic assignment links ports and
// assigns channels in the working copy, the transit maps are rebuilt there, and save() copies everything
// back into the saved tables and NameRing in one transaction. Nothing permanent changes before save();
// close() drops the working copies.
//
//     PortMatrix matrix(db, ring);
//     matrix.open();
//     matrix.typed(0, 2, 1);                 // one link between the first and the third half-set
//     matrix.assignPorts();
//     matrix.assignChannels();
//     matrix.save();
//     matrix.close();
//
// Indexes are positions in halfSets(). Every function throws rc::db::DbError on a database failure.
namespace rc::config {

struct MatrixHalfSet
{
    int id = 0;
    QString name;
    int budget = 0; // rows with NThread not 0, when the matrix opened
};

// One linked port as the printed plan shows it.
struct PlanRow
{
    QString device1;
    QString channel1; // "C1.5", "ETH2.1", "D3.1"
    QString device2;
    QString channel2;

    friend bool operator==(const PlanRow&, const PlanRow&) = default;
};

class PortMatrix
{
public:
    // The sum of all off-diagonal cells above which a typed value is refused, and at which the step up is.
    static constexpr int TypedTotalLimit = 132;
    static constexpr int StepTotalLimit = 127;

    // A message box for the operator.
    struct Notice
    {
        QString text;
        QString caption;
        bool error = false; // error icon (else information)
    };
    // The result of a cell change: the value the cell shows afterwards (the new one, or the last accepted one
    // restored), whether it was accepted, and the message to show.
    struct Change
    {
        bool accepted = false;
        int value = 0;
        std::optional<Notice> notice;
    };

    PortMatrix(QSqlDatabase db, int ring);

    // Builds the working copies from the saved tables, adds a cell for every pair of half-sets that has none
    // (in the working copy; the saved table gets it on save), reads the ring settings, the budgets and the
    // linked counts.
    void open();
    // Drops the working copies. Safe to call more than once.
    void close();
    bool isOpen() const { return m_open; }

    int ring() const { return m_ring; }
    const QString& ringName() const { return m_ringName; }
    int size() const { return int(m_halfSets.size()); }
    const QList<MatrixHalfSet>& halfSets() const { return m_halfSets; }
    int indexOf(int id) const;

    int request(int a, int b) const;
    int linked(int a, int b) const;
    // The sum of all off-diagonal cells (every pair counted in both directions).
    int total() const;
    // A non-zero cell whose request is met ("- порты назначены").
    bool isAssigned(int a, int b) const { return request(a, b) != 0 && request(a, b) == linked(a, b); }

    // The most links the cell (row a, column b) may request: the links the free ports of both half-sets
    // still allow plus those made, bounded by the ports each half-set has left after its other cells.
    int maximum(int a, int b) const;

    // A typed value (Enter, leaving the cell): the total above 132, a value above what the two half-sets
    // allow and a value below the links made are refused with their messages.
    Change typed(int a, int b, int value);
    // The increment and decrement buttons.
    Change increment(int a, int b);
    Change decrement(int a, int b);

    // The ring settings the matrix holds (written back on save), and the free-stream balance with them.
    const RingSettings& settings() const { return m_settings; }
    void setSettings(const RingSettings& settings);
    int freeStreamBalance() const { return m_working.freeStreamBalance(); }

    // Reads the working copy again (after a window edited it) and recounts the linked cells.
    void recount();
    const RingSnapshot& working() const { return m_working; }

    // Automatic assignment: the progress maximum of each pass, then the pass (stored in the working copy).
    int portProgressMaximum() const;
    matrix::PortPassResult assignPorts(const matrix::Progress& progress = {});
    int channelProgressMaximum() const { return matrix::channelProgressMaximum(m_working); }
    matrix::ChannelPassResult assignChannels(const matrix::Progress& progress = {});
    // Rebuilds the transit maps of the working copy (TempDevices) with the matrix's settings.
    TransitReport rebuildTransit();

    // "Очистить": no link, no channel, no request, cleared transit maps and VC-3 flags, and the ring
    // settings back to no additional channels.
    void clear();

    // "Сохранить": rebuilds the transit maps, then copies the cells, the rows, the ring settings and the
    // half-sets' maps and VC-3 flags back, in one transaction. Returns the refusal when the ring settings
    // could not be sent to the equipment (nothing is written then), else an empty text; `report` gets the
    // transit rebuild's result.
    QString save(TransitReport* report = nullptr);

    // Every linked port of the working copy, by slot and port: the plan as printed.
    QList<PlanRow> plan() const;

private:
    int cell(int a, int b) const { return a * size() + b; }
    void storeRequest(int a, int b, int value);
    void load();
    Change refuse(int a, int b, const Notice& notice) const;

    QSqlDatabase m_db;
    int m_ring;
    bool m_open = false;
    QString m_ringName;
    RingSettings m_settings;
    QList<MatrixHalfSet> m_halfSets;
    QList<int> m_requests; // size x size
    QList<int> m_linked;   // size x size
    RingSnapshot m_working;
    PortClasses m_classes;
};

} // namespace rc::config
