/*
 * Builds the progress grid of a ring window and paints it. ProgressPanel owns a four-column
 * QTableWidget whose cells are drawn by ProgressDelegate. setProgressRow writes the serial, name
 * and status as text in columns 0, 1 and 3. It stores only a picture name under PictureRole in
 * column 2, and the delegate turns that name back into a pixmap when painting. The delegate
 * colours every cell of a row from that row's column-3 status. m_freeRow lets a reset grid keep
 * one blank row that still counts as zero data rows until the first append fills it.
 */
#include "ring/write/ProgressPanel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QTableWidget>
#include <QToolButton>

namespace rc::ring::write {

namespace {

constexpr int PictureWidth = 73;
constexpr int PictureHeight = 9;
// Custom role, so the picture name never shows as cell text and column 2 is drawn only as a
// pixmap.
constexpr int PictureRole = Qt::UserRole + 1; // the picture's name on the progress cell
const QString NoLink = QStringLiteral("Связь отсутствует");

} // namespace

QPixmap progressPicture(int segments)
{
    QPixmap picture(PictureWidth, PictureHeight);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(0, 0, PictureWidth - 1, PictureHeight - 1);
    // Ten equal slots across the inner width: (73 - 3) / 10 = 7, so segment i starts at x = 2 + 7i
    // and is 6 pixels wide with a 1-pixel gap; segment 9 ends at x = 70, inside the frame.
    const int width = (PictureWidth - 3) / 10;
    // qBound keeps any segment count in 0..10, so a name such as "PROG12" still draws a full bar
    // and a negative one draws none.
    for (int i = 0; i < qBound(0, segments, 10); ++i)
        p.fillRect(2 + i * width, 2, width - 1, PictureHeight - 4, QColor(0x1e, 0x5a, 0xd2));
    return picture;
}

QPixmap stopPicture()
{
    QPixmap picture(PictureWidth, PictureHeight);
    picture.fill(QColor(0xd0, 0x10, 0x10));
    return picture;
}

QString pictureName(int step, int steps, const QString& status)
{
    // A lost link shows the stop picture whatever the step values are.
    if (status == NoLink)
        return QStringLiteral("STOP");
    // Integer division maps the step to a tenth, e.g. step 4 of 7 gives 40 / 7 = 5, "PROG5"; a
    // zero or negative step count gives "PROG0".
    return QStringLiteral("PROG%1").arg(steps > 0 ? step * 10 / steps : 0);
}

QColor ProgressDelegate::background(const QString& status)
{
    if (status == QStringLiteral("Ожидание подтверждения записи") ||
        status == QStringLiteral("Отмена записи"))
        return QColor(Qt::yellow);
    // Prefix match: any status starting with this word is green, whatever follows.
    if (status.left(8) == QStringLiteral("Прописан"))
        return QColor(Qt::green);
    if (status == NoLink || status == QStringLiteral("Разрыв соединения") ||
        status == QStringLiteral("Прервано") || status == QStringLiteral("Не найдено устройство"))
        return QColor(Qt::red);
    // An invalid colour tells paint to use the palette's base colour instead.
    return {};
}

void ProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    // Every cell reads the status of its own row's column 3, so the whole row shares one
    // background.
    const QString status = index.siblingAtColumn(3).data().toString();
    const QColor fill = background(status);
    if (fill.isValid())
        painter->fillRect(option.rect, fill);
    else
        painter->fillRect(option.rect, option.palette.base());
    // The progress column draws no text; a row whose picture name is empty, as after reset, stays
    // blank.
    if (index.column() == 2) {
        const QString name = index.data(PictureRole).toString();
        if (!name.isEmpty()) {
            const QPixmap picture =
                name == QStringLiteral("STOP") ? stopPicture() : progressPicture(name.mid(4).toInt());
            painter->drawPixmap(option.rect.left() + 1, option.rect.top() + 3, picture);
        }
        return;
    }
    // Text is inset by 3 pixels on each side before it is centred and wrapped.
    const QRect text = option.rect.adjusted(3, 0, -3, 0);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(text, Qt::AlignCenter | Qt::TextWordWrap, index.data().toString());
}

ProgressPanel::ProgressPanel(QWidget* parent)
    : QWidget(parent)
    , m_grid(new QTableWidget(this))
    , m_close(new QToolButton(this))
{
    setObjectName(QStringLiteral("Panel2"));
    m_close->setObjectName(QStringLiteral("CloseSave"));
    m_close->setText(QStringLiteral("X"));
    m_close->setToolTip(QStringLiteral("Закрыть"));
    m_grid->setObjectName(QStringLiteral("ProgressGrid"));
    m_grid->setColumnCount(4);
    m_grid->setHorizontalHeaderLabels(
        {QStringLiteral("Заводской номер полукомплекта"), QStringLiteral("Название пункта связи"),
         QStringLiteral("Статус процесса"), QStringLiteral("Текущее состояние")});
    // Column 2 is 81 pixels, room for the 73-pixel picture drawn 1 pixel in from the cell's left
    // edge.
    const int widths[4] = {100, 200, 81, 250};
    for (int c = 0; c < 4; ++c)
        m_grid->setColumnWidth(c, widths[c]);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // The headers are longer than their columns: they wrap onto two lines.
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter | Qt::Alignment(Qt::TextWordWrap));
    // Room for three text lines plus 6 pixels, so the wrapped header labels are not clipped.
    m_grid->horizontalHeader()->setMinimumHeight(3 * m_grid->fontMetrics().height() + 6);
    m_grid->verticalHeader()->hide();
    // 16 is also the floor setProgressRow enforces after resizing a row to its text.
    m_grid->verticalHeader()->setDefaultSectionSize(16);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setWordWrap(true);
    m_grid->setItemDelegate(new ProgressDelegate(m_grid));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_close, 0, Qt::AlignTop);
    layout->addWidget(m_grid, 1);
    connect(m_close, &QToolButton::clicked, this, &ProgressPanel::closeClicked);
    setMinimumHeight(80);
    // The panel starts with its single free row.
    reset();
}

void ProgressPanel::reset()
{
    // One (free) data row, the four columns.
    m_grid->setRowCount(1);
    for (int c = 0; c < 4; ++c)
        m_grid->setItem(0, c, new QTableWidgetItem);
    // The row exists but is not counted: dataRows() returns 0 until an append takes it.
    m_freeRow = true;
}

int ProgressPanel::preferredHeight() const
{
    // Header plus the frame on both sides plus 4 pixels of slack, then the sum of the actual row
    // heights, which may exceed 16 where text wrapped.
    int height = m_grid->horizontalHeader()->height() + 2 * m_grid->frameWidth() + 4;
    for (int r = 0; r < m_grid->rowCount(); ++r)
        height += m_grid->rowHeight(r);
    return height;
}

int ProgressPanel::dataRows() const
{
    return m_freeRow ? 0 : m_grid->rowCount();
}

void ProgressPanel::setProgressRow(int row, int step, int steps, const QString& status, const QString& name,
                                   const QString& serial)
{
    int target = row;
    // -1 appends: the free row of a reset grid is reused first, otherwise a row with four new
    // items is added.
    if (row == -1) {
        if (m_freeRow) {
            target = 0;
            m_freeRow = false;
        } else {
            target = m_grid->rowCount();
            m_grid->insertRow(target);
            for (int c = 0; c < 4; ++c)
                m_grid->setItem(target, c, new QTableWidgetItem);
        }
    } else if (row >= dataRows()) {
        return; // rows at or beyond the last one are ignored
    }
    m_grid->item(target, 0)->setText(serial);
    m_grid->item(target, 1)->setText(name);
    m_grid->item(target, 2)->setData(PictureRole, pictureName(step, steps, status));
    m_grid->item(target, 3)->setText(status);
    // Wrapped status text can make the row taller; the floor keeps short rows at the picture's
    // height.
    m_grid->resizeRowToContents(target);
    if (m_grid->rowHeight(target) < 16)
        m_grid->setRowHeight(target, 16);
}

QString ProgressPanel::status(int row) const
{
    // Out-of-range rows, including any row of a reset grid, give an empty string rather than
    // touching the table.
    return row < dataRows() ? m_grid->item(row, 3)->text() : QString();
}

QString ProgressPanel::picture(int row) const
{
    return row < dataRows() ? m_grid->item(row, 2)->data(PictureRole).toString() : QString();
}

} // namespace rc::ring::write
