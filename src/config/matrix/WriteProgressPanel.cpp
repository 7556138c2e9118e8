/*
 * Shows the progress of a port matrix write: a read-only four-column table, a bold dark-green note
 * line above it and an "X" tool button on the left. setRows turns each engine progress row into a
 * table row. It stores the segment count from segments() as UserRole data of the picture cell,
 * where the private delegate reads it back when painting, and colours the status cell with
 * background(). The rows are also kept in m_rows, so status() can answer by index and an identical
 * update is skipped.
 */
#include "config/matrix/WriteProgressPanel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace rc::config {

namespace {

// The delegate is installed on PictureColumn and reads the segment count from it; StatusColumn is
// the centred, coloured cell.
constexpr int PictureColumn = 2;
constexpr int StatusColumn = 3;

// The picture column: a bar of ten segments, or a red "STOP" for a missing link.
class PictureDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Passes an empty index so the base class paints only the cell background and selection,
        // with no item text under the bar.
        QStyledItemDelegate::paint(painter, option, QModelIndex());
        const int segments = index.data(Qt::UserRole).toInt();
        // The bar is the cell inset by 1 px on each side and 3 px top and bottom, capped at 73×9
        // px from the top-left corner: a default 81×18 cell gives 79×12, cut to 73×9.
        const QRect bar = option.rect.adjusted(1, 3, -1, -3)
                              .intersected(QRect(option.rect.left() + 1, option.rect.top() + 3, 73, 9));
        // The pen changes below are undone by restore(), so later cells are painted with the
        // painter's original state.
        painter->save();
        // A negative count is what segments() returns for "Связь отсутствует"; it replaces the bar
        // with the red STOP block.
        if (segments < 0) {
            painter->fillRect(bar, Qt::red);
            painter->setPen(Qt::white);
            painter->drawText(bar, Qt::AlignCenter, QStringLiteral("STOP"));
        } else {
            painter->setPen(Qt::gray);
            painter->drawRect(bar.adjusted(0, 0, -1, -1));
            // With a 73-px bar, (73 − 2) / 10 = 7, so each segment is 6 px wide with a 1-px gap
            // and ten segments fill 70 of the 71 inner pixels.
            const int width = (bar.width() - 2) / 10;
            for (int i = 0; i < segments; ++i)
                painter->fillRect(
                    QRect(bar.left() + 1 + i * width, bar.top() + 1, width - 1, bar.height() - 2),
                    QColor(0, 0, 200));
        }
        painter->restore();
    }
};

} // namespace

WriteProgressPanel::WriteProgressPanel(QWidget* parent)
    : QWidget(parent)
    , m_grid(new QTableWidget(0, 4, this))
    , m_note(new QLabel(this))
    , m_hide(new QToolButton(this))
{
    setObjectName(QStringLiteral("ProgressPanel"));
    m_grid->setObjectName(QStringLiteral("ProgressGrid"));
    m_grid->setHorizontalHeaderLabels(
        {QStringLiteral("Заводской номер полукомплекта"), QStringLiteral("Название пункта связи"),
         QStringLiteral("Статус процесса"), QStringLiteral("Текущее состояние")});
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(18);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setColumnWidth(0, 110);
    m_grid->setColumnWidth(1, 200);
    m_grid->setColumnWidth(PictureColumn, 81);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // The headers are longer than their columns: they wrap onto up to three lines.
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter | Qt::Alignment(Qt::TextWordWrap));
    // Room for three wrapped header lines plus 6 px.
    m_grid->horizontalHeader()->setMinimumHeight(3 * m_grid->fontMetrics().height() + 6);
    // The delegate is parented to the grid, which owns and deletes it.
    m_grid->setItemDelegateForColumn(PictureColumn, new PictureDelegate(m_grid));
    m_hide->setObjectName(QStringLiteral("CloseSave"));
    m_hide->setText(QStringLiteral("X"));
    m_hide->setToolTip(QStringLiteral("Скрыть"));
    QFont bold = m_note->font();
    bold.setBold(true);
    m_note->setFont(bold);
    m_note->setStyleSheet(QStringLiteral("color: darkgreen"));
    auto* side = new QVBoxLayout;
    side->addWidget(m_hide);
    side->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(m_note);
    right->addWidget(m_grid);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(side);
    layout->addLayout(right, 1);
    // The note stays hidden until setNote gets a non-empty text.
    m_note->hide();
}

// Unlisted statuses get an invalid QColor, which setRows turns into the default brush.
QColor WriteProgressPanel::background(const QString& status)
{
    if (status == QStringLiteral("Ожидание подтверждения записи") ||
        status == QStringLiteral("Отмена записи"))
        return Qt::yellow;
    // Compares the first eight characters, so any status that begins with "Прописан" counts,
    // whatever follows it.
    if (status.left(8) == QStringLiteral("Прописан"))
        return Qt::green;
    if (status == QStringLiteral("Связь отсутствует") || status == QStringLiteral("Разрыв соединения") ||
        status == QStringLiteral("Прервано") || status == QStringLiteral("Не найдено устройство"))
        return Qt::red;
    return {};
}

// "Отмена записи" is painted yellow by background() but still gets an empty bar here, because only
// the listed statuses reach 10.
int WriteProgressPanel::segments(const QString& status)
{
    if (status == QStringLiteral("Связь отсутствует"))
        return -1;
    if (status == QStringLiteral("Ожидание подтверждения записи") ||
        status.left(8) == QStringLiteral("Прописан"))
        return 10;
    return 0;
}

void WriteProgressPanel::setRows(const QList<rc::link::ProgressRow>& rows)
{
    // The row count is compared as well, so the table is rebuilt whenever its row count differs
    // from the stored list, even when the list is unchanged.
    if (rows == m_rows && m_grid->rowCount() == rows.size())
        return;
    m_rows = rows;
    // Existing items are reused and rewritten; only the cells of added rows get new items.
    m_grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const rc::link::ProgressRow& row = rows[r];
        // The picture column gets no text; the delegate draws it from the UserRole data.
        const QString texts[4] = {row.serial, row.name, QString(), row.status};
        for (int c = 0; c < 4; ++c) {
            QTableWidgetItem* item = m_grid->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                m_grid->setItem(r, c, item);
            }
            item->setText(texts[c]);
            item->setTextAlignment(c == StatusColumn ? Qt::Alignment(Qt::AlignCenter)
                                                     : Qt::AlignLeft | Qt::AlignVCenter);
        }
        // The inner loop has created every cell of the row, so item() is not null here.
        m_grid->item(r, PictureColumn)->setData(Qt::UserRole, segments(row.status));
        const QColor colour = background(row.status);
        m_grid->item(r, StatusColumn)->setBackground(colour.isValid() ? QBrush(colour) : QBrush());
    }
}

QString WriteProgressPanel::status(int row) const
{
    // An index outside the stored rows gives a null string.
    return row >= 0 && row < m_rows.size() ? m_rows[row].status : QString();
}

void WriteProgressPanel::setNote(const QString& text)
{
    m_note->setText(text);
    // An empty text hides the label, so the grid moves up into its place.
    m_note->setVisible(!text.isEmpty());
}

QString WriteProgressPanel::note() const
{
    return m_note->text();
}

} // namespace rc::config
