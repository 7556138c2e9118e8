/*
 * Draws the events per day as a stacked bar chart with Qt Charts: each series of the counts
 * becomes a bar set, each day a category on the x axis. setCounts() builds a fresh chart, installs
 * it and deletes the previous one; savePng() renders a temporary view into a file.
 */
#include "journal/gui/EventsChart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QStackedBarSeries>
#include <QValueAxis>

namespace rc::journal {

namespace {

QChart* makeChart(const EventsPerDay& counts)
{
    auto* chart = new QChart;
    chart->setTitle(counts.isEmpty() ? QStringLiteral("События по дням: событий нет")
                                     : QStringLiteral("События по дням"));
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setAnimationOptions(QChart::NoAnimation);
    if (counts.isEmpty())
        return chart;
    auto* series = new QStackedBarSeries;
    int highest = 0;
    // Sums each day's stacked bars so that the y axis covers the highest stack, not just the
    // highest single set.
    QList<int> perDay(counts.days.size(), 0);
    for (const EventsPerDay::Series& s : counts.series) {
        auto* set = new QBarSet(s.name);
        for (qsizetype d = 0; d < s.counts.size(); ++d) {
            *set << s.counts[d];
            perDay[d] += s.counts[d];
        }
        series->append(set);
    }
    for (int n : perDay)
        highest = std::max(highest, n);
    chart->addSeries(series);
    QStringList days;
    for (const QDate& day : counts.days)
        days << day.toString(QStringLiteral("dd.MM"));
    auto* x = new QBarCategoryAxis;
    x->append(days);
    // More than 14 days turns the labels upright.
    x->setLabelsAngle(counts.days.size() > 14 ? -90 : 0);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    // Whole numbers only: a step of 1, 2, 5, 10, 20, 50 ... with at most ten steps.
    int step = 1;
    // Example: highest 73 tries 1, 2 and 5 (73 is above 50), then 10, where 73 <= 100 stops it;
    // top is 80 with 9 ticks. With highest 0 the step stays 1 and top is 1.
    for (int factor = 1; highest > step * 10; factor *= 10) {
        for (int m : {1, 2, 5}) {
            step = m * factor;
            if (highest <= step * 10)
                break;
        }
    }
    const int top = std::max(step, (highest + step - 1) / step * step);
    auto* y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%d"));
    y->setRange(0, top);
    y->setTickCount(top / step + 1);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    return chart;
}

} // namespace

EventsChartView::EventsChartView(QWidget* parent)
    : QChartView(parent)
{
    setObjectName(QStringLiteral("EventsChart"));
    setRenderHint(QPainter::Antialiasing);
    setChart(makeChart({}));
}

void EventsChartView::setCounts(const EventsPerDay& counts)
{
    m_counts = counts;
    // setChart() does not delete the chart it replaces, so the old one is deleted here after the
    // new one is set.
    QChart* old = chart();
    setChart(makeChart(counts));
    delete old;
}

bool EventsChartView::savePng(const EventsPerDay& counts, const QString& path, const QSize& size)
{
    // A temporary view of the given size; grab() paints it into an image that is saved as PNG.
    EventsChartView view;
    view.setCounts(counts);
    view.resize(size);
    return view.grab().save(path, "PNG");
}

} // namespace rc::journal
