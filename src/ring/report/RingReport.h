#pragma once

#include "ring/report/ReportDocument.h"

#include <QSqlDatabase>
#include <array>

namespace rc::report {

// The ring report's content from the database: the whole ring (its name, the diagram's picture and a
// section per live half-set) or one half-set's section. A section holds the half-set's name and serial
// number, the settings of its main module as tables (alarm LEDs, markers, synchronisation sources,
// additional Ethernet channel, DCC modes, service channel, station alarm, plate types) and, on a page
// of its own for every slot with a plate, the ports and streams of that plate.
class RingReport
{
public:
    explicit RingReport(QSqlDatabase db);

    // Throws rc::db::DbError.
    ReportDocument wholeRing(int ring, const QImage& diagram) const;
    ReportDocument halfSet(int ring, int id) const;

    // The progress bar's range for one half-set's report, or a half-set's share of the whole ring's
    // report, from the Plate codes in its three slots.
    static int estimate(const std::array<int, 3>& plates, bool wholeRing);

    // "Включен"/"Выключен" and "включен"/"выключен".
    static QString onOff(bool on, bool capital);
    // The name of synchronisation source entry `value` (1..68), or the number.
    static QString syncSource(int value);

private:
    void section(ReportDocument& doc, int ring, int id) const;
    void plateSection(ReportDocument& doc, int ring, int id, int slot, int plate) const;
    QString plateName(int plate) const;

    QSqlDatabase m_db;
};

} // namespace rc::report
