#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>
#include <QWidget>

class QTableWidget;
class QToolButton;

namespace rc::ring::write {

// The pictures of the progress column: "PROG0".."PROG10" (a bar of ten blue segments, n of them shown,
// 73 x 9 pixels) and "STOP" (red).
QPixmap progressPicture(int segments);
QPixmap stopPicture();
// The picture of a row: PROG (step x 10 div steps), PROG0 without steps, STOP for "Связь отсутствует".
QString pictureName(int step, int steps, const QString& status);

// Paints the status cells of the progress grid: yellow while a commit is awaited or a write is being
// cancelled, green once "Прописан" (whatever follows), red for a broken or missing link or a discarded
// write; the text centred and wrapped; the row's picture in the progress column.
class ProgressDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static QColor background(const QString& status);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// The progress panel at the bottom of a ring window: the button "X" (CloseSave) on its left edge and the grid
// ProgressGrid of the ring's half-sets: serial number, name, progress picture, status.
class ProgressPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressPanel(QWidget* parent = nullptr);

    QTableWidget* grid() const { return m_grid; }
    QToolButton* closeButton() const { return m_close; }

    // FillProgressGrid: no data rows; the next SetProgressRow(-1 ...) takes the first one.
    void reset();
    // SetProgressRow: row -1 appends (the first append takes the free row of a reset grid); another row index
    // writes data row index + 1; an index at or beyond the last row is ignored.
    void setProgressRow(int row, int step, int steps, const QString& status, const QString& name,
                        const QString& serial);
    int dataRows() const;
    // The height that shows the header and every row.
    int preferredHeight() const;
    QString status(int row) const;
    QString picture(int row) const; // "PROG4", "STOP", ...

signals:
    void closeClicked();

private:
    QTableWidget* m_grid;
    QToolButton* m_close;
    bool m_freeRow = true;
};

} // namespace rc::ring::write
