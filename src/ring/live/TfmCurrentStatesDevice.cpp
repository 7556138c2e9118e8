/*
 * Shows the current states of one half-set in two tabs, the main module and its expansion boards,
 * and exchanges them with a shared request board. Construction builds every widget once and files
 * it by object name in m_fields, m_lists, m_groups, m_buttons and m_portCaptions.
 * BuildCurrentStates then reads the half-set and its layout from the database, refills the lists
 * and shows or enables the parts the layout offers. publishView writes the open page, expanded
 * groups and chosen slot to the board under boardKey(), and the reset actions add command scripts
 * there and raise a new job. Records from the engine come back through takeRecord, whose values
 * reach the filed widgets by name.
 */
#include "ring/live/TfmCurrentStatesDevice.h"

#include "db/SqlUtil.h"
#include "link/monitor/parse/WindowRecords.h"
#include "ring/live/ControlDialogs.h"
#include "ring/live/LiveWidgets.h"
#include "shell/EngineBridge.h"
#include "shell/MessageService.h"
#include "shell/RightsService.h"
#include "shell/ShellContext.h"
#include "shell/SmallWindows.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace rc::ring::live {

using rc::link::CurrentStatesState;
using rc::link::TractErrorKind;
using rc::link::control::CounterReset;
using rc::link::parse::StateValue;

namespace {

constexpr int RetryPauseMs = 5000; // an unreachable half-set is asked again after this pause
// The message text compared in applyValues; a Message value equal to it starts the retry pause.
const QString DeviceNotFound = QStringLiteral("Не найдено устройство");

// The groups of the main page in the order of CurrentStatesState::MainGroup.
const char* const MainGroupNames[] = {"dxNB_OERR", "dxNB_Sync", "dxNB_J0",   "dxNB_J1",  "dxNB_V3ER",
                                      "dxNB_V3B8", "dxNB_V3TR", "dxNB_V3RD", "dxNB_C2RD"};
// The groups of a slot in the order of CurrentStatesState::BoardGroup.
const char* const BoardGroupNames[] = {"dxNavBarTRER", "dxNavBarJ2RD", "dxNavBarVCRD", "dxNavBarESTS",
                                       "dxNavBarEERR"};

// group must be a valid index into BoardGroupNames; the name is the kind's base plus the slot
// number, e.g. group 1 in slot 3 gives dxNavBarJ2RD3.
QString boardGroupName(int group, int slot)
{
    return QString::fromLatin1(BoardGroupNames[group]) + QString::number(slot);
}

struct ResetButtonName
{
    CounterReset button;
    const char* name;
};
// Gives each counter reset the object name its button gets in buildMainPage; a reset missing from
// this table leaves its button unnamed.
const ResetButtonName ResetButtons[] = {
    {CounterReset::OpticsWest, "cxButton1"}, {CounterReset::OpticsEast, "cxButton2"},
    {CounterReset::W100, "BTW100BREAK"},     {CounterReset::W200, "BTW200BREAK"},
    {CounterReset::W300, "BTW300BREAK"},     {CounterReset::E100, "BTE100BREAK"},
    {CounterReset::E200, "BTE200BREAK"},     {CounterReset::E300, "BTE300BREAK"},
    {CounterReset::Bip8West, "V3B8WBREAK"},  {CounterReset::Bip8East, "V3B8EBREAK"},
};

// A row's background is set cell by cell, so every column is painted; an empty QBrush restores the
// default look.
void paintRow(QTreeWidgetItem* item, const QBrush& brush)
{
    for (int c = 0; c < item->columnCount(); ++c)
        item->setBackground(c, brush);
}

QString durationZero()
{
    return QStringLiteral("0:00:00");
}

} // namespace

// The order matters: both pages are built before BuildCurrentStates, so applyLayout finds every
// widget by name, and the tab signal is connected after the tabs are added, so adding them
// publishes nothing.
TfmCurrentStatesDevice::TfmCurrentStatesDevice(rc::shell::ShellContext& ctx, int ring, int device,
                                               QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_ring(ring)
    , m_device(device)
    , m_message(new MessagePanel(this))
    , m_pages(new QTabWidget(this))
    , m_retry(new QTimer(this))
{
    setObjectName(QStringLiteral("fmCurrentStatesDevice"));
    // Closing deletes the window; closeEvent and the destructor both call withdraw, and
    // m_published makes the second call do nothing.
    setAttribute(Qt::WA_DeleteOnClose);
    m_message->setObjectName(QStringLiteral("Label1"));
    m_pages->setObjectName(QStringLiteral("cxPageControl1"));
    auto* mainPage = new QWidget;
    auto* boardsPage = new QWidget;
    m_pages->addTab(mainPage, QStringLiteral("Основной модуль"));
    m_pages->addTab(boardsPage, QStringLiteral("Платы расширения"));
    buildMainPage(mainPage);
    buildBoardsPage(boardsPage);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_message);
    layout->addWidget(m_pages, 1);

    m_retry->setSingleShot(true);
    m_retry->setInterval(RetryPauseMs);
    // When the pause ends, the board entry's unreachable flag is cleared, but only if this window
    // still has an entry there.
    connect(m_retry, &QTimer::timeout, this, [this] {
        if (m_ctx.board && m_published)
            m_ctx.board->modify<CurrentStatesState>(boardKey(),
                                                    [](CurrentStatesState& s) { s.unreachable = false; });
    });
    connect(m_pages, &QTabWidget::currentChanged, this, [this] { publishView(); });
    // Without an engine bridge the window never receives records and shows only the layout.
    if (m_ctx.engine)
        connect(m_ctx.engine, &rc::shell::EngineBridge::windowRecord, this,
                &TfmCurrentStatesDevice::takeRecord);

    // Expanding fires toggled and so publishView, but m_job has no serial number yet, so nothing
    // reaches the board before BuildCurrentStates.
    group(QStringLiteral("dxNB_OERR"))->setExpanded(true);
    BuildCurrentStates();
    resize(720, 560);
}

TfmCurrentStatesDevice::~TfmCurrentStatesDevice()
{
    withdraw();
}

// --- Building the pages ----------------------------------------------------------------------------------

CollapsibleGroup* TfmCurrentStatesDevice::addGroup(QLayout* layout, const QString& name,
                                                   const QString& caption)
{
    // The group gets its parent from the layout; each expand or collapse republishes the view.
    auto* g = new CollapsibleGroup(caption);
    g->setObjectName(name);
    layout->addWidget(g);
    // Names must be unique: a later group with the same name replaces the earlier one in the
    // lookup.
    m_groups.insert(name, g);
    connect(g, &CollapsibleGroup::toggled, this, [this] { publishView(); });
    return g;
}

QLineEdit* TfmCurrentStatesDevice::addField(const QString& name)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setAutoFillBackground(true);
    // Click focus only, so tabbing through the window skips these read-only fields.
    edit->setFocusPolicy(Qt::ClickFocus);
    m_fields.insert(name, edit);
    return edit;
}

QTreeWidget* TfmCurrentStatesDevice::addList(const QString& name, const QStringList& columns,
                                             const QList<int>& widths)
{
    auto* tree = new QTreeWidget;
    tree->setObjectName(name);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setHeaderLabels(columns);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // The widths asked for, but never narrower than the column's caption.
    const QFontMetrics metrics(tree->header()->font());
    for (int i = 0; i < widths.size() && i < columns.size(); ++i)
        tree->setColumnWidth(i, std::max(widths.at(i), metrics.horizontalAdvance(columns.at(i)) + 16));
    tree->setMinimumHeight(120);
    m_lists.insert(name, tree);
    return tree;
}

// Every main-page group sits in one scrolling column. Field names are a base name plus W or E for
// the side, e.g. cxTextEdit gives cxTextEditW and cxTextEditE.
void TfmCurrentStatesDevice::buildMainPage(QWidget* page)
{
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setSpacing(2);
    scroll->setWidget(inner);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(scroll);

    auto header = [](QGridLayout* grid, const QStringList& captions) {
        for (int i = 0; i < captions.size(); ++i)
            grid->addWidget(new QLabel(captions.at(i)), 0, i + 1);
    };
    // Each reset button is filed by its CounterReset value for setResetButtonsEnabled and
    // resetButton(), and every click goes through pressCounterReset.
    auto resetButton = [this](CounterReset button) {
        auto* b = new QPushButton(QStringLiteral("Сброс"));
        for (const ResetButtonName& r : ResetButtons)
            if (r.button == button)
                b->setObjectName(QString::fromLatin1(r.name));
        m_resetButtons.insert(int(button), b);
        connect(b, &QPushButton::clicked, this, [this, button] { pressCounterReset(button); });
        return b;
    };
    auto grid = [](CollapsibleGroup* g) {
        auto* layout = new QGridLayout;
        g->contentLayout()->addLayout(layout);
        return layout;
    };
    const QStringList sides = {QStringLiteral("Запад"), QStringLiteral("Восток")};
    const QStringList sideLetters = {QStringLiteral("W"), QStringLiteral("E")};
    // A group of one row a side: the side's name, the fields `first` and `second` (each followed by the
    // side's letter) and, when there are any, the side's reset button.
    auto sideGroup = [&](const QString& name, const QString& title, const QStringList& captions,
                         const QString& first, const QString& second,
                         const QList<CounterReset>& buttons = {}) {
        QGridLayout* g = grid(addGroup(column, name, title));
        header(g, captions);
        // Row 0 holds the captions, so side i goes on grid row i + 1: West on row 1, East on row
        // 2.
        for (int i = 0; i < 2; ++i) {
            g->addWidget(new QLabel(sides[i]), i + 1, 0);
            g->addWidget(addField(first + sideLetters[i]), i + 1, 1);
            g->addWidget(addField(second + sideLetters[i]), i + 1, 2);
            // A non-empty buttons list needs one entry per side, West first.
            if (!buttons.isEmpty())
                g->addWidget(resetButton(buttons[i]), i + 1, 3);
        }
    };

    sideGroup(QStringLiteral("dxNB_OERR"), QStringLiteral("Чтение ошибок по оптике"),
              {QStringLiteral("Кол-во ошибков"), QStringLiteral("Время")}, QStringLiteral("cxTextEdit"),
              QStringLiteral("cxTextTime"), {CounterReset::OpticsWest, CounterReset::OpticsEast});
    {
        CollapsibleGroup* group =
            addGroup(column, QStringLiteral("dxNB_Sync"), QStringLiteral("Источник синхронизации"));
        group->contentLayout()->addWidget(addField(QStringLiteral("cxSinchrEdit")));
    }
    // J0 and J1 share one layout; J0 gives group dxNB_J0 with fields J0waitingW, J0waitingE,
    // J0receiveW and J0receiveE.
    for (const QString& level : {QStringLiteral("J0"), QStringLiteral("J1")})
        sideGroup(QStringLiteral("dxNB_") + level, QStringLiteral("Вывод маркеров ") + level,
                  {QStringLiteral("Ожидаемый маркер ") + level, QStringLiteral("Маркер ") + level},
                  level + QStringLiteral("waiting"), level + QStringLiteral("receive"));
    {
        QGridLayout* g =
            grid(addGroup(column, QStringLiteral("dxNB_V3ER"), QStringLiteral("Вывод ошибок каналов VC-3")));
        header(g, {QStringLiteral("Кол-во ошибок"), QStringLiteral("Время")});
        const CounterReset buttons[] = {CounterReset::W100, CounterReset::W200, CounterReset::W300,
                                        CounterReset::E100, CounterReset::E200, CounterReset::E300};
        // Rows 0 to 2 are West and 3 to 5 East; e.g. i = 4 gives side E, number (4 % 3 + 1) * 100
        // = 200, label E.200, fields TXE200ERROR and TXE200TIME and the E200 reset button.
        for (int i = 0; i < 6; ++i) {
            const QString side = i < 3 ? QStringLiteral("W") : QStringLiteral("E");
            const QString number = QString::number((i % 3 + 1) * 100);
            g->addWidget(new QLabel(side + u'.' + number), i + 1, 0);
            g->addWidget(addField(QStringLiteral("TX") + side + number + QStringLiteral("ERROR")), i + 1, 1);
            g->addWidget(addField(QStringLiteral("TX") + side + number + QStringLiteral("TIME")), i + 1, 2);
            g->addWidget(resetButton(buttons[i]), i + 1, 3);
        }
    }
    sideGroup(QStringLiteral("dxNB_V3RD"), QStringLiteral("Вывод маркеров VC-3"),
              {QStringLiteral("Ожидаемый маркер VC-3"), QStringLiteral("Маркер VC-3")},
              QStringLiteral("V3waiting"), QStringLiteral("V3receive"));
    sideGroup(QStringLiteral("dxNB_V3B8"), QStringLiteral("Вывод ошибок BIP-8 по каналам VC-3"),
              {QStringLiteral("Кол-во ошибок"), QStringLiteral("Время")}, QStringLiteral("B8TextEdit"),
              QStringLiteral("B8TextTIME"), {CounterReset::Bip8West, CounterReset::Bip8East});
    sideGroup(QStringLiteral("dxNB_V3TR"), QStringLiteral("Чтение типа нагрузки по каналам VC-3"),
              {QStringLiteral("Ожидаемый"), QStringLiteral("Принятый")}, QStringLiteral("V3TRWAITING"),
              QStringLiteral("V3TRRECEIVE"));
    {
        QGridLayout* g = grid(addGroup(column, QStringLiteral("dxNB_C2RD"),
                                       QStringLiteral("Вывод принятых типов нагрузки VC-4")));
        // This group has no caption row, so the sides go on grid rows 0 and 1.
        for (int i = 0; i < 2; ++i) {
            g->addWidget(new QLabel(sides[i]), i, 0);
            g->addWidget(addField(QStringLiteral("C2RD") + sideLetters[i]), i, 1);
        }
    }
    // The stretch keeps the groups packed at the top when they are collapsed.
    column->addStretch(1);
}

void TfmCurrentStatesDevice::buildBoardsPage(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* buttons = new QHBoxLayout;
    // One button and one bar per slot, both added in slot order, so index s - 1 addresses slot s
    // in m_slotButtons and m_slotBars.
    for (int s = 1; s <= rc::link::BoardCount; ++s) {
        auto* b = new QPushButton(QStringLiteral("%1 плата").arg(s));
        // Slot 1 becomes cxButton11, and so on, which keeps these names apart from the optics
        // reset buttons cxButton1 and cxButton2.
        b->setObjectName(QStringLiteral("cxButton%1").arg(s + 10));
        b->setAutoFillBackground(true);
        connect(b, &QPushButton::clicked, this, [this, s] { chooseSlot(s); });
        m_slotButtons << b;
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // All bars share this layout; chooseSlot keeps at most one of them visible.
    for (int s = 1; s <= rc::link::BoardCount; ++s) {
        QWidget* bar = buildSlotBar(s);
        m_slotBars << bar;
        layout->addWidget(bar, 1);
    }
}

// Builds one slot's scrolling column of the five board groups, named by boardGroupName with this
// slot, so viewState can find them again for the chosen slot.
QWidget* TfmCurrentStatesDevice::buildSlotBar(int s)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dxNavBar%1").arg(s));
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setSpacing(2);
    scroll->setWidget(inner);

    // Tract errors: one list per error kind, chosen with the kind buttons; the pop-up "Сброс".
    {
        CollapsibleGroup* g = addGroup(column, boardGroupName(CurrentStatesState::Trer, s),
                                       QStringLiteral("Чтение ошибок по трактам"));
        auto* kinds = new QHBoxLayout;
        auto* group = new QButtonGroup(g);
        // Only one kind button is checked at a time.
        group->setExclusive(true);
        auto* panel = new QLabel(QStringLiteral("BIP2"));
        panel->setObjectName(QStringLiteral("PanelKind%1").arg(s));
        panel->setAlignment(Qt::AlignCenter);
        panel->setFrameShape(QFrame::StyledPanel);
        m_kindPanels << panel;
        // The stack's pages are added in ErrorKindOrder, which chooseKind relies on when it turns
        // a kind into a page index.
        auto* stack = new QStackedWidget;
        m_kindStacks << stack;
        // One menu serves every kind list of this slot; its action resets for m_chosenSlot, and
        // only the chosen slot's bar is visible to be clicked.
        auto* menu = new QMenu(g);
        QAction* reset = menu->addAction(QStringLiteral("Сброс"));
        reset->setObjectName(QStringLiteral("NPopupTRER"));
        connect(reset, &QAction::triggered, this, &TfmCurrentStatesDevice::resetTractErrors);
        for (TractErrorKind kind : ErrorKindOrder) {
            const QString name = rc::link::tractErrorName(kind);
            auto* b = new QToolButton;
            b->setText(name);
            b->setCheckable(true);
            // For example SpeedButtonBIP2_3 for the BIP2 kind of slot 3; kindButton and
            // applyLayout look the buttons up by this name.
            b->setObjectName(QStringLiteral("SpeedButton%1_%2").arg(name).arg(s));
            group->addButton(b);
            kinds->addWidget(b);
            m_buttons.insert(b->objectName(), b);
            connect(b, &QToolButton::clicked, this, [this, s, kind] { chooseKind(s, kind); });
            QTreeWidget* list =
                addList(QStringLiteral("TRER.%1.%2").arg(name).arg(s),
                        {QStringLiteral("Порт"), QStringLiteral("Кол-во ошибок"), QStringLiteral("Время")},
                        {50, 80, 80});
            list->setContextMenuPolicy(Qt::CustomContextMenu);
            // The click position is in viewport coordinates, so it is mapped to the screen for the
            // menu to open at the pointer.
            connect(list, &QTreeWidget::customContextMenuRequested, this,
                    [menu, list](const QPoint& at) { menu->popup(list->viewport()->mapToGlobal(at)); });
            stack->addWidget(list);
        }
        // The BIP2 button starts checked, matching the panel's first text.
        m_buttons.value(QStringLiteral("SpeedButtonBIP2_%1").arg(s))->setChecked(true);
        kinds->addStretch(1);
        g->contentLayout()->addLayout(kinds);
        g->contentLayout()->addWidget(panel);
        g->contentLayout()->addWidget(stack);
    }
    {
        CollapsibleGroup* g = addGroup(column, boardGroupName(CurrentStatesState::J2rd, s),
                                       QStringLiteral("Вывод принятых маркеров VC-12"));
        g->contentLayout()->addWidget(
            addList(QStringLiteral("J2RD.%1").arg(s),
                    {QStringLiteral("Порт"), QStringLiteral("Ож.маркер J2"),
                     QStringLiteral("Маркер J2(рабочий)"), QStringLiteral("Маркер J2(резервный)")},
                    {50, 150, 170, 170}));
    }
    {
        CollapsibleGroup* g = addGroup(column, boardGroupName(CurrentStatesState::Vcrd, s),
                                       QStringLiteral("Вывод принятых типов нагрузки VC-12"));
        g->contentLayout()->addWidget(addList(QStringLiteral("VCRD.%1").arg(s),
                                              {QStringLiteral("Порт"), QStringLiteral("Ожидаемый"),
                                               QStringLiteral("Рабочий"), QStringLiteral("Резервный")},
                                              {50, 90, 90, 90}));
    }
    {
        CollapsibleGroup* g = addGroup(column, boardGroupName(CurrentStatesState::Ests, s),
                                       QStringLiteral("Чтение статусной информации порта"));
        // Port buttons are not exclusive, so several port panels may show at once; each button's
        // toggled shows or hides its own panel.
        auto* ports = new QHBoxLayout;
        for (int p = 1; p <= 6; ++p) {
            auto* b = new QToolButton;
            b->setText(QStringLiteral("%1 порт").arg(p));
            b->setCheckable(true);
            b->setObjectName(QStringLiteral("Port%1_%2").arg(s).arg(p));
            m_buttons.insert(b->objectName(), b);
            ports->addWidget(b);
        }
        ports->addStretch(1);
        g->contentLayout()->addLayout(ports);
        for (int p = 1; p <= 6; ++p) {
            // A key such as ETH3.2 (slot 3, port 2) names the caption in m_portCaptions and, with
            // the prefix ESTS., the port's list.
            const QString port = QStringLiteral("ETH%1.%2").arg(s).arg(p);
            auto* panel = new QWidget;
            auto* panelLayout = new QVBoxLayout(panel);
            panelLayout->setContentsMargins(0, 2, 0, 2);
            auto* caption = new QLabel;
            caption->setObjectName(QStringLiteral("ESTScaption.") + port);
            caption->setFrameShape(QFrame::StyledPanel);
            m_portCaptions.insert(port, caption);
            panelLayout->addWidget(caption);
            QTreeWidget* list =
                addList(QStringLiteral("ESTS.") + port,
                        {QStringLiteral("Порт"), QStringLiteral("Прием"), QStringLiteral("Передача")},
                        {40, 180, 180});
            list->headerItem()->setTextAlignment(1, Qt::AlignCenter);
            list->headerItem()->setTextAlignment(2, Qt::AlignCenter);
            panelLayout->addWidget(list);
            // Panels start hidden; applyLayout checks the buttons its layout marks as pressed,
            // which shows their panels through toggled.
            panel->setVisible(false);
            m_portPanels << panel;
            g->contentLayout()->addWidget(panel);
            QAbstractButton* button = m_buttons.value(QStringLiteral("Port%1_%2").arg(s).arg(p));
            connect(button, &QAbstractButton::toggled, panel, &QWidget::setVisible);
        }
    }
    {
        CollapsibleGroup* g = addGroup(column, boardGroupName(CurrentStatesState::Eerr, s),
                                       QStringLiteral("Чтение ошибок по портам"));
        QTreeWidget* list = addList(
            QStringLiteral("EERR.%1").arg(s),
            {QStringLiteral("Порт"), QStringLiteral("Кол-во ошибок"), QStringLiteral("Время")}, {60, 80, 80});
        auto* menu = new QMenu(g);
        QAction* reset = menu->addAction(QStringLiteral("Сброс"));
        reset->setObjectName(QStringLiteral("NPopupEERR"));
        connect(reset, &QAction::triggered, this, &TfmCurrentStatesDevice::resetPortErrors);
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QTreeWidget::customContextMenuRequested, this,
                [menu, list](const QPoint& at) { menu->popup(list->viewport()->mapToGlobal(at)); });
        g->contentLayout()->addWidget(list);
    }
    column->addStretch(1);
    return scroll;
}

// --- Layout from the database --------------------------------------------------------------------------

bool TfmCurrentStatesDevice::readHalfSet()
{
    const QSqlDatabase db = m_ctx.db();
    QSqlQuery device = rc::db::execOrThrow(
        db, QStringLiteral("select id,name,serialnumber from devices where visible=true and id=?"),
        {m_device});
    // Only a visible device counts; without its row the method returns false and leaves m_job and
    // the title as they were.
    if (!device.next())
        return false;
    rc::link::TDevice job;
    job.id = m_device;
    job.name = device.value(1).toString();
    job.serialnumber = device.value(2).toString();
    job.loop = m_ring;
    QSqlQuery ring =
        rc::db::execOrThrow(db, QStringLiteral("select name,ip from namering where kod=?"), {m_ring});
    // Without a ring row the IP stays empty and m_ringName keeps its previous value.
    if (ring.next()) {
        m_ringName = ring.value(0).toString();
        job.IP = ring.value(1).toString();
    }
    // withdraw runs while m_job still holds the old serial number, before it is replaced.
    if (m_published && job.serialnumber != m_job.serialnumber)
        withdraw(); // the half-set has a new serial number: its entry moves to the new key
    m_job = job;
    // For example ring R and half-set H give the title [R]-[H]-текущее состояние.
    setWindowTitle(QStringLiteral("[") + m_ringName + QStringLiteral("]-[") + m_job.name +
                   QStringLiteral("]-текущее состояние"));
    return true;
}

void TfmCurrentStatesDevice::BuildCurrentStates()
{
    // A database error is reported and returns before applyLayout, so the widgets keep the
    // previous layout; a half-set not found returns quietly with no relayout or publishing either.
    try {
        if (!readHalfSet())
            return;
        m_layout = loadCurrentStatesLayout(m_ctx.db(), m_ring, m_device);
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        return;
    }
    // The layout is applied before publishing, so the published chosen slot and group states match
    // the new layout.
    applyLayout();
    publishView();
}

// Rebuilds a list from row names: each row shows its name in column 0 and blanks in the other
// columns, and m_rows maps the name to the item for later ListCell and ReadingRow values. An
// unknown list name does nothing.
void TfmCurrentStatesDevice::fillList(const QString& name, const QStringList& rows, int columns)
{
    QTreeWidget* tree = m_lists.value(name);
    if (!tree)
        return;
    tree->clear();
    QHash<QString, QTreeWidgetItem*>& index = m_rows[name];
    index.clear();
    // The reading marker pointed at a deleted item, so it is dropped.
    m_reading.remove(name);
    for (const QString& row : rows) {
        QStringList texts{row};
        for (int c = 1; c < columns; ++c)
            texts << QString();
        auto* item = new QTreeWidgetItem(tree, texts);
        // With duplicate row names only the last item stays in the index, so values reach only
        // that row.
        index.insert(row, item);
    }
}

void TfmCurrentStatesDevice::applyLayout()
{
    // The VC-3 groups.
    for (const char* name : {"dxNB_V3ER", "dxNB_V3RD", "dxNB_V3B8", "dxNB_V3TR"})
        m_groups.value(QString::fromLatin1(name))->setVisible(m_layout.vc3Visible);
    // The slots.
    for (int s = 1; s <= rc::link::BoardCount; ++s) {
        // Slot s uses m_layout.boards[s - 1]; a slot not offered has its button disabled, so
        // chooseSlot refuses it.
        const SlotLayout& slot = m_layout.boards[std::size_t(s - 1)];
        m_slotButtons[s - 1]->setEnabled(slot.offered());
        for (TractErrorKind kind : ErrorKindOrder) {
            const QString name = rc::link::tractErrorName(kind);
            fillList(QStringLiteral("TRER.%1.%2").arg(name).arg(s), slot.tractRows, 3);
            // Every row starts with an empty count and the time 0:00:00.
            for (QTreeWidgetItem* item : std::as_const(m_rows[QStringLiteral("TRER.%1.%2").arg(name).arg(s)]))
                item->setText(2, durationZero());
            // The kind's position in ErrorKindOrder indexes kindEnabled, the same order the stack
            // pages were added in.
            const auto at = std::size_t(std::find(ErrorKindOrder.begin(), ErrorKindOrder.end(), kind) -
                                        ErrorKindOrder.begin());
            m_buttons.value(QStringLiteral("SpeedButton%1_%2").arg(name).arg(s))
                ->setEnabled(slot.kindEnabled[at]);
        }
        // Every relayout returns each slot to its BIP2 list.
        chooseKind(s, TractErrorKind::Bip2);
        fillList(QStringLiteral("J2RD.%1").arg(s), slot.markerRows, 4);
        fillList(QStringLiteral("VCRD.%1").arg(s), slot.labelRows, 4);
        fillList(QStringLiteral("EERR.%1").arg(s), slot.portErrorRows, 3);
        for (int p = 1; p <= 6; ++p) {
            const QString port = QStringLiteral("ETH%1.%2").arg(s).arg(p);
            // Port p uses index p - 1 of portRows, portEnabled and portPressed.
            fillList(QStringLiteral("ESTS.") + port, slot.portRows[std::size_t(p - 1)], 3);
            m_portCaptions.value(port)->clear();
            QAbstractButton* button = m_buttons.value(QStringLiteral("Port%1_%2").arg(s).arg(p));
            button->setEnabled(slot.portEnabled[std::size_t(p - 1)]);
            // Checking a button shows its port panel through the toggled connection made in
            // buildSlotBar.
            button->setChecked(slot.portPressed[std::size_t(p - 1)]);
        }
        m_groups.value(boardGroupName(CurrentStatesState::Vcrd, s))->setVisible(slot.labelsVisible());
        m_groups.value(boardGroupName(CurrentStatesState::Ests, s))->setVisible(slot.portsVisible());
        m_groups.value(boardGroupName(CurrentStatesState::Eerr, s))->setVisible(slot.portsVisible());
    }
    // Shows the layout's first slot; if that is 0, chooseSlot hides every bar and unstyles every
    // button.
    chooseSlot(m_layout.firstSlot());
}

// --- Choices ----------------------------------------------------------------------------------------------

QPushButton* TfmCurrentStatesDevice::slotButton(int slot) const
{
    // Null for any slot outside 1 to the number of slot buttons.
    return slot >= 1 && slot <= m_slotButtons.size() ? m_slotButtons[slot - 1] : nullptr;
}

QAbstractButton* TfmCurrentStatesDevice::kindButton(int slot, TractErrorKind kind) const
{
    return m_buttons.value(QStringLiteral("SpeedButton%1_%2").arg(rc::link::tractErrorName(kind)).arg(slot));
}

QAbstractButton* TfmCurrentStatesDevice::portButton(int slot, int port) const
{
    return m_buttons.value(QStringLiteral("Port%1_%2").arg(slot).arg(port));
}

QPushButton* TfmCurrentStatesDevice::resetButton(CounterReset button) const
{
    return m_resetButtons.value(int(button));
}

CollapsibleGroup* TfmCurrentStatesDevice::group(const QString& name) const
{
    return m_groups.value(name);
}

QStringList TfmCurrentStatesDevice::rowsOf(const QString& list) const
{
    QStringList rows;
    // The column-0 texts of a list's rows in order; empty for an unknown list.
    if (QTreeWidget* tree = m_lists.value(list))
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            rows << tree->topLevelItem(i)->text(0);
    return rows;
}

void TfmCurrentStatesDevice::chooseSlot(int slot)
{
    // Slot 0 always passes and means no slot chosen; any other slot must exist and be enabled,
    // else nothing changes.
    if (slot != 0 && !(slotButton(slot) && slotButton(slot)->isEnabled()))
        return;
    m_chosenSlot = slot;
    for (int s = 1; s <= m_slotButtons.size(); ++s) {
        QPushButton* b = m_slotButtons[s - 1];
        // The chosen slot's button is painted green and only its bar shown; the other buttons lose
        // their style sheet.
        b->setStyleSheet(s == slot ? QStringLiteral("background-color: rgb(0, 200, 0);") : QString());
        m_slotBars[s - 1]->setVisible(s == slot);
    }
    publishView();
}

void TfmCurrentStatesDevice::chooseKind(int slot, TractErrorKind kind)
{
    // Slots outside the built range are ignored.
    if (slot < 1 || slot > m_kindStacks.size())
        return;
    const auto at =
        int(std::find(ErrorKindOrder.begin(), ErrorKindOrder.end(), kind) - ErrorKindOrder.begin());
    // Page index and panel text both follow the kind; checking the button here covers calls not
    // made by a click, such as from applyLayout.
    m_kindStacks[slot - 1]->setCurrentIndex(at);
    m_kindPanels[slot - 1]->setText(rc::link::tractErrorName(kind));
    if (QAbstractButton* b = kindButton(slot, kind))
        b->setChecked(true);
}

// --- The request board ------------------------------------------------------------------------------------

CurrentStatesState TfmCurrentStatesDevice::viewState() const
{
    CurrentStatesState s;
    s.device = m_job;
    // Tab 1 is the boards page; any other index counts as the main module.
    s.page = m_pages->currentIndex() == 1 ? CurrentStatesState::Page::Boards
                                          : CurrentStatesState::Page::MainModule;
    for (int g = 0; g < CurrentStatesState::MainGroupCount; ++g) {
        const CollapsibleGroup* group = m_groups.value(QString::fromLatin1(MainGroupNames[g]));
        // A hidden group (the VC-3 groups of a ring without VC-3) counts as closed.
        s.mainGroups[std::size_t(g)] = group && group->isExpanded() && !group->isHidden();
    }
    s.chosenSlot = m_chosenSlot;
    // With no chosen slot the board groups keep the values CurrentStatesState gives them.
    for (int g = 0; g < CurrentStatesState::BoardGroupCount && m_chosenSlot != 0; ++g) {
        const CollapsibleGroup* group = m_groups.value(boardGroupName(g, m_chosenSlot));
        s.boardGroups[std::size_t(g)] = group && group->isExpanded() && !group->isHidden();
    }
    return s;
}

void TfmCurrentStatesDevice::publishView()
{
    // Nothing is published without a board or before readHalfSet has set a serial number.
    if (!m_ctx.board || m_job.serialnumber.isEmpty() || m_retry == nullptr)
        return;
    const CurrentStatesState view = viewState();
    // modify sets only the view fields, so reset tags and commands already on the entry stay as
    // they are; when it returns false, the whole view is published instead.
    const bool changed = m_ctx.board->modify<CurrentStatesState>(boardKey(), [&view](CurrentStatesState& s) {
        s.device = view.device;
        s.page = view.page;
        s.mainGroups = view.mainGroups;
        s.chosenSlot = view.chosenSlot;
        s.boardGroups = view.boardGroups;
    });
    if (!changed)
        m_ctx.board->publish(view);
    // From here on withdraw and the retry timer act on the board entry.
    m_published = true;
}

void TfmCurrentStatesDevice::withdraw()
{
    // Only an entry this window published is removed.
    if (m_ctx.board && m_published)
        m_ctx.board->remove<CurrentStatesState>(boardKey());
    m_published = false;
}

void TfmCurrentStatesDevice::scheduleRetry()
{
    // A running pause is not restarted, so repeated messages do not push the retry further back.
    if (!m_retry->isActive())
        m_retry->start();
}

// --- Resets
// -------------------------------------------------------------------------------------------------

void TfmCurrentStatesDevice::setResetButtonsEnabled(bool enabled)
{
    for (QPushButton* b : std::as_const(m_resetButtons))
        b->setEnabled(enabled);
}

void TfmCurrentStatesDevice::pressCounterReset(CounterReset button)
{
    // Rights come first, then confirmation; a refusal at either step changes nothing on the board.
    if (!m_ctx.rights->demand(rc::shell::RightsService::ResetErrors))
        return;
    if (m_ctx.messages->ask(QStringLiteral("Вы хотите сбросить?"), QStringLiteral("Подтверждение сброса"),
                            rc::shell::MessageIcon::Question,
                            rc::shell::Buttons::YesNo) != rc::shell::Answer::Yes)
        return;
    if (!m_ctx.board)
        return;
    // The buttons pressed since the engine took the last reset of this window.
    const std::optional<CurrentStatesState> now = m_ctx.board->find<CurrentStatesState>(boardKey());
    // While counterResetTag is still set, earlier presses remain pending and the new one joins
    // them; e.g. W100 then W200 before the engine acts gives one script covering both.
    if (!now || !now->counterResetTag)
        m_pressed.clear();
    if (!m_pressed.contains(button))
        m_pressed << button;
    // Optics West and East exclude each other: pressing one drops the other from the pending set.
    if (button == CounterReset::OpticsWest)
        m_pressed.removeAll(CounterReset::OpticsEast);
    if (button == CounterReset::OpticsEast)
        m_pressed.removeAll(CounterReset::OpticsWest);
    const rc::link::Script script = rc::link::control::counterResetScript(m_pressed);
    // The view is written first so the entry carries the current view when the reset fields are
    // set.
    publishView();
    m_ctx.board->modify<CurrentStatesState>(boardKey(), [&script](CurrentStatesState& s) {
        s.counterResetTag = true;
        s.counterResetCommands = script;
    });
    m_ctx.board->raiseNewJob();
}

TfmBreakTrer* TfmCurrentStatesDevice::tractResetDialog()
{
    // Created once as a child of this window and reused for every tract reset, as the port dialog
    // is below.
    if (!m_tractReset)
        m_tractReset = new TfmBreakTrer(this);
    return m_tractReset;
}

rc::shell::TfmBreak* TfmCurrentStatesDevice::portResetDialog()
{
    if (!m_portReset)
        m_portReset = new rc::shell::TfmBreak(this);
    return m_portReset;
}

void TfmCurrentStatesDevice::resetTractErrors()
{
    // Needs the reset right, a chosen slot and a board; otherwise nothing happens.
    if (!m_ctx.rights->demand(rc::shell::RightsService::ResetErrors) || m_chosenSlot == 0 || !m_ctx.board)
        return;
    const int s = m_chosenSlot;
    const SlotLayout& slot = m_layout.boards[std::size_t(s - 1)];
    QList<TractErrorKind> kinds;
    // Only kinds whose buttons are enabled, by the layout or by Button values from the engine, are
    // offered in the dialog.
    for (TractErrorKind kind : ErrorKindOrder)
        if (QAbstractButton* b = kindButton(s, kind); b && b->isEnabled())
            kinds << kind;
    m_ctx.board->raiseNewJob();
    TfmBreakTrer* dialog = tractResetDialog();
    dialog->fill(slot.tractRows, kinds);
    if (dialog->exec() != QDialog::Accepted)
        return;
    QList<rc::link::Tract> tracts;
    // Checked rows that do not parse as a tract are dropped.
    for (const QString& row : dialog->checkedTracts())
        if (const std::optional<rc::link::Tract> t = rc::link::Tract::parse(row))
            tracts << *t;
    // requestErrorReset ignores an empty script, so nothing is queued when it yields no commands.
    requestErrorReset(
        rc::link::control::tractResetScript(tracts, dialog->checkedKinds(), m_job.serialnumber));
}

void TfmCurrentStatesDevice::resetPortErrors()
{
    if (!m_ctx.rights->demand(rc::shell::RightsService::ResetErrors) || m_chosenSlot == 0 || !m_ctx.board)
        return;
    // The dialog lists the chosen slot's port error rows from the layout.
    const SlotLayout& slot = m_layout.boards[std::size_t(m_chosenSlot - 1)];
    rc::shell::TfmBreak* dialog = portResetDialog();
    dialog->setEntries(slot.portErrorRows);
    m_ctx.board->raiseNewJob();
    if (dialog->exec() != QDialog::Accepted)
        return;
    QList<rc::link::EthPort> ports;
    // Checked names that do not parse as a port are dropped.
    for (const QString& name : dialog->checkedEntries())
        if (const std::optional<rc::link::EthPort> p = rc::link::EthPort::parse(name))
            ports << *p;
    requestErrorReset(rc::link::control::portResetScript(ports, m_job.serialnumber));
}

void TfmCurrentStatesDevice::requestErrorReset(const rc::link::Script& script)
{
    // An empty script changes nothing on the board and raises no job.
    if (script.isEmpty())
        return;
    publishView();
    m_ctx.board->modify<CurrentStatesState>(boardKey(), [&script](CurrentStatesState& st) {
        // While errorResetTag is still set the earlier commands are pending and the new ones are
        // appended; otherwise they replace the old list.
        if (!st.errorResetTag)
            st.errorResetCommands.clear();
        st.errorResetCommands << script;
        st.errorResetTag = true;
    });
    m_ctx.board->raiseNewJob();
}

// --- Records of the engine
// ------------------------------------------------------------------------------------

void TfmCurrentStatesDevice::takeRecord(const rc::link::WindowRecord& record)
{
    // Only current-states records for this serial number are taken; a record ring of 0 matches any
    // ring.
    if (record.window != rc::link::WindowKind::CurrentStates || record.serial != m_job.serialnumber ||
        (record.ring != 0 && record.ring != m_ring))
        return;
    if (record.what == rc::link::parse::records::StateValues) {
        applyValues(
            rc::link::parse::stateValuesFrom(record.values.value(rc::link::parse::records::Items).toList()));
        return;
    }
    if (record.what == QStringLiteral("message")) {
        m_message->showMessage(record.values.value(QStringLiteral("text")).toString(), colors::red());
        return;
    }
    // A missing activity reads as 0.
    const int activity = record.values.value(QStringLiteral("activity")).toInt();
    const bool reset =
        activity == int(rc::link::LinkMode::CounterReset) || activity == int(rc::link::LinkMode::ErrorReset);
    // A break re-enables the reset buttons whatever the activity and forgets pending presses after
    // either reset; a job end acts only after a reset and forgets presses only after a counter
    // reset.
    if (record.what == QStringLiteral("break")) {
        m_message->showMessage(record.values.value(QStringLiteral("status")).toString(), colors::red());
        setResetButtonsEnabled(true);
        if (reset)
            m_pressed.clear();
    } else if (record.what == QStringLiteral("jobEnd") && reset) {
        setResetButtonsEnabled(true);
        if (activity == int(rc::link::LinkMode::CounterReset))
            m_pressed.clear();
    }
}

void TfmCurrentStatesDevice::clearHighlights()
{
    // Restores the default palette of each field highlighted since the last clear.
    for (QLineEdit* edit : std::as_const(m_highlighted))
        edit->setPalette(QPalette());
    m_highlighted.clear();
}

void TfmCurrentStatesDevice::setReadingRow(const QString& list, const QString& row)
{
    const QHash<QString, QTreeWidgetItem*>& rows = m_rows.value(list);
    const QString before = m_reading.value(list);
    // The same row again needs no repainting.
    if (before == row)
        return;
    if (QTreeWidgetItem* old = rows.value(before))
        paintRow(old, QBrush());
    // A row not in the list only clears the marker; e.g. rows A then X then B paint A, unpaint A,
    // then paint B with nothing left to unpaint.
    if (QTreeWidgetItem* item = rows.value(row)) {
        paintRow(item, colors::skyBlue());
        m_reading.insert(list, row);
    } else {
        m_reading.remove(list);
    }
}

void TfmCurrentStatesDevice::applyValues(const QList<StateValue>& values)
{
    // Values are applied in order, so a ClearHighlights removes only highlights made before it.
    for (const StateValue& v : values) {
        switch (v.kind) {
        case StateValue::Kind::ClearHighlights:
            clearHighlights();
            break;
        case StateValue::Kind::Field:
            // Unknown field names are ignored; a highlighted field keeps its light blue base until
            // the next ClearHighlights.
            if (QLineEdit* edit = m_fields.value(v.field)) {
                edit->setText(v.value);
                if (v.highlight) {
                    QPalette p = edit->palette();
                    p.setColor(QPalette::Base, colors::lightBlue());
                    edit->setPalette(p);
                    m_highlighted << edit;
                }
            }
            break;
        case StateValue::Kind::ListCell:
            // The row is looked up by its column-0 name; unknown lists or rows are ignored.
            if (QTreeWidgetItem* item = m_rows.value(v.field).value(v.row))
                item->setText(v.column, v.value);
            break;
        case StateValue::Kind::ReadingRow:
            setReadingRow(v.field, v.row);
            break;
        case StateValue::Kind::PortCaption:
            // Caption keys have the form ETH<slot>.<port>; the field's first five characters are
            // dropped before the lookup.
            if (QLabel* caption = m_portCaptions.value(v.field.mid(5)))
                caption->setText(v.value);
            break;
        case StateValue::Kind::Button:
            // Only the text 1 enables the button; any other text disables it.
            if (QAbstractButton* b = m_buttons.value(v.field))
                b->setEnabled(v.value == u"1");
            break;
        case StateValue::Kind::Message:
            m_message->showMessage(v.value, colors::red());
            if (v.value == DeviceNotFound) {
                // State polling has stopped asking for the half-set; it is asked again after a pause.
                setResetButtonsEnabled(true);
                m_pressed.clear();
                scheduleRetry();
            }
            break;
        }
    }
}

// --- Lifecycle
// ----------------------------------------------------------------------------------------------

bool TfmCurrentStatesDevice::event(QEvent* event)
{
    // Brought forward again: the half-set may have a new name or serial number meanwhile.
    if (event->type() == QEvent::WindowActivate && m_published) {
        // Database errors are swallowed here, leaving the window and its entry as they were.
        try {
            readHalfSet();
            publishView();
        } catch (const rc::db::DbError&) {
        }
    }
    return QWidget::event(event);
}

void TfmCurrentStatesDevice::closeEvent(QCloseEvent* event)
{
    // The entry leaves the board as soon as the window closes, before deletion.
    withdraw();
    QWidget::closeEvent(event);
}

} // namespace rc::ring::live
