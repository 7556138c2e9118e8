/*
 * Holds the port matrix's link dialogs and the installer that wires them in. TfmLinkSetup owns a
 * LinkAssignment and rebuilds its tree from the entries after every action. A cell activation goes
 * to the partner chooser (TfmDeviceFrom), the channel chooser (TfmJoinRes) or a menu of modes.
 * TfmJoinRes writes every click straight into that assignment. TfmCommutVC3 edits the ring's three
 * VC-3 group switches and, after confirmation, clears a group in use at once. The link opener
 * opens the assignment, runs the window modally, closes the assignment and then recounts the
 * matrix.
 */
#include "config/matrix/LinkWindows.h"

#include "config/matrix/PortMatrixWindows.h"
#include "config/matrix/TfmBriges.h"
#include "db/Database.h"
#include "db/SqlUtil.h"
#include "shell/MessageService.h"
#include "shell/ShellContext.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

namespace rc::config {

using rc::shell::Answer;
using rc::shell::Buttons;
using rc::shell::MessageIcon;

namespace {

// Cell colours for paint and the legend; the Lime and Fuchsia squares of the legend must stay
// equal to the colours paint uses for B's columns.
const QColor Silver(192, 192, 192);
const QColor Grey(128, 128, 128);
const QColor Lime(0, 255, 0);
const QColor Fuchsia(255, 0, 255);
const QColor StreamBack(235, 236, 236);
const QColor Red(255, 0, 0);

// Builds a 14×14 framed swatch; the colour goes in the Window role, which is painted only because
// autoFillBackground is on.
QLabel* square(const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(14, 14);
    label->setAutoFillBackground(true);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, colour);
    label->setPalette(p);
    label->setFrameShape(QFrame::Box);
    return label;
}

} // namespace

// --- TfmDeviceFrom -----------------------------------------------------------------------------------------

TfmDeviceFrom::TfmDeviceFrom(QWidget* parent)
    : CenteredPanelDialog(parent)
    , m_list(new QTreeWidget(panel()))
    , m_ok(new QPushButton(QStringLiteral("ОК"), panel()))
{
    setObjectName(QStringLiteral("fmDeviceFrom"));
    m_list->setObjectName(QStringLiteral("cxGrid"));
    m_list->setColumnCount(1);
    m_list->setRootIsDecorated(true);
    m_list->setMinimumSize(260, 300);
    m_ok->setObjectName(QStringLiteral("BtOk"));
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), panel());
    cancel->setObjectName(QStringLiteral("BtCancel"));
    auto* layout = new QVBoxLayout(panel());
    layout->addWidget(m_list);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Accepts only on a candidate row: group rows store no UserRole data, so toInt gives 0, and a
    // candidate whose kod is 0 is ignored as well.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item && item->data(0, Qt::UserRole).toInt() != 0)
            accept();
    });
    setOpeningFocus(m_ok, m_list);
}

void TfmDeviceFrom::setup(const QString& nameB, const QList<PartnerCandidate>& candidates)
{
    setWindowTitle(nameB);
    m_list->clear();
    m_list->setHeaderLabels({nameB});
    // Grouped by slot, ascending; within a slot in the candidates' order.
    std::map<int, QList<const PartnerCandidate*>> plates;
    // Stores pointers into candidates, which live for this whole call; the map's key order makes
    // the slots ascend, e.g. slots 5, 2, 5 give group 2 and then group 5 with two rows.
    for (const PartnerCandidate& c : candidates)
        plates[c.slot].append(&c);
    QTreeWidgetItem* first = nullptr;
    for (const auto& [slot, list] : plates) {
        auto* group = new QTreeWidgetItem(m_list, {QStringLiteral("Плата: %1").arg(slot)});
        // Group rows are enabled but not selectable; they carry no kod, so selected() reads 0 for
        // them.
        group->setFlags(Qt::ItemIsEnabled);
        for (const PartnerCandidate* c : list) {
            auto* item = new QTreeWidgetItem(group, {c->name});
            // The candidate's kod is the value selected() and ask() return.
            item->setData(0, Qt::UserRole, c->kod);
            if (!first)
                first = item;
        }
    }
    m_list->expandAll();
    // Preselects the first candidate of the lowest slot; with no candidates, first stays null,
    // nothing is current and selected() gives 0.
    m_list->setCurrentItem(first);
}

int TfmDeviceFrom::selected() const
{
    const QTreeWidgetItem* item = m_list->currentItem();
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

void TfmDeviceFrom::select(int kod)
{
    // Walks every row, groups included; when several rows hold the kod the last one becomes
    // current, and an absent kod leaves the current row as it was.
    for (QTreeWidgetItemIterator it(m_list); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == kod)
            m_list->setCurrentItem(*it);
}

std::optional<int> TfmDeviceFrom::ask(const QString& nameB, const QList<PartnerCandidate>& candidates)
{
    // The list is rebuilt on every call, before the modal loop; a rejection gives nullopt, an
    // acceptance gives the current row's kod.
    setup(nameB, candidates);
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return selected();
}

// --- TfmJoinRes --------------------------------------------------------------------------------------------

TfmJoinRes::TfmJoinRes(QWidget* parent)
    : CenteredPanelDialog(parent)
    , m_west(new QToolButton(panel()))
    , m_east(new QToolButton(panel()))
    , m_channels(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("fmJoinRes"));
    auto* layout = new QVBoxLayout(panel());
    auto* directions = new QHBoxLayout;
    auto* directionGroup = new QButtonGroup(this);
    // Both direction buttons get the same setup; directionGroup is exclusive, so checking one
    // unchecks the other.
    for (auto [button, text, name] :
         {std::tuple{m_west, "Запад", "SB_W"}, std::tuple{m_east, "Восток", "SB_E"}}) {
        button->setText(QString::fromUtf8(text));
        button->setObjectName(QLatin1String(name));
        button->setCheckable(true);
        button->setMinimumWidth(90);
        directionGroup->addButton(button);
        directions->addWidget(button);
    }
    directionGroup->setExclusive(true);
    auto* none = new QToolButton(panel());
    none->setObjectName(QStringLiteral("Channel0"));
    none->setText(QStringLiteral("..."));
    none->setCheckable(true);
    none->setMinimumWidth(52);
    // The none button has id 0 in both the group and m_buttons, so refresh and applyPressed handle
    // it like a channel at index 0.
    m_channels->addButton(none, 0);
    m_buttons.insert(0, none);
    directions->addStretch();
    directions->addWidget(none);
    layout->addLayout(directions);
    // Three boxes titled 100, 200 and 300, each with ChannelsPerVc3 buttons whose ids start at
    // vc3FirstChannel(g).
    for (int g = 1; g <= 3; ++g) {
        auto* box = new QGroupBox(QString::number(g * 100), panel());
        auto* grid = new QGridLayout(box);
        grid->setSpacing(2);
        for (int i = 0; i < ChannelsPerVc3; ++i) {
            const int channel = vc3FirstChannel(g) + i;
            auto* button = new QToolButton(box);
            button->setObjectName(QStringLiteral("Channel%1").arg(channel));
            button->setCheckable(true);
            button->setMinimumWidth(52);
            // Rows of 11: index i goes to row i / 11 and column i % 11, e.g. i = 13 lands at row
            // 1, column 2.
            grid->addWidget(button, i / 11, i % 11);
            // The group id is the channel number, which is what idClicked and checkedId report.
            m_channels->addButton(button, channel);
            m_buttons.insert(channel, button);
        }
        layout->addWidget(box);
    }
    m_channels->setExclusive(true);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), panel());
    close->setObjectName(QStringLiteral("BtClose"));
    close->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(close);
    layout->addLayout(row);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Any channel click, the none button included, is applied to the working copy at once.
    connect(m_channels, &QButtonGroup::idClicked, this, [this](int) { applyPressed(); });
    // Direction clicks go through clickDirection, so availability is recomputed before the checked
    // channel is applied again.
    connect(m_west, &QToolButton::clicked, this, [this] { clickDirection(Side::West); });
    connect(m_east, &QToolButton::clicked, this, [this] { clickDirection(Side::East); });
}

QAbstractButton* TfmJoinRes::channelButton(int channel) const
{
    return m_buttons.value(channel);
}

Side TfmJoinRes::direction() const
{
    // West unless East is checked, so with neither checked the chooser works as West.
    return m_east->isChecked() ? Side::East : Side::West;
}

void TfmJoinRes::setup(LinkAssignment& cell, const ChooserSetup& setup)
{
    // Only a pointer is kept; run calls setup and exec within one call, so the cell outlives the
    // modal loop.
    m_cell = &cell;
    m_setup = setup;
    setWindowTitle(setup.title);
    m_west->setEnabled(setup.westEnabled);
    m_east->setEnabled(setup.eastEnabled);
    (setup.pressed == Side::West ? m_west : m_east)->setChecked(true);
    refresh();
    // An exclusive group will not uncheck its checked button, so exclusivity is dropped while
    // every button is cleared and is restored afterwards.
    m_channels->setExclusive(false);
    for (QToolButton* b : std::as_const(m_buttons))
        b->setChecked(false);
    m_channels->setExclusive(true);
    // The end's current channel is enabled even when available() ruled it out, so its existing
    // choice stays visible and checked; an unknown number checks nothing.
    if (QToolButton* current = m_buttons.value(setup.current)) {
        current->setEnabled(true);
        current->setChecked(true);
        current->setFocus();
    }
}

void TfmJoinRes::refresh()
{
    const Side d = direction();
    // One flag per channel index from 0 to ChannelCount in the chosen direction, indexed directly
    // by the button's key.
    const std::array<bool, ChannelCount + 1> open = m_cell->available(m_setup, d);
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        // The none button keeps its "..." text; channel buttons are relabelled because channelText
        // depends on the direction.
        if (it.key() != 0)
            it.value()->setText(channelText(d, it.key()));
        it.value()->setEnabled(open[std::size_t(it.key())]);
    }
}

void TfmJoinRes::applyPressed()
{
    const int id = m_channels->checkedId();
    QAbstractButton* pressed = m_buttons.value(id);
    // A checked but disabled button, or no checked button at all (checkedId gives -1, which finds
    // no button), is applied as channel 0.
    const int channel = pressed && pressed->isEnabled() && id > 0 ? id : 0;
    try {
        m_cell->apply(m_setup, channel, direction());
    } catch (const rc::db::DbError& e) {
        // The failure text is kept for run to return, and the chooser closes as rejected.
        m_error = e.message();
        reject();
    }
}

void TfmJoinRes::clickChannel(int channel)
{
    // Goes through click(), so the group emits idClicked and applyPressed runs as it does for the
    // operator; disabled or unknown channels are ignored.
    if (QToolButton* b = m_buttons.value(channel); b && b->isEnabled())
        b->click();
}

void TfmJoinRes::clickDirection(Side side)
{
    QToolButton* b = side == Side::West ? m_west : m_east;
    if (!b->isEnabled())
        return;
    // Check, then refresh for the new direction, then applyPressed writes the checked channel in
    // that direction, or 0 if refresh has just disabled it.
    b->setChecked(true);
    refresh();
    applyPressed();
}

QString TfmJoinRes::run(LinkAssignment& cell, const ChooserSetup& setup)
{
    // Cleared first so an earlier run's error is not returned again; exec's result is not used,
    // since "Закрыть" accepts and only an error rejects.
    m_error.clear();
    this->setup(cell, setup);
    exec();
    return m_error;
}

// --- TfmLinkSetup ------------------------------------------------------------------------------------------

TfmLinkSetup::TfmLinkSetup(rc::shell::MessageService& messages, QWidget* parent)
    : QDialog(parent)
    , m_messages(messages)
    , m_bandA(new QLabel(this))
    , m_bandB(new QLabel(this))
    , m_tree(new QTreeWidget(this))
    , m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("fmLinkSetup"));
    setWindowTitle(QStringLiteral("Назначение связей"));
    m_tree->setObjectName(QStringLiteral("cxDBTreeList"));
    m_tree->setColumnCount(ColumnCount);
    m_tree->setHeaderLabels({QStringLiteral("Порт"), QStringLiteral("Связь"), QStringLiteral("Защита"),
                             QStringLiteral("Режим защиты"), QStringLiteral("Порт"), QStringLiteral("Связь"),
                             QStringLiteral("Защита"), QStringLiteral("Режим защиты")});
    m_tree->setSortingEnabled(false);
    m_tree->header()->setSectionsClickable(false);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The filter handles Delete, Enter, F4 and the arrows before QTreeWidget sees them.
    m_tree->installEventFilter(this);
    // Each column is as wide as the word "динамический" plus 24, and the port column of A gets
    // another 20.
    const int width = fontMetrics().horizontalAdvance(QStringLiteral("динамический")) + 24;
    for (int c = 0; c < ColumnCount; ++c)
        m_tree->setColumnWidth(c, c == PortA ? width + 20 : width);
    QFont bold = m_bandA->font();
    bold.setBold(true);
    m_bandA->setFont(bold);
    m_bandB->setFont(bold);
    m_bandA->setObjectName(QStringLiteral("BandA"));
    m_bandB->setObjectName(QStringLiteral("BandB"));
    m_status->setObjectName(QStringLiteral("LbStatus"));
    m_status->setFont(bold);
    auto* bands = new QHBoxLayout;
    bands->addWidget(m_bandA, 1, Qt::AlignCenter);
    bands->addWidget(m_bandB, 1, Qt::AlignCenter);
    auto* legend = new QHBoxLayout;
    legend->addWidget(square(Lime, this));
    legend->addWidget(new QLabel(QStringLiteral("порты, занятые текущими пунктами"), this));
    legend->addSpacing(16);
    legend->addWidget(square(Fuchsia, this));
    legend->addWidget(new QLabel(QStringLiteral("порты, занятые другими пунктами"), this));
    legend->addStretch();
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("BtClose"));
    // Not auto-default, so Enter does not press "Закрыть" through the dialog's default button.
    close->setAutoDefault(false);
    legend->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bands);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_status);
    layout->addLayout(legend);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &TfmLinkSetup::activate);
    // Eight columns plus 80, but never under 760; e.g. width 100 gives max(880, 760) = 880.
    resize(std::max(8 * width + 80, 760), 520);
}

TfmDeviceFrom* TfmLinkSetup::partnerWindow()
{
    // Created on first use, parented to this window, and reused for every later choice.
    if (!m_partner)
        m_partner = new TfmDeviceFrom(this);
    return m_partner;
}

TfmJoinRes* TfmLinkSetup::channelWindow()
{
    if (!m_channel)
        m_channel = new TfmJoinRes(this);
    return m_channel;
}

void TfmLinkSetup::setup(std::unique_ptr<LinkAssignment> cell)
{
    // Takes ownership; open() runs before fill reads the names, entries and status.
    m_cell = std::move(cell);
    m_cell->open();
    m_bandA->setText(m_cell->nameA());
    m_bandB->setText(m_cell->nameB());
    fill();
    m_tree->setFocus();
}

void TfmLinkSetup::fill()
{
    // The current node and column are saved before clearing, so the same cell is current again
    // after the rebuild.
    const int current = currentNode();
    const int column = std::max(0, m_tree->currentColumn());
    m_tree->clear();
    m_items.clear();
    for (const LinkEntry& e : m_cell->entries()) {
        // A row whose parent has not appeared earlier in entries(), or whose parentId is 0, goes
        // to the top level.
        QTreeWidgetItem* parent = m_items.value(e.parentId);
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        item->setData(0, Qt::UserRole, e.id);
        item->setText(PortA, e.name1);
        // Plate rows show only their name; port rows fill both ends.
        if (!e.isPlate()) {
            item->setText(WorkingA, e.calcW1());
            item->setText(ProtectionA, e.calcP1());
            item->setText(ModeA, e.prmd1);
            item->setText(PortB, e.name2);
            item->setText(WorkingB, e.calcW2());
            item->setText(ProtectionB, e.calcP2());
            // B's mode is shown only when the port has a partner.
            item->setText(ModeB, e.hasPartner() ? e.prmd2 : QString());
        }
        paint(item, e);
        m_items.insert(e.id, item);
    }
    // Plates expanded, ports collapsed.
    for (const LinkEntry& e : m_cell->entries())
        if (e.isPlate())
            m_items.value(e.id)->setExpanded(true);
    const bool complete = m_cell->isComplete();
    m_status->setText(m_cell->status());
    QPalette p = m_status->palette();
    // Blue when the assignment is complete, red otherwise.
    p.setColor(QPalette::WindowText, complete ? QColor(Qt::blue) : QColor(Qt::red));
    m_status->setPalette(p);
    // A node that is gone, or 0, leaves no current row.
    if (QTreeWidgetItem* item = m_items.value(current))
        m_tree->setCurrentItem(item, column);
}

void TfmLinkSetup::paint(QTreeWidgetItem* item, const LinkEntry& e)
{
    // The rules run in order and later ones override earlier ones; e.g. on a stream port linked to
    // B, B's columns end up StreamBack, not Lime, because the stream rule follows.
    const auto back = [item](int column, const QColor& colour) { item->setBackground(column, colour); };
    const auto text = [item](int column, const QColor& colour) { item->setForeground(column, colour); };
    for (int c = PortA; c <= ModeA; ++c)
        back(c, Silver);
    // Plate rows are grey across all columns and skip every other rule.
    if (e.isPlate()) {
        for (int c = 0; c < ColumnCount; ++c)
            back(c, Grey);
        return;
    }
    // A mode's text is grey when that end has no protection channel.
    text(ModeA, e.calcP1().isEmpty() ? Grey : QColor(Qt::black));
    text(ModeB, e.calcP2().isEmpty() ? Grey : QColor(Qt::black));
    if (e.linkedToB)
        for (int c = PortB; c <= ModeB; ++c)
            back(c, Lime);
    if (e.isStream()) {
        for (int c = PortA; c <= ModeA; ++c)
            back(c, StreamBack);
        if (!e.name2.isEmpty())
            for (int c = PortB; c <= ModeB; ++c)
                back(c, StreamBack);
    }
    if (e.isPort() && !e.name2.isEmpty() && !e.linkedToB)
        for (int c = PortB; c <= ModeB; ++c)
            back(c, Fuchsia);
    // A partnered port with no working channel on A is flagged red; ports that carry streams are
    // exempt.
    if (!e.carriesStreams() && e.hasPartner() && e.calcW1().isEmpty())
        back(WorkingA, Red);
    // Protection is flagged red on the end that lacks it when the other end has it.
    if (e.calcP1().isEmpty() && !e.calcP2().isEmpty())
        back(ProtectionA, Red);
    if (e.carriesStreams())
        text(ModeA, Silver);
    if (!e.carriesStreams() && e.hasPartner() && e.calcW2().isEmpty())
        back(WorkingB, Red);
    if (e.calcP2().isEmpty() && !e.calcP1().isEmpty())
        back(ProtectionB, Red);
    if (e.carriesStreams())
        text(ModeB, !e.hasPartner() ? QColor(Qt::white) : e.linkedToB ? Lime : Fuchsia);
}

int TfmLinkSetup::currentNode() const
{
    const QTreeWidgetItem* item = m_tree->currentItem();
    // The row's entry id, or 0 with no current row; the choose actions read 0 as "use the current
    // row".
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

void TfmLinkSetup::setCurrent(int node)
{
    if (QTreeWidgetItem* item = m_items.value(node))
        m_tree->setCurrentItem(item);
}

void TfmLinkSetup::reportDbError(const QString& message)
{
    m_messages.error(message, QStringLiteral("Ошибка"));
}

void TfmLinkSetup::choosePartner(int node)
{
    if (node == 0)
        node = currentNode();
    try {
        // Where no partner can be chosen, nothing opens and the tree is not refilled.
        if (!m_cell->canChoosePartner(node))
            return;
        const std::optional<int> kod = partnerWindow()->ask(m_cell->nameB(), m_cell->candidates(node));
        // "Отмена", or an accepted choice with no row (kod 0), changes nothing and skips the
        // refill.
        if (!kod || *kod == 0)
            return;
        // A refusal is shown as a warning; the tree is still refilled below.
        if (const std::optional<QString> refusal = m_cell->choosePartner(node, *kod))
            m_messages.show(*refusal, QStringLiteral("Внимание"), MessageIcon::Warning);
    } catch (const rc::db::DbError& e) {
        reportDbError(e.message());
    }
    // Also reached after a database error, so the tree shows what the working copy now holds.
    fill();
}

void TfmLinkSetup::chooseChannel(LinkEnd end, ChannelField field, int node)
{
    if (node == 0)
        node = currentNode();
    try {
        // chooser() gives no setup for cells without a channel choice, and then only the refill
        // happens; a database error that the chooser returns as text is reported like a thrown
        // one.
        if (const std::optional<ChooserSetup> setup = m_cell->chooser(node, end, field))
            if (const QString error = channelWindow()->run(*m_cell, *setup); !error.isEmpty())
                reportDbError(error);
    } catch (const rc::db::DbError& e) {
        reportDbError(e.message());
    }
    fill();
}

void TfmLinkSetup::chooseMode(LinkEnd end, const QString& mode, int node)
{
    if (node == 0)
        node = currentNode();
    try {
        // An error is reported, and the tree is refilled either way.
        m_cell->setMode(node, end, mode);
    } catch (const rc::db::DbError& e) {
        reportDbError(e.message());
    }
    fill();
}

void TfmLinkSetup::removeCurrentLink()
{
    try {
        // False means nothing was removed and skips the refill; a database error is reported and
        // still refills.
        if (!m_cell->removeLink(currentNode()))
            return;
    } catch (const rc::db::DbError& e) {
        reportDbError(e.message());
    }
    fill();
}

void TfmLinkSetup::activate(QTreeWidgetItem* item, int column)
{
    if (!item)
        return;
    // The node is read from the given row, since a double click passes the clicked row, not
    // necessarily the current one.
    const int node = item->data(0, Qt::UserRole).toInt();
    switch (column) {
    case PortB:
        choosePartner(node);
        break;
    case WorkingA:
        chooseChannel(LinkEnd::A, ChannelField::Working, node);
        break;
    case ProtectionA:
        chooseChannel(LinkEnd::A, ChannelField::Protection, node);
        break;
    case WorkingB:
        chooseChannel(LinkEnd::B, ChannelField::Working, node);
        break;
    case ProtectionB:
        chooseChannel(LinkEnd::B, ChannelField::Protection, node);
        break;
    case ModeA:
    case ModeB: {
        const LinkEnd end = column == ModeA ? LinkEnd::A : LinkEnd::B;
        // Modes are offered only where that end's mode can be edited.
        if (!m_cell->canEditMode(node, end))
            return;
        QMenu menu(this);
        for (const QString& mode : protectionModes())
            menu.addAction(mode);
        // The menu opens under the cell: x comes from the column's header section and y from the
        // row's bottom, mapped from viewport to screen coordinates.
        const QRect cell = m_tree->visualItemRect(item);
        const int x = m_tree->header()->sectionViewportPosition(column);
        // Closing the menu without a choice gives null and changes nothing.
        if (QAction* chosen = menu.exec(m_tree->viewport()->mapToGlobal(QPoint(x, cell.bottom()))))
            chooseMode(end, chosen->text(), node);
        break;
    }
    default:
        break;
    }
}

bool TfmLinkSetup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tree && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        // Delete and Backspace remove the current row's link and are consumed.
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            removeCurrentLink();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F4:
            // Enter, Return and F4 act like a double click on the current cell.
            activate(m_tree->currentItem(), m_tree->currentColumn());
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right: {
            // The arrows move between the cells of a row; in the first column they open and close nodes.
            QTreeWidgetItem* item = m_tree->currentItem();
            const int column = m_tree->currentColumn();
            const bool left = key->key() == Qt::Key_Left;
            // In column 0, Left, and Right on a collapsed node with children, fall through to the
            // tree, which collapses or expands; Right on an expanded node or a leaf moves to
            // column 1.
            if (!item || (column == 0 && (left || (item->childCount() > 0 && !item->isExpanded()))))
                break;
            const int next = column + (left ? -1 : 1);
            // At either edge the key is still consumed without moving.
            if (next >= 0 && next < ColumnCount)
                m_tree->setCurrentItem(item, next);
            return true;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfmLinkSetup::keyPressEvent(QKeyEvent* event)
{
    // Delete and Backspace belong to the window while it is shown.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        removeCurrentLink();
        return;
    }
    QDialog::keyPressEvent(event);
}

// --- TfmCommutVC3 ------------------------------------------------------------------------------------------

TfmCommutVC3::TfmCommutVC3(rc::shell::ShellContext& ctx, QWidget* parent)
    : CenteredPanelDialog(parent)
    , m_ctx(ctx)
    , m_ok(new QPushButton(QStringLiteral("ОК"), panel()))
{
    setObjectName(QStringLiteral("fmCommutVC3"));
    setWindowTitle(QStringLiteral("Коммутатор VC-3"));
    auto* layout = new QVBoxLayout(panel());
    auto* grid = new QGridLayout;
    for (int g = 1; g <= 3; ++g) {
        auto* box = new QCheckBox(QString::number(g * 100), panel());
        box->setObjectName(QStringLiteral("CB%1").arg(g * 100));
        auto* mark = new QLabel(QStringLiteral("используется"), panel());
        mark->setObjectName(QStringLiteral("InUse%1").arg(g * 100));
        grid->addWidget(box, g - 1, 0);
        grid->addWidget(mark, g - 1, 1);
        // Index g - 1 holds group g, as in m_inUse and m_previous.
        m_boxes[std::size_t(g - 1)] = box;
        m_marks[std::size_t(g - 1)] = mark;
        // Each box passes its group number, 1 to 3, to boxToggled.
        connect(box, &QCheckBox::toggled, this, [this, g] { boxToggled(g); });
    }
    layout->addLayout(grid);
    panel()->setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + 120);
    m_ok->setObjectName(QStringLiteral("BtOk"));
    auto* close = new QPushButton(QStringLiteral("Закрыть"), panel());
    close->setObjectName(QStringLiteral("BtClose"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_ok);
    row->addWidget(close);
    layout->addLayout(row);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    setOpeningFocus(m_ok, m_boxes[0]);
}

void TfmCommutVC3::setup(TfmBriges& matrix)
{
    m_matrix = &matrix;
    const RingSettings& s = matrix.matrix().settings();
    // m_updating keeps boxToggled from treating the preset as clicks; m_previous records the
    // states to fall back to when a question is refused.
    m_updating = true;
    for (int g = 1; g <= 3; ++g) {
        m_boxes[std::size_t(g - 1)]->setChecked(s.vc3Switch[std::size_t(g - 1)]);
        m_previous[std::size_t(g - 1)] = s.vc3Switch[std::size_t(g - 1)];
    }
    m_updating = false;
    try {
        // The groups in use are read from the database; on failure no group is marked.
        m_inUse = vc3switch::inUse(m_ctx.db(), matrix.ringCode(), s);
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        m_inUse = {};
    }
    showMarks();
}

void TfmCommutVC3::showMarks()
{
    for (int g = 1; g <= 3; ++g)
        m_marks[std::size_t(g - 1)]->setVisible(m_inUse[std::size_t(g - 1)]);
}

std::array<bool, 3> TfmCommutVC3::states() const
{
    return {m_boxes[0]->isChecked(), m_boxes[1]->isChecked(), m_boxes[2]->isChecked()};
}

void TfmCommutVC3::clickBox(int group)
{
    // click() goes through toggled just as an operator click does; numbers outside 1 to 3 are
    // ignored.
    if (group >= 1 && group <= 3)
        m_boxes[std::size_t(group - 1)]->click();
}

void TfmCommutVC3::boxToggled(int group)
{
    // Ignores programmatic changes and any toggle before setup.
    if (m_updating || !m_matrix)
        return;
    const std::size_t i = std::size_t(group - 1);
    // A group that is not in use just toggles and marks the matrix modified.
    if (!m_inUse[i]) {
        m_previous[i] = m_boxes[i]->isChecked();
        m_matrix->setModified();
        return;
    }
    const QString caption = m_boxes[i]->text();
    const Answer answer = m_ctx.messages->ask(
        QStringLiteral("Эти каналы используются в матрице,\rхотите очистить каналы ") + caption + u'?',
        QStringLiteral("Внимание"), MessageIcon::Information, Buttons::OkCancel);
    // On refusal the box goes back to its previous state, and m_updating keeps that revert from
    // coming back here.
    if (answer != Answer::Ok) {
        m_updating = true;
        m_boxes[i]->setChecked(m_previous[i]);
        m_updating = false;
        return;
    }
    try {
        // clear() returns the settings with the colliding channels removed; they go into the
        // matrix and are recounted at once, before "ОК".
        const RingSettings cleared =
            vc3switch::clear(m_ctx.db(), m_matrix->ringCode(), group, m_matrix->matrix().settings());
        m_matrix->setSettings(cleared);
        m_matrix->recount();
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
    }
    // Whether or not clearing succeeded, the group is now treated as not in use, so the question
    // is not asked again in this window.
    m_matrix->setModified();
    m_inUse[i] = false;
    m_previous[i] = m_boxes[i]->isChecked();
    showMarks();
}

void TfmCommutVC3::run(TfmBriges& matrix)
{
    setup(matrix);
    if (exec() != QDialog::Accepted)
        return;
    // On "ОК" only the three switch states are written, over the settings as they are now, which
    // already hold any clearing done while the window was open.
    RingSettings s = matrix.matrix().settings();
    s.vc3Switch = states();
    matrix.setSettings(s);
}

// --- installation ------------------------------------------------------------------------------------------

void installLinkWindows(PortMatrixWindows& matrices, rc::shell::ShellContext& ctx)
{
    matrices.setLinkWindowOpener([&ctx](TfmBriges& matrix, int a, int b) {
        const PortMatrix& m = matrix.matrix();
        const int ia = m.indexOf(a);
        const int ib = m.indexOf(b);
        // If either port code is not in the matrix, no window opens.
        if (ia < 0 || ib < 0)
            return;
        TfmLinkSetup window(*ctx.messages, &matrix);
        try {
            // The assignment gets the cell's request and the current settings; if opening fails,
            // the opener returns before the matrix is marked modified.
            window.setup(std::make_unique<LinkAssignment>(ctx.db(), matrix.ringCode(), a, b,
                                                          m.request(ia, ib), m.settings()));
        } catch (const rc::db::DbError& e) {
            ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
            return;
        }
        // Marked modified as soon as the window opens, whether or not anything changes.
        matrix.setModified();
        window.exec();
        try {
            // close() runs after the modal loop however the window was closed, and recount runs
            // even if closing failed.
            window.cell().close();
        } catch (const rc::db::DbError& e) {
            ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        }
        matrix.recount();
    });
    matrices.setVc3SwitchWindowOpener([&ctx](TfmBriges& matrix) {
        // A new window is made for each opening, on the stack and parented to the matrix window.
        TfmCommutVC3 window(ctx, &matrix);
        window.run(matrix);
    });
}

} // namespace rc::config
