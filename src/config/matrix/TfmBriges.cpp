/*
 * Shows one ring's port matrix as an editable n×n grid of half-sets, keeps it in a PortMatrix
 * working copy, and carries that plan on to the database, to an Excel report or to the equipment.
 * Typed cell values appear in the mirror cell at once but reach PortMatrix only through
 * validatePending, which runs when the editor commits, the current cell moves or another action
 * starts. Equipment writes are driven through a PortMatrixState published on the shared
 * RequestBoard: this window changes its button tag and rows, and the results come back as
 * WindowRecords in takeRecord. load() must run after construction to open the matrix and publish
 * that state, and dropWorkingCopies undoes both on close or destruction.
 */
#include "config/matrix/TfmBriges.h"

#include "config/TransitProblems.h"
#include "config/matrix/MatrixDialogs.h"
#include "config/matrix/PortMatrixWindows.h"
#include "config/matrix/WriteProgressPanel.h"
#include "config/model/MatrixReport.h"
#include "db/SqlUtil.h"
#include "link/monitor/RequestBoard.h"
#include "link/monitor/WindowRecord.h"
#include "shell/ChildWindowRegistry.h"
#include "shell/MessageService.h"
#include "shell/ProgramSettings.h"
#include "shell/ShellContext.h"
#include "shell/TfmFrameForm.h"
#include "shell/UserJournal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace rc::config {

using rc::shell::Answer;
using rc::shell::Buttons;
using rc::shell::MessageIcon;

namespace {

// Used as the caption of both the save question and the temporary-storage question asked on close.
const QString SaveCaption = QStringLiteral("Сохранение");

// Activities during which the engine is busy with another exchange with the equipment (a matrix write, a
// settings read or write, a ring write).
bool busyExchange(int activity)
{
    // Checked by startWrite and closeEvent against the owner's engine activity, so neither starts
    // a new exchange while one of these is running.
    return activity == 2 || activity == 3 || activity == 4 || activity == 6;
}

// Builds a 28×16 legend swatch filled with the given colour; the outline drawn from (0,0) to
// (27,15) with the default one-pixel pen covers the pixmap's edge pixels exactly.
QPixmap shape(const QColor& colour)
{
    QPixmap p(28, 16);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setPen(Qt::black);
    painter.setBrush(colour);
    painter.drawRect(0, 0, 27, 15);
    return p;
}

// The cells take digits only; what is typed shows in the mirror cell at once and is checked when the editor
// commits (Enter, leaving the cell).
class CellDelegate : public QStyledItemDelegate
{
public:
    // The delegate is parented to the window, so it is deleted with it; begin fires once per
    // editor opened, typed on each user keystroke.
    CellDelegate(TfmBriges* window, std::function<void(int, int)> begin,
                 std::function<void(int, int, QString)> typed)
        : QStyledItemDelegate(window)
        , m_begin(std::move(begin))
        , m_typed(std::move(typed))
    {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override
    {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(QStringLiteral("CellEditor"));
        // Accepts zero to three digits, so a committed value is 0..999; an empty editor is later
        // taken as 0 by validatePending.
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}")), edit));
        edit->setAlignment(Qt::AlignCenter);
        // Takes the item's own font so the editor matches the enlarged cell text set in fillGrid.
        edit->setFont(index.data(Qt::FontRole).value<QFont>());
        const int row = index.row();
        const int column = index.column();
        // Called before the editor is returned, so beginEdit can settle an earlier pending edit
        // before this cell becomes the pending one.
        m_begin(row, column);
        QObject::connect(edit, &QLineEdit::textEdited, edit,
                         [this, row, column](const QString& text) { m_typed(row, column, text); });
        return edit;
    }

private:
    std::function<void(int, int)> m_begin;
    std::function<void(int, int, QString)> m_typed;
};

} // namespace

// Builds the widgets only; no data is read until load(). The cell buttons are children of the
// grid's viewport, so they are positioned in viewport coordinates and clipped with the cells.
TfmBriges::TfmBriges(rc::shell::ShellContext& ctx, PortMatrixWindows& owner, int ring, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_owner(owner)
    , m_ring(ring)
    , m_matrix(std::make_unique<PortMatrix>(ctx.db(), ring))
    , m_grid(new QTableWidget(this))
    , m_cellButtons(new QWidget(m_grid->viewport()))
    , m_up(new QToolButton(m_cellButtons))
    , m_down(new QToolButton(m_cellButtons))
    , m_link(new QToolButton(m_cellButtons))
    , m_buttonPanel(new QWidget(this))
    , m_greenShape(new QLabel(this))
    , m_redShape(new QLabel(this))
    , m_progress(new QProgressBar(this))
    , m_writePanel(new WriteProgressPanel(this))
{
    // The ring number is part of the object name, e.g. ring 3 gives "fmBriges3", so each ring's
    // window is distinct.
    setObjectName(QStringLiteral("fmBriges%1").arg(ring));
    m_grid->setObjectName(QStringLiteral("StringGrid1"));
    m_grid->horizontalHeader()->setDefaultSectionSize(CellSize);
    m_grid->verticalHeader()->setDefaultSectionSize(CellSize);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->horizontalHeader()->setMinimumSectionSize(CellSize);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // These triggers must match the editable set restored by updateButtons, which switches them
    // off while a write runs.
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    m_grid->setItemDelegate(new CellDelegate(
        this, [this](int r, int c) { beginEdit(r, c); },
        [this](int r, int c, const QString& text) { mirrorTyped(r, c, text); }));
    m_grid->installEventFilter(this);
    // Every editor close clears m_editorOpen, which is what lets validatePending act on the cell
    // that was just edited.
    connect(m_grid->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
                m_editorOpen = false;
                if (hint == QAbstractItemDelegate::RevertModelCache) {
                    // Escape: the cell and its mirror show the value they had.
                    m_editRow = m_editColumn = -1;
                    m_editText.clear();
                    paintCells();
                    return;
                }
                // Checked once the editor has gone (a refusal shows a message).
                QTimer::singleShot(0, this, &TfmBriges::validatePending);
            });
    // Moving to another cell commits the previous cell's pending value before the cell buttons
    // follow the new current cell.
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this] {
        validatePending();
        placeCellButtons();
    });
    // Scrolling moves the cells under the viewport, so the cell buttons are repositioned on either
    // scrollbar change.
    connect(m_grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TfmBriges::placeCellButtons);
    connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, &TfmBriges::placeCellButtons);

    // The small buttons on the selected cell.
    const auto cellButton = [](QToolButton* b, const QString& name, const QString& text,
                               const QString& hint) {
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(hint);
        // Without focus the buttons leave keyboard focus on the grid, where the + and - keys are
        // handled by eventFilter.
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(18, 18);
        b->setAutoRaise(false);
    };
    cellButton(m_up, QStringLiteral("BtUp"), QStringLiteral("+"), QStringLiteral("Увеличить (клавиша +)"));
    cellButton(m_down, QStringLiteral("BtDown"), QStringLiteral("−"),
               QStringLiteral("Уменьшить (клавиша -)"));
    cellButton(m_link, QStringLiteral("BtLink"), QStringLiteral("..."), QStringLiteral("Назначение связей"));
    auto* cellLayout = new QVBoxLayout(m_cellButtons);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    cellLayout->setSpacing(1);
    cellLayout->addWidget(m_up);
    cellLayout->addWidget(m_down);
    cellLayout->addWidget(m_link);
    m_cellButtons->adjustSize();
    m_cellButtons->hide();
    connect(m_up, &QToolButton::clicked, this, &TfmBriges::stepUp);
    connect(m_down, &QToolButton::clicked, this, &TfmBriges::stepDown);
    connect(m_link, &QToolButton::clicked, this, &TfmBriges::actLinkExecute);

    // The button panel.
    const auto button = [this](const QString& name, const QString& text) {
        auto* b = new QPushButton(text, m_buttonPanel);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    m_clear = button(QStringLiteral("BtClear"), QStringLiteral("Очистить"));
    m_assign = button(QStringLiteral("BtAutoPort"), QStringLiteral("Назначить порты"));
    m_ethernet = button(QStringLiteral("BtEthernet"), QStringLiteral("Ethernet трафик"));
    m_control = button(QStringLiteral("BtCCE"), QStringLiteral("Дополнительные каналы управления"));
    m_vc3 = button(QStringLiteral("BtCommutVC3"), QStringLiteral("Коммутатор VC-3"));
    m_save = button(QStringLiteral("BtSave"), QStringLiteral("Сохранить"));
    m_print = button(QStringLiteral("BtPrint"), QStringLiteral("Печать"));
    m_write = button(QStringLiteral("BtWrite"), QStringLiteral("Запись в оборудование"));
    m_stop = button(QStringLiteral("BtStop"), QStringLiteral("Прервать"));
    m_close = button(QStringLiteral("BtClose"), QStringLiteral("Закрыть"));
    auto* buttons = new QGridLayout(m_buttonPanel);
    buttons->setContentsMargins(0, 0, 0, 0);
    // Two rows of five: the plan-editing actions on top, saving, output and closing below.
    const QList<QPushButton*> first = {m_clear, m_assign, m_ethernet, m_control, m_vc3};
    const QList<QPushButton*> second = {m_save, m_print, m_write, m_stop, m_close};
    for (int i = 0; i < first.size(); ++i)
        buttons->addWidget(first[i], 0, i);
    for (int i = 0; i < second.size(); ++i)
        buttons->addWidget(second[i], 1, i);
    connect(m_clear, &QPushButton::clicked, this, &TfmBriges::actClearExecute);
    connect(m_assign, &QPushButton::clicked, this, &TfmBriges::actAutoPortExecute);
    connect(m_ethernet, &QPushButton::clicked, this, &TfmBriges::actEthernetExecute);
    connect(m_control, &QPushButton::clicked, this, &TfmBriges::actControlExecute);
    connect(m_vc3, &QPushButton::clicked, this, &TfmBriges::actVc3Execute);
    connect(m_save, &QPushButton::clicked, this, [this] { save(false); });
    connect(m_print, &QPushButton::clicked, this, &TfmBriges::actPrintExecute);
    connect(m_write, &QPushButton::clicked, this, &TfmBriges::startWrite);
    connect(m_stop, &QPushButton::clicked, this, &TfmBriges::stopWrite);
    connect(m_close, &QPushButton::clicked, this, [this] {
        // Closes the outer window when this widget is embedded, otherwise the widget itself.
        QWidget* outer = parentWidget() ? parentWidget() : this;
        outer->close();
    });

    // Legend and progress.
    m_greenShape->setObjectName(QStringLiteral("ShapeGreen"));
    m_redShape->setObjectName(QStringLiteral("ShapeRed"));
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(14);
    m_progress->setValue(0);
    auto* legend = new QHBoxLayout;
    legend->addWidget(m_greenShape);
    legend->addWidget(new QLabel(QStringLiteral("- порты назначены"), this));
    legend->addSpacing(16);
    legend->addWidget(m_redShape);
    legend->addWidget(new QLabel(QStringLiteral("- порты не назначены"), this));
    legend->addSpacing(16);
    legend->addWidget(m_progress, 1);

    m_writePanel->hide();
    m_writePanel->setMinimumHeight(110);
    // The panel's hide button only hides the panel when no write is running; during a write it
    // acts as the stop button.
    connect(m_writePanel->hideButton(), &QToolButton::clicked, this, [this] {
        if (writeTag() == 0)
            m_writePanel->hide();
        else
            stopWrite();
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(legend);
    layout->addWidget(m_buttonPanel);
    layout->addWidget(m_writePanel);

    // Cell and legend colours come from the settings, so any settings change repaints them.
    if (m_ctx.settings)
        connect(m_ctx.settings, &rc::shell::ProgramSettings::changed, this, &TfmBriges::paintCells);
    if (m_ctx.board)
        connect(m_ctx.board, &rc::link::RequestBoard::posted, this, [this] {
            refreshWriteRows();
            updateButtons();
        });
    connect(&m_owner, &PortMatrixWindows::openersChanged, this, [this] {
        updateButtons();
        placeCellButtons();
    });
    // Taken once here; later changes arrive through setWriteAvailable.
    m_writeAvailable = m_owner.writeAvailable();
}

// Covers destruction without a prior closeEvent; a second call after closeEvent does nothing, as
// dropWorkingCopies is idempotent.
TfmBriges::~TfmBriges()
{
    dropWorkingCopies();
}

// Opens the working copies and reads the ring's gateway address from namering; a missing row
// leaves the address empty. A database error is shown and returns false before anything is
// published, so the board holds no state for a window that failed to load.
bool TfmBriges::load()
{
    try {
        m_matrix->open();
        QSqlQuery q =
            rc::db::execOrThrow(m_ctx.db(), QStringLiteral("select ip from namering where kod=?"), {m_ring});
        m_gateway = q.next() ? q.value(0).toString() : QString();
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        return false;
    }
    setWindowTitle(caption(m_matrix->ringName()));
    fillGrid();
    // (0,0) is a disabled diagonal cell, so the first editable cell (1,0) is selected when there
    // are at least two half-sets.
    if (m_matrix->size() >= 2)
        m_grid->setCurrentCell(1, 0);
    if (m_ctx.board) {
        rc::link::PortMatrixState state;
        state.ring = m_ring;
        state.address = m_gateway;
        m_ctx.board->publish(state);
        // m_published gates every later board access (writeTag, publishWrite, refreshWriteRows)
        // and the removal in dropWorkingCopies.
        m_published = true;
    }
    updateButtons();
    return true;
}

void TfmBriges::dropWorkingCopies()
{
    // Removes the published state before closing the matrix, and clears the flag so repeated calls
    // neither remove nor close twice.
    if (m_published && m_ctx.board)
        m_ctx.board->remove<rc::link::PortMatrixState>(m_ring);
    m_published = false;
    if (!m_matrix || !m_matrix->isOpen())
        return;
    try {
        // A close failure is only logged, since this runs from the destructor and from an accepted
        // close, where nothing can be undone.
        m_matrix->close();
    } catch (const rc::db::DbError& e) {
        qWarning().noquote() << "port matrix:" << e.message();
    }
}

// --- the grid
// ------------------------------------------------------------------------------------------------

void TfmBriges::fillGrid()
{
    const int n = m_matrix->size();
    // Blocks grid signals so rebuilding the items does not fire currentCellChanged, which would
    // validate and move buttons on half-built rows.
    const QSignalBlocker block(m_grid);
    m_grid->clear();
    m_grid->setRowCount(n);
    m_grid->setColumnCount(n);
    QStringList names;
    for (const MatrixHalfSet& h : m_matrix->halfSets())
        names << h.name;
    m_grid->setHorizontalHeaderLabels(names);
    m_grid->setVerticalHeaderLabels(names);
    QFont font = m_grid->font();
    font.setPointSize(15);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            item->setFont(font);
            item->setForeground(QColor(Qt::blue));
            // Diagonal items keep only the enabled flag, so they cannot be selected or edited.
            if (r == c)
                item->setFlags(Qt::ItemIsEnabled);
            m_grid->setItem(r, c, item);
        }
    }
    // New items start empty; paintCells fills every text and background from the matrix.
    paintCells();
}

void TfmBriges::paintCells()
{
    // Repaints all n×n cells; signals are blocked so setting texts does not reach the delegate or
    // change handlers.
    const QSignalBlocker block(m_grid);
    for (int r = 0; r < m_matrix->size(); ++r)
        for (int c = 0; c < m_matrix->size(); ++c)
            paintCell(r, c);
    if (m_ctx.settings) {
        m_greenShape->setPixmap(shape(m_ctx.settings->shapeGreen()));
        m_redShape->setPixmap(shape(m_ctx.settings->shapeRed()));
    }
    placeCellButtons();
}

// Text and colour of one cell: the diagonal gets the button colour and no text; others show the
// stored request unless this cell or its mirror holds typed, not yet validated text.
void TfmBriges::paintCell(int row, int column)
{
    QTableWidgetItem* item = m_grid->item(row, column);
    if (!item)
        return;
    if (row == column) {
        item->setBackground(palette().color(QPalette::Button));
        item->setText(QString());
        return;
    }
    const bool pending = m_editRow >= 0 && ((row == m_editRow && column == m_editColumn) ||
                                            (row == m_editColumn && column == m_editRow));
    // Example: with (2,5) pending and "12" typed, both (2,5) and (5,2) keep "12"; with nothing
    // typed yet (null text) both show the stored value.
    if (!pending || m_editText.isNull())
        item->setText(QString::number(m_matrix->request(row, column)));
    // The background always follows the stored value, not typed text, so colours change only after
    // validation.
    const int value = m_matrix->request(row, column);
    // An open ring greys every cell; a zero request clears the background; other values are green
    // when assigned and red when not, and without settings the background is left as it was.
    if (!m_ringClosed)
        item->setBackground(QColor(Qt::lightGray));
    else if (value == 0)
        item->setBackground(QBrush());
    else if (m_ctx.settings)
        item->setBackground(m_matrix->isAssigned(row, column) ? m_ctx.settings->shapeGreen()
                                                              : m_ctx.settings->shapeRed());
}

QString TfmBriges::cellText(int row, int column) const
{
    const QTableWidgetItem* item = m_grid->item(row, column);
    return item ? item->text() : QString();
}

// Returns the half-set ids of the current row and column, or (0,0) for no cell, a diagonal cell or
// an index beyond the matrix; actLinkExecute treats a first id of 0 as no selection.
std::pair<int, int> TfmBriges::selectedPair() const
{
    const int r = m_grid->currentRow();
    const int c = m_grid->currentColumn();
    if (r < 0 || c < 0 || r == c || r >= m_matrix->size() || c >= m_matrix->size())
        return {0, 0};
    return {m_matrix->halfSets()[r].id, m_matrix->halfSets()[c].id};
}

// Shows the +, − and link buttons on the current cell only while the ring is closed and the cell
// is off the diagonal and inside the matrix.
void TfmBriges::placeCellButtons()
{
    const int r = m_grid->currentRow();
    const int c = m_grid->currentColumn();
    const bool show =
        m_ringClosed && r >= 0 && c >= 0 && r != c && r < m_matrix->size() && c < m_matrix->size();
    if (!show) {
        m_cellButtons->hide();
        return;
    }
    const QRect rect = m_grid->visualRect(m_grid->model()->index(r, c));
    // The link button appears only for a cell showing a non-empty value other than "0", and is
    // usable only when the owner supplies a link window opener.
    m_link->setVisible(cellText(r, c) != QStringLiteral("0") && !cellText(r, c).isEmpty());
    m_link->setEnabled(bool(m_owner.linkWindowOpener()));
    m_cellButtons->adjustSize();
    // Aligns the panel to the cell's top-right corner, one pixel down, in viewport coordinates.
    m_cellButtons->move(rect.right() - m_cellButtons->width(), rect.top() + 1);
    m_cellButtons->show();
    m_cellButtons->raise();
}

// Only one pending edit is tracked, so any earlier one is validated before this cell takes over; a
// null m_editText marks that nothing has been typed yet.
void TfmBriges::beginEdit(int row, int column)
{
    validatePending();
    m_editRow = row;
    m_editColumn = column;
    m_editText = QString(); // null: nothing typed yet
    m_editorOpen = true;
}

// Records the typed text as the pending edit and copies it to the mirror cell (column,row) with
// signals blocked.
void TfmBriges::mirrorTyped(int row, int column, const QString& text)
{
    // The mirror cell shows what is typed at once; the change is checked later.
    m_editRow = row;
    m_editColumn = column;
    // A null text becomes an empty non-null string, so clearing the editor still counts as typed
    // and is validated as 0.
    m_editText = text.isNull() ? QStringLiteral("") : text;
    const QSignalBlocker block(m_grid);
    if (QTableWidgetItem* mirror = m_grid->item(column, row))
        mirror->setText(text);
    // Marks the plan modified on each keystroke, before the value is checked.
    setModified(true);
}

// Turns the pending typed text into a PortMatrix change, unless the same cell's editor is still
// open.
void TfmBriges::validatePending()
{
    if (m_editRow < 0 || m_editColumn < 0)
        return;
    const int row = m_editRow;
    const int column = m_editColumn;
    // Still being typed into: checked when the editor commits.
    if (m_editorOpen && m_grid->currentRow() == row && m_grid->currentColumn() == column)
        return;
    const QString text = m_editText.trimmed();
    const bool typed = !m_editText.isNull();
    // The pending state is cleared before any repaint or message, so reentrant calls from
    // paintCells or dialogs find nothing pending.
    m_editRow = -1;
    m_editColumn = -1;
    m_editText = QString();
    // An editor closed without typing only restores the shown values.
    if (!typed) {
        paintCells();
        return;
    }
    PortMatrix::Change change;
    try {
        // Empty text means 0; otherwise the validator limits the text to at most three digits, so
        // toInt gives 0..999.
        change = m_matrix->typed(row, column, text.isEmpty() ? 0 : text.toInt());
    } catch (const rc::db::DbError& e) {
        // Repaints first so both cells fall back to their stored values before the error is shown.
        paintCells();
        reportDbError(e.message());
        return;
    }
    applyChange(row, column, change);
}

// Repaints the edited cell and its mirror, marks the plan modified only when PortMatrix accepted
// the change, then shows any notice the change carries.
void TfmBriges::applyChange(int row, int column, const PortMatrix::Change& change)
{
    {
        const QSignalBlocker block(m_grid);
        paintCell(row, column);
        paintCell(column, row);
    }
    if (change.accepted)
        setModified(true);
    placeCellButtons();
    if (change.notice)
        showNotice(*change.notice);
}

// Commits any pending typed value first, so the increment starts from the validated stored value;
// the window is marked modified even if the increment is refused.
void TfmBriges::stepUp()
{
    validatePending();
    const int r = m_grid->currentRow();
    const int c = m_grid->currentColumn();
    if (r < 0 || c < 0 || r == c)
        return;
    setModified(true);
    try {
        applyChange(r, c, m_matrix->increment(r, c));
    } catch (const rc::db::DbError& e) {
        reportDbError(e.message());
    }
}

// Mirror of stepUp using decrement: pending text is validated first and the window is marked
// modified whatever PortMatrix decides.
void TfmBriges::stepDown()
{
    validatePending();
    const int r = m_grid->currentRow();
    const int c = m_grid->currentColumn();
    if (r < 0 || c < 0 || r == c)
        return;
    setModified(true);
    try {
        applyChange(r, c, m_matrix->decrement(r, c));
    } catch (const rc::db::DbError& e) {
        reportDbError(e.message());
    }
}

void TfmBriges::showNotice(const PortMatrix::Notice& notice)
{
    // The notice's error flag picks the error icon; otherwise it is shown as information.
    m_ctx.messages->show(notice.text, notice.caption,
                         notice.error ? MessageIcon::Error : MessageIcon::Information);
}

void TfmBriges::reportDbError(const QString& message)
{
    m_ctx.messages->error(message, QStringLiteral("Ошибка"));
}

// Handles + and − on the grid as stepUp and stepDown and consumes them; a grid resize repositions
// the cell buttons once layout has settled.
bool TfmBriges::eventFilter(QObject* watched, QEvent* event)
{
    // Keys typed into an open cell editor go to the editor, not here.
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Plus) {
            stepUp();
            return true;
        }
        if (key->key() == Qt::Key_Minus) {
            stepDown();
            return true;
        }
    }
    if (watched == m_grid && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &TfmBriges::placeCellButtons);
    return QWidget::eventFilter(watched, event);
}

// --- state
// ---------------------------------------------------------------------------------------------------

void TfmBriges::setModified(bool modified)
{
    // Every change of the flag refreshes the buttons, since Save is enabled from it.
    m_modified = modified;
    updateButtons();
}

void TfmBriges::setSettings(const RingSettings& settings)
{
    // The window counts as modified after any settings assignment, whether or not the values
    // differ.
    m_matrix->setSettings(settings);
    setModified(true);
}

// Repaints even after a failed recount, so the grid shows whatever the matrix holds.
void TfmBriges::recount()
{
    try {
        m_matrix->recount();
    } catch (const rc::db::DbError& e) {
        reportDbError(e.message());
    }
    paintCells();
}

// An open ring disables the grid and the button panel and greys their base; paintCells then greys
// the cells and placeCellButtons hides the cell buttons.
void TfmBriges::setRingClosed(bool closed)
{
    m_ringClosed = closed;
    m_grid->setEnabled(closed);
    m_buttonPanel->setEnabled(closed);
    QPalette p = m_grid->palette();
    p.setColor(QPalette::Base, closed ? palette().color(QPalette::Base) : QColor(Qt::lightGray));
    m_grid->setPalette(p);
    paintCells();
    updateButtons();
}

// Derives every button state from the modified flag, the owner's openers, write availability, the
// board's button tag and temporary storage; a nonzero tag counts as a write running.
void TfmBriges::updateButtons()
{
    const int tag = writeTag();
    m_save->setEnabled(m_modified);
    m_vc3->setEnabled(bool(m_owner.vc3SwitchWindowOpener()));
    m_vc3->setToolTip(m_owner.vc3SwitchWindowOpener()
                          ? QString()
                          : QStringLiteral("Недоступно: окно коммутатора VC-3 ещё не "
                                           "входит в программу"));
    // Writing needs write availability, no running write, and no plan left in temporary storage,
    // which closeEvent or a break record settles first.
    m_write->setEnabled(m_writeAvailable && tag == 0 && !m_temporaryStorage);
    m_write->setToolTip(m_writeAvailable ? QString()
                                         : QStringLiteral("Недоступно: запись матрицы в оборудование ещё не "
                                                          "входит в программу"));
    m_stop->setEnabled(tag != 0);
    // While a write runs nothing of the plan changes.
    const bool editable = tag == 0;
    for (QPushButton* b : {m_clear, m_assign, m_ethernet, m_control})
        b->setEnabled(editable);
    // Set after the opener check, so the VC-3 button stays disabled during a write even when its
    // window is available.
    if (!editable)
        m_vc3->setEnabled(false);
    m_grid->setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                           QAbstractItemView::AnyKeyPressed
                                     : QAbstractItemView::NoEditTriggers);
    m_cellButtons->setEnabled(editable);
}

// Clamps the range to at least 1 so a zero maximum never gives an indeterminate bar; e.g. (5,0)
// becomes maximum 1 and value 1.
void TfmBriges::setProgress(int value, int maximum)
{
    m_progress->setMaximum(std::max(1, maximum));
    m_progress->setValue(std::min(value, std::max(1, maximum)));
    // Repainted at once because progress is reported from inside long calls that do not return to
    // the event loop.
    m_progress->repaint();
}

// --- the buttons
// ---------------------------------------------------------------------------------------------

void TfmBriges::actClearExecute()
{
    // Commits any pending value first so it is not applied on top of a cleared matrix.
    validatePending();
    if (m_ctx.messages->ask(QStringLiteral("Очистить матрицу потоков?"), QStringLiteral("Очистить"),
                            MessageIcon::Question, Buttons::YesNo) != Answer::Yes)
        return;
    try {
        m_matrix->clear();
    } catch (const rc::db::DbError& e) {
        reportDbError(e.message());
    }
    // Repaints and marks modified even if clearing failed, since part of the matrix may already
    // have changed.
    paintCells();
    setModified(true);
}

// Each helper window is created once on first use, parented to this window so it is freed with it,
// and reused after that.
TfmPurpose* TfmBriges::purposeWindow()
{
    if (!m_purpose)
        m_purpose = new TfmPurpose(this);
    return m_purpose;
}

TfmOfficial* TfmBriges::ethernetWindow()
{
    if (!m_official)
        m_official = new TfmOfficial(this);
    return m_official;
}

TfmCCE* TfmBriges::controlWindow()
{
    if (!m_cce)
        m_cce = new TfmCCE(this);
    return m_cce;
}

// Asks for the purpose first (an empty choice cancels everything), then whether to assign ports;
// answering No skips ports but still assigns channels when the purpose asked for them.
void TfmBriges::actAutoPortExecute()
{
    validatePending();
    const std::optional<TfmPurpose::Choice> choice = purposeWindow()->ask();
    if (!choice)
        return;
    const QString question = choice->channels
                                 ? QStringLiteral("Назначить недостающие порты и каналы автоматически?")
                                 : QStringLiteral("Назначить недостающие порты автоматически?");
    const bool ports = m_ctx.messages->ask(question, QStringLiteral("Авторасстановка"), MessageIcon::Question,
                                           Buttons::YesNo) == Answer::Yes;
    // Passed to PortMatrix so its long assignment loops can drive the progress bar.
    const auto progress = [this](int value, int maximum) { setProgress(value, maximum); };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        if (ports) {
            setModified(true);
            setProgress(0, m_matrix->portProgressMaximum());
            m_matrix->assignPorts(progress);
            paintCells();
        }
        if (choice->channels) {
            setProgress(0, m_matrix->channelProgressMaximum());
            m_matrix->assignChannels(progress);
            const TransitReport report = m_matrix->rebuildTransit();
            // The wait cursor is lifted while the transit report is shown and set again
            // afterwards, keeping set and restore calls paired.
            QApplication::restoreOverrideCursor();
            reportTransitProblems(m_ctx, m_ring, report, m_matrix->working());
            QApplication::setOverrideCursor(Qt::WaitCursor);
            setModified(true);
        }
    } catch (const rc::db::DbError& e) {
        QApplication::restoreOverrideCursor();
        paintCells();
        reportDbError(e.message());
        return;
    }
    QApplication::restoreOverrideCursor();
    paintCells();
}

// Commits pending typing and asks before saving; an unmodified plan counts as saved. With closing
// true a No answer returns true so the close proceeds and discards the edits; from the button it
// returns false.
bool TfmBriges::save(bool closing)
{
    validatePending();
    if (!m_modified)
        return true;
    if (m_ctx.messages->ask(QStringLiteral("Сохранить изменения в матрице потоков?"), SaveCaption,
                            MessageIcon::Question, Buttons::YesNo) != Answer::Yes)
        return closing;
    TransitReport report;
    QString refusal;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        refusal = m_matrix->save(&report);
    } catch (const rc::db::DbError& e) {
        QApplication::restoreOverrideCursor();
        reportDbError(e.message());
        return false;
    }
    QApplication::restoreOverrideCursor();
    // A refusal from PortMatrix keeps the window modified and returns false, which also stops a
    // close in closeEvent.
    if (!refusal.isEmpty()) {
        m_ctx.messages->error(refusal, QStringLiteral("Ошибка"));
        return false;
    }
    reportTransitProblems(m_ctx, m_ring, report, m_matrix->working());
    // After a successful save the owner is told, the journal records it, and the modified flag is
    // cleared before saved is emitted.
    m_owner.matrixSaved(*this);
    m_ctx.journal->write(rc::shell::UserJournal::Matrix, QStringLiteral("Сохранение в базу данных"), 0,
                         m_ring);
    setModified(false);
    emit saved();
    return true;
}

void TfmBriges::actPrintExecute()
{
    validatePending();
    // Suggests a file named after the ring in the documents folder, or in the home folder when
    // that location is empty or missing.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested =
        QDir(!documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath())
            .filePath(m_matrix->ringName() + QStringLiteral(" - матрица потоков.xlsx"));
    const QString path = m_ctx.messages->saveFileName(
        QStringLiteral("Печать"), suggested, QStringLiteral("Книга Excel (*.xlsx)"), QStringLiteral("xlsx"));
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty())
        return;
    QString error;
    try {
        error = MatrixReport::write(path, m_matrix->ringName(), m_matrix->plan());
    } catch (const std::exception& e) {
        // Any std::exception from the report writer is turned into error text and handled like a
        // returned error.
        error = QString::fromLocal8Bit(e.what());
    }
    if (!error.isEmpty()) {
        // The detailed error goes only to the log; the user sees a general failure message, and
        // the journal records printing only on success.
        qWarning().noquote() << "port matrix report:" << error;
        m_ctx.messages->error(QStringLiteral("Сбой в системе.\r\nНе удалось создать отчет."),
                              QStringLiteral("Ошибка"));
        return;
    }
    m_ctx.journal->write(rc::shell::UserJournal::Matrix, QStringLiteral("Печать"), 0, m_ring);
}

// The ring-wide channel windows ("Ethernet", "Дополнительные каналы"): asked on the working copies, their
// warnings through the message service, the settings they give taken for the ring.
template <class Window> void TfmBriges::askRingSettings(Window* window)
{
    validatePending();
    const RingChannels channels(m_matrix->working(), m_matrix->settings());
    setSettings(window->ask(channels, [this](const QString& text, const QString& caption) {
        m_ctx.messages->show(text, caption, MessageIcon::Warning);
    }));
}

void TfmBriges::actEthernetExecute()
{
    askRingSettings(ethernetWindow());
}

void TfmBriges::actControlExecute()
{
    askRingSettings(controlWindow());
}

void TfmBriges::actVc3Execute()
{
    validatePending();
    if (const auto& opener = m_owner.vc3SwitchWindowOpener())
        opener(*this);
}

void TfmBriges::actLinkExecute()
{
    validatePending();
    const auto [row, column] = selectedPair();
    if (row == 0 || cellText(m_grid->currentRow(), m_grid->currentColumn()) == QStringLiteral("0"))
        return;
    if (const auto& opener = m_owner.linkWindowOpener())
        opener(*this, row, column);
}

// --- writing into the equipment
// -----------------------------------------------------------------------------

int TfmBriges::writeTag() const
{
    if (!m_ctx.board || !m_published)
        return 0;
    const std::optional<rc::link::PortMatrixState> state =
        m_ctx.board->find<rc::link::PortMatrixState>(m_ring);
    return state ? state->buttonTag : 0;
}

void TfmBriges::setWriteAvailable(bool available)
{
    m_writeAvailable = available;
    updateButtons();
}

// Updates this ring's published state with a button tag and the gateway address, and with withRows
// also the device list and the ring settings the engine should send.
void TfmBriges::publishWrite(int tag, bool withRows)
{
    if (!m_ctx.board || !m_published)
        return;
    QList<rc::link::ProgressRow> rows;
    if (withRows) {
        // One row per visible device of this ring, ordered by device and id, stored as serial
        // number, name and an empty third field; the query can throw DbError, which startWrite
        // catches.
        QSqlQuery q = rc::db::execOrThrow(
            m_ctx.db(),
            QStringLiteral(
                "select name,serialnumber from devices where visible=true and loop=? order by device,id"),
            {m_ring});
        while (q.next())
            rows.append({q.value(1).toString(), q.value(0).toString(), QString()});
    }
    // The write sends the window's own ring settings (saved or not), as the matrix shows them.
    const RingSettings& r = m_matrix->settings();
    const QVariantMap settings{
        {QStringLiteral("ethd"), r.ethd},          {QStringLiteral("ethw"), r.ethw},
        {QStringLiteral("ethe"), r.ethe},          {QStringLiteral("cceoff"), r.cceoff},
        {QStringLiteral("cce11"), r.cce11},        {QStringLiteral("cce12"), r.cce12},
        {QStringLiteral("vc3w"), r.vc3w},          {QStringLiteral("vc3e"), r.vc3e},
        {QStringLiteral("we100"), r.vc3Switch[0]}, {QStringLiteral("we200"), r.vc3Switch[1]},
        {QStringLiteral("we300"), r.vc3Switch[2]}};
    // Without withRows only the tag and address change, so the rows and settings of the running
    // write stay as published.
    m_ctx.board->modify<rc::link::PortMatrixState>(m_ring, [&](rc::link::PortMatrixState& s) {
        s.buttonTag = tag;
        s.address = m_gateway;
        if (withRows) {
            s.rows = rows;
            s.settings = settings;
        }
    });
    // A nonzero tag also signals the board that a new job is waiting.
    if (tag != 0)
        m_ctx.board->raiseNewJob();
}

// Starts a write only when writing is available, none is running and the engine is not busy with
// another exchange; the transit is rebuilt and reported from the current plan before it is
// published with tag 1.
void TfmBriges::startWrite()
{
    validatePending();
    if (!m_writeAvailable || writeTag() != 0 || busyExchange(m_owner.engineActivity()))
        return;
    try {
        const TransitReport report = m_matrix->rebuildTransit();
        reportTransitProblems(m_ctx, m_ring, report, m_matrix->working());
        m_unsavedAtWrite = m_modified;
        publishWrite(1, true);
    } catch (const rc::db::DbError& e) {
        reportDbError(e.message());
        return;
    }
    // The panel is reset and shown only after the publish succeeded, so a database error leaves no
    // panel for a write that never started.
    m_writePanel->setNote(QString());
    refreshWriteRows();
    m_writePanel->show();
    updateButtons();
}

// Publishes tag 2 before asking, then rechecks the tag, since records handled during the modal
// question may have ended the write.
void TfmBriges::stopWrite()
{
    if (writeTag() == 0)
        return;
    publishWrite(2, false); // the engine waits for the answer
    const bool stop =
        m_ctx.messages->ask(QStringLiteral("Прервать запись настроек кольца в оборудование?"),
                            QStringLiteral("Внимание"), MessageIcon::Question, Buttons::YesNo) == Answer::Yes;
    if (writeTag() == 0)
        return; // ended meanwhile
    // Yes publishes tag 3 and shows a wait note; No publishes tag 1 again.
    if (stop) {
        m_writePanel->setNote(QStringLiteral("Подождите, пожалуйста"));
        publishWrite(3, false);
    } else {
        publishWrite(1, false);
    }
    updateButtons();
}

// Copies the progress rows from this ring's published state into the write panel, if the state
// exists.
void TfmBriges::refreshWriteRows()
{
    if (!m_ctx.board || !m_published)
        return;
    if (const std::optional<rc::link::PortMatrixState> state =
            m_ctx.board->find<rc::link::PortMatrixState>(m_ring))
        m_writePanel->setRows(state->rows);
}

// Handles only records for this ring's port matrix window: writeEnded, writeMessage and break;
// every matching record ends with a rows and buttons refresh.
void TfmBriges::takeRecord(const rc::link::WindowRecord& record)
{
    if (record.window != rc::link::WindowKind::PortMatrix || record.ring != m_ring)
        return;
    if (record.what == QStringLiteral("writeEnded")) {
        afterWrite(record.values);
    } else if (record.what == QStringLiteral("writeMessage")) {
        // The icon value maps to error or warning; anything else, including a missing value, shows
        // as information.
        const QString icon = record.values.value(QStringLiteral("icon")).toString();
        m_ctx.messages->show(record.values.value(QStringLiteral("text")).toString(),
                             record.values.value(QStringLiteral("caption")).toString(),
                             icon == QStringLiteral("error")     ? MessageIcon::Error
                             : icon == QStringLiteral("warning") ? MessageIcon::Warning
                                                                 : MessageIcon::Information);
    } else if (record.what == QStringLiteral("break")) {
        // A break clears temporary storage; if a close was waiting for it, the close is retried
        // from a zero timer, outside this record handler.
        m_writePanel->setNote(QString());
        m_temporaryStorage = false;
        refreshWriteRows();
        updateButtons();
        if (m_closeRequested)
            QTimer::singleShot(0, this, [this] { (parentWidget() ? parentWidget() : this)->close(); });
    }
    refreshWriteRows();
    updateButtons();
}

// Settles the outcome of a write: saved stores the ring settings in the database and clears
// temporary storage; written without saved leaves the plan in temporary storage for closeEvent to
// ask about; anything else clears it.
void TfmBriges::afterWrite(const QVariantMap& values)
{
    m_writePanel->setNote(QString());
    if (values.value(QStringLiteral("saved")).toBool()) {
        // Committed and saved everywhere: the ring settings the equipment now holds are stored.
        m_temporaryStorage = false;
        try {
            const QString refusal = m_matrix->settings().save(m_ctx.db(), m_ring);
            if (!refusal.isEmpty())
                m_ctx.messages->error(refusal, QStringLiteral("Ошибка"));
        } catch (const rc::db::DbError& e) {
            reportDbError(e.message());
        }
    } else if (values.value(QStringLiteral("written")).toBool()) {
        m_temporaryStorage = true;
    } else {
        m_temporaryStorage = false;
    }
    const QString text = values.value(QStringLiteral("text")).toString();
    // A non-empty text from the engine is shown as a warning after the storage state is set.
    if (!text.isEmpty())
        m_ctx.messages->show(text, QStringLiteral("Внимание"), MessageIcon::Warning);
    refreshWriteRows();
    updateButtons();
    // A close that was postponed for the write is retried from a zero timer once the outcome is
    // handled.
    if (m_closeRequested)
        QTimer::singleShot(0, this, [this] { (parentWidget() ? parentWidget() : this)->close(); });
}

// --- closing
// -------------------------------------------------------------------------------------------------

void TfmBriges::closeEvent(QCloseEvent* event)
{
    const bool programEnding = m_ctx.frame && m_ctx.frame->exiting();
    validatePending();
    if (!programEnding) {
        // With the plan in temporary storage and the engine free, the user chooses to keep or
        // discard it; the close is ignored and retried after the engine's answer through
        // m_closeRequested.
        if (m_temporaryStorage && writeTag() == 0 && !busyExchange(m_owner.engineActivity()) && m_ctx.board) {
            // The plan is in the equipment's temporary storage: keep it or discard it, then close.
            const bool keep =
                m_ctx.messages->ask(
                    QStringLiteral("Хотите прописать из временного хранилища в постоянную память?"),
                    SaveCaption, MessageIcon::Question, Buttons::YesNo) == Answer::Yes;
            m_temporaryStorage = false;
            m_closeRequested = true;
            m_writePanel->setNote(QStringLiteral("Подождите, пожалуйста"));
            m_writePanel->show();
            // Keeping publishes tag 6 and discarding tag 3.
            publishWrite(keep ? 6 : 3, false);
            updateButtons();
            event->ignore();
            return;
        }
        // A running write is asked to stop first; the close is retried once the write ends or
        // breaks.
        if (writeTag() != 0) {
            m_closeRequested = true;
            stopWrite();
            event->ignore();
            return;
        }
    }
    // A failed or refused save keeps the window open; save(true) returns true on a No answer, so
    // the edits are discarded.
    if (m_modified && !save(true) && !programEnding) {
        event->ignore();
        return;
    }
    event->accept();
    // Once accepted, the working copies and published state are dropped, the window is
    // unregistered, and the owner is told this ring's matrix closed.
    dropWorkingCopies();
    if (m_ctx.children)
        m_ctx.children->remove(this);
    m_owner.matrixClosed(m_ring);
    QWidget::closeEvent(event);
}

} // namespace rc::config
