#pragma once

#include "journal/EventsPerDay.h"

#include <QChartView>

namespace rc::journal {

// The events per day of a journal view as stacked bars, one colour per category, with a legend.
class EventsChartView : public QChartView
{
    Q_OBJECT
public:
    explicit EventsChartView(QWidget* parent = nullptr);

    void setCounts(const EventsPerDay& counts);
    const EventsPerDay& counts() const { return m_counts; }

    // Draws the counts into a PNG file of the given size; false when it cannot be written.
    static bool savePng(const EventsPerDay& counts, const QString& path, const QSize& size = {1200, 600});

private:
    EventsPerDay m_counts;
};

} // namespace rc::journal
