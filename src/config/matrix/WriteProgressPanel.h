#pragma once

#include "link/monitor/RequestBoard.h"

#include <QColor>
#include <QList>
#include <QWidget>

class QLabel;
class QTableWidget;
class QToolButton;

namespace rc::config {

// The progress of a port matrix write: one row per half-set of the ring in `device` order with its serial
// number, name, a progress picture and the status the monitoring engine reports ("Ожидание подтверждения
// записи" and "Отмена записи" yellow, "Прописан" green, "Связь отсутствует", "Прервано", "Разрыв
// соединения" and "Не найдено устройство" red), a line for the window's own note, and "X" to hide it.
class WriteProgressPanel : public QWidget
{
    Q_OBJECT
public:
    explicit WriteProgressPanel(QWidget* parent = nullptr);

    static QColor background(const QString& status);
    // Segments of the progress picture (0..10) for a status; -1 for the picture of a missing link.
    static int segments(const QString& status);

    void setRows(const QList<rc::link::ProgressRow>& rows);
    const QList<rc::link::ProgressRow>& rows() const { return m_rows; }
    QString status(int row) const;
    void setNote(const QString& text);
    QString note() const;

    QTableWidget* grid() const { return m_grid; }
    QToolButton* hideButton() const { return m_hide; }

private:
    QList<rc::link::ProgressRow> m_rows;
    QTableWidget* m_grid;
    QLabel* m_note;
    QToolButton* m_hide;
};

} // namespace rc::config
