#pragma once

#include "journal/JournalExport.h"
#include "journal/JournalModel.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;

namespace rc::shell {
struct ShellContext;
}

namespace rc::journal {

class EventsChartView;

// "Статистика за период": the journal as a grid ("Пользователь", "Оптическое кольцо", "Пункт связи",
// "Категория", "Опции", "Событие", "Дата") in date order, read on demand, with "Вывод на печать",
// "Очистить статистику", "Автообновление" (ticked: rows added by either journal writer appear within a
// second, and the view follows the last row when it was there; "Обновить" is disabled meanwhile), "Обновить"
// and the filter button ("Нет фильтра" / "Есть фильтр"). A second page plots the events per day of the view.
//
// Object name "fmStatistics"; the journal windows (JournalWindows) make it, as an MDI child or a free window.
class TfmStatistics : public QWidget
{
    Q_OBJECT
public:
    static QString caption() { return QStringLiteral("Статистика за период"); }
    // How long the window waits after rows were added before it looks (rows come in bursts).
    static constexpr int refreshDelayMs = 300;

    explicit TfmStatistics(rc::shell::ShellContext& ctx, QWidget* parent = nullptr);
    ~TfmStatistics() override;

    // Shows what the filter keeps; "Слишком сложный фильтр!" and false when the database refuses it (the view
    // keeps the previous filter).
    bool applyFilter(const JournalFilter& filter);
    // Rows were added to the journal (either writer): taken shortly after while "Автообновление" is ticked.
    void rowsAdded();
    // Looks for added rows now (appended, or the view rebuilt keeping the operator's place).
    void refresh();
    // "Обновить": reads the view again, keeping the operator's place.
    void reload();
    // "Вывод на печать": asks for the file and writes the report (workbook or text) in the background; the
    // picture of the events per day goes beside a workbook as PNG and into it.
    void print();
    // Whether a report is being written.
    bool isPrinting() const { return m_printing; }

    JournalModel* model() const { return m_model; }
    QTableView* grid() const { return m_grid; }
    QCheckBox* autoRefresh() const { return m_auto; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* filterButton() const { return m_filter; }
    QPushButton* printButton() const { return m_print; }
    QPushButton* cleanButton() const { return m_clean; }
    QProgressBar* progressBar() const { return m_progress; }
    QTabWidget* pages() const { return m_tabs; }
    EventsChartView* chart() const { return m_chart; }
    // Whether the current row is the last one (or the view is empty).
    bool atLastRow() const;
    void goToLastRow();

signals:
    void filterRequested();
    void cleanRequested();
    // A report has been written (path, rows) or failed (error not empty).
    void printed(const QString& path, qint64 rows, const QString& error);

private:
    struct Place
    {
        qint64 current = 0;
        qint64 top = 0;
        bool atEnd = true;
    };
    Place place() const;
    void restore(const Place& place);
    void updateChart();
    void printFinished(const QString& path, const ExportResult& result);

    rc::shell::ShellContext& m_ctx;
    JournalModel* m_model;
    QTableView* m_grid;
    QTabWidget* m_tabs;
    EventsChartView* m_chart;
    QPushButton* m_print;
    QPushButton* m_clean;
    QCheckBox* m_auto;
    QPushButton* m_refresh;
    QPushButton* m_filter;
    QProgressBar* m_progress;
    QTimer* m_refreshTimer;
    bool m_chartStale = true;
    bool m_printing = false;
};

} // namespace rc::journal
