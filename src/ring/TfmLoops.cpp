/*
 * Implements the window of one ring: a diagram scene of half-set blocks and the links between
 * them, read from and written to a DiagramStore keyed by the ring code, with a menu, a tool bar on
 * the left and a block popup whose commands run through the handlers RingWindowManager holds.
 * Edits in the scene are written to the store, then CheckRing recomputes each block's picture and
 * link count and the ring's closed flag, and stores the flag and passes it to monitoring unless
 * the ring is being written. Whether a tool or popup item is enabled depends on the engine status,
 * the handlers present, the ring flag and the write tag, which is shared with the engine through a
 * RingWindowState published on the request board. A timer makes blocks without a serial number
 * blink, and the sub-window's normal geometry is tracked and stored when the window goes. Closing
 * is refused while a ring write runs or while the ring's matrix or settings windows are open.
 */
#include "ring/TfmLoops.h"

#include "db/SqlUtil.h"
#include "link/monitor/RequestBoard.h"
#include "ring/BlockPictures.h"
#include "shell/ChildWindowRegistry.h"
#include "shell/KeptWindows.h"
#include "shell/MessageService.h"
#include "shell/MonitoringThread.h"
#include "shell/RightsService.h"
#include "shell/RingDialogs.h"
#include "shell/ShellContext.h"
#include "shell/TfmFrameForm.h"
#include "shell/UserJournal.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QSqlQuery>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

namespace rc::ring {

using rc::shell::ChildKind;
using rc::shell::MessageIcon;
using rc::shell::RightsService;
using rc::shell::UserJournal;

namespace {

// A linear search; an empty list gives false.
bool oneOf(int value, std::initializer_list<int> values)
{
    for (int v : values)
        if (v == value)
            return true;
    return false;
}

// The popup's items in their order, with their captions.
struct PopupItem
{
    RingCommand command;
    const char* caption;
    // When true, the item gets a separator above it in the popup.
    bool separatorBefore;
};

// The order here is the popup's order. Commands not listed get no popup action, so m_popupActions
// yields null for them and updatePopupItems skips them.
const PopupItem popupItems[] = {
    {RingCommand::HalfSetInfo, "Информация о полукомплекте", false},
    {RingCommand::CurrentStates, "Текущее состояние", false},
    {RingCommand::SncpState, "Состояние SNCP", false},
    {RingCommand::Settings, "Настройки", true},
    {RingCommand::RestoreFromFile, "Восстановить настройки из файла", false},
    {RingCommand::SaveToFile, "Сохранить настройки в файл", false},
    {RingCommand::RestoreControl, "Восстановить контроль управления", true},
    {RingCommand::ReserveTract, "Задать резервный тракт", false},
    {RingCommand::HalfSetReset, "Сброс полукомплекта ", false},
};

} // namespace

TfmLoops::TfmLoops(rc::shell::ShellContext& ctx, RingWindowManager& manager, int kod, QWidget* parent)
    : QMainWindow(parent)
    , m_ctx(ctx)
    , m_manager(manager)
    , m_store(ctx.db())
    , m_kod(kod)
    , m_scene(new RingDiagramScene(this))
    , m_view(new RingDiagramView(m_scene, this))
    , m_blinkTimer(new QTimer(this))
{
    // LoadDiagram sets the name again when the code changes; for example, ring 7 gives "fmLoops7".
    setObjectName(QStringLiteral("fmLoops") + QString::number(kod));
    // An accepted close destroys the window. The destructor then calls storeGeometry and
    // withdrawState again, and their own guards keep them from repeating what closeEvent already
    // did.
    setAttribute(Qt::WA_DeleteOnClose);
    setCentralWidget(m_view);
    // The actions must exist before the menus add them and before actDelete is connected to the
    // view's delete key.
    createActions();
    createMenus();

    connect(m_scene, &RingDiagramScene::insertBlockRequested, this,
            [this](const QPointF& topLeft) { insertHalfSetAt(topLeft); });
    connect(m_scene, &RingDiagramScene::linkRequested, this,
            [this](LinkEnd source, LinkEnd target) { drawLink(source, target); });
    connect(m_scene, &RingDiagramScene::insertModeFinished, this, &TfmLoops::onInsertModeFinished);
    connect(m_scene, &RingDiagramScene::blocksMoved, this, &TfmLoops::SaveDiagram);
    // Leaving a block (id 0) keeps the last hovered id in m_hover, so commands still know the
    // half-set, but the block items become disabled.
    connect(m_scene, &RingDiagramScene::hoverChanged, this, [this](int id) {
        if (id != 0)
            setHoverBlock(id);
        m_overBlock = id != 0;
        updatePopupItems(m_overBlock);
    });
    connect(m_scene, &RingDiagramScene::blockPressed, this, &TfmLoops::setHoverBlock);
    connect(m_scene, &RingDiagramScene::blockDoubleClicked, this, [this](int id) {
        setHoverBlock(id);
        updatePopupItems(true);
        // A double-click opens the settings only when that item is enabled after the refresh, that
        // is, when a handler exists and no write is running.
        if (QAction* settings = popupAction(RingCommand::Settings); settings && settings->isEnabled())
            runCommand(RingCommand::Settings);
    });
    connect(m_scene, &RingDiagramScene::contextMenuRequested, this, &TfmLoops::showPopup);
    connect(m_view, &RingDiagramView::deletePressed, actDelete, &QAction::trigger);

    // Every ring window listens to the shared new-device window; onHalfSetAdded and
    // onHalfSetDropped ignore other rings by code.
    if (auto* newDevice = m_ctx.windows->get<rc::shell::TfmNewDevice>()) {
        connect(newDevice, &rc::shell::TfmNewDevice::halfSetAdded, this, &TfmLoops::onHalfSetAdded);
        connect(newDevice, &rc::shell::TfmNewDevice::halfSetDropped, this, &TfmLoops::onHalfSetDropped);
    }
    // A change in engine status or in handlers can change which items are allowed, so both
    // re-evaluate the popup and the tools.
    connect(&m_manager, &RingWindowManager::engineStatusChanged, this, [this] {
        updatePopupItems(m_overBlock);
        updateActions();
    });
    connect(&m_manager, &RingWindowManager::handlersChanged, this, [this] {
        updatePopupItems(m_overBlock);
        updateActions();
    });

    // A post on the request board may change the write tag read by ringWriteTag, which gates the
    // matrix, ring write and stop tools.
    if (m_ctx.board)
        connect(m_ctx.board, &rc::link::RequestBoard::posted, this, &TfmLoops::updateActions);

    m_blinkTimer->setInterval(blinkIntervalMs);
    connect(m_blinkTimer, &QTimer::timeout, this, &TfmLoops::blink);
    // The timer runs for the window's whole life; closeEvent stops it.
    m_blinkTimer->start();
    // The starting state assumes no block is under the mouse.
    updatePopupItems(false);
    updateActions();
}

TfmLoops::~TfmLoops()
{
    storeGeometry();
    withdrawState();
}

void TfmLoops::createActions()
{
    // The tool tip starts as the caption; updateActions later replaces it with unavailableHint for
    // tools whose command has no handler.
    auto make = [this](const QString& name, const QString& text, const QIcon& icon = {}) {
        auto* action = new QAction(icon, text, this);
        action->setObjectName(name);
        action->setToolTip(text);
        return action;
    };
    actAddDevice = make(QStringLiteral("actAddDevice"), QStringLiteral("Добавить пункт связи"),
                        BlockPictures::addDeviceIcon());
    actAddDevice->setCheckable(true);
    actLink =
        make(QStringLiteral("actLink"), QStringLiteral("Соединительная линия"), BlockPictures::linkIcon());
    actLink->setCheckable(true);
    actDelete = make(QStringLiteral("actDelete"), QStringLiteral("Удалить обьект"),
                     style()->standardIcon(QStyle::SP_TrashIcon));
    actDelete->setToolTip(QStringLiteral("Удалить пункт связи"));
    actMatrix =
        make(QStringLiteral("actMatrix"), QStringLiteral("Матрица потоков"), BlockPictures::matrixIcon());
    actRunAllDevice =
        make(QStringLiteral("actRunAllDevice"), QStringLiteral("Запись настроек кольца в оборудование"),
             BlockPictures::ringWriteIcon());
    actStop =
        make(QStringLiteral("actStop"), QStringLiteral("Прервать запись настроек кольца в оборудование"),
             style()->standardIcon(QStyle::SP_BrowserStop));
    // Stop stays disabled until updateActions sees a write tag and a handler for it.
    actStop->setEnabled(false);
    actPrint = make(QStringLiteral("actPrint"), QStringLiteral("Печать"),
                    style()->standardIcon(QStyle::SP_FileDialogContentsView));
    actParameters = make(QStringLiteral("actParameters"), QStringLiteral("Параметры соединения"),
                         style()->standardIcon(QStyle::SP_DriveNetIcon));
    actTerminal = make(QStringLiteral("trm"), QStringLiteral("trm"));
    // The terminal action is placed in the menu but kept invisible; triggering it forwards to the
    // frame's terminal action.
    actTerminal->setVisible(false);

    // Turning one insert tool on unchecks the other first. Unchecking switches the scene to Select
    // only while it is still in that tool's mode, so the final mode is the one just chosen.
    connect(actAddDevice, &QAction::toggled, this, [this](bool on) {
        if (on) {
            actLink->setChecked(false);
            m_scene->setMode(RingDiagramScene::Mode::InsertBlock);
        } else if (m_scene->mode() == RingDiagramScene::Mode::InsertBlock) {
            m_scene->setMode(RingDiagramScene::Mode::Select);
        }
    });
    connect(actLink, &QAction::toggled, this, [this](bool on) {
        if (on) {
            actAddDevice->setChecked(false);
            m_scene->setMode(RingDiagramScene::Mode::InsertLink);
        } else if (m_scene->mode() == RingDiagramScene::Mode::InsertLink) {
            m_scene->setMode(RingDiagramScene::Mode::Select);
        }
    });
    connect(actDelete, &QAction::triggered, this, &TfmLoops::deleteSelected);
    connect(actMatrix, &QAction::triggered, this, [this] { runCommand(RingCommand::Matrix); });
    connect(actRunAllDevice, &QAction::triggered, this, [this] { runCommand(RingCommand::RingWrite); });
    connect(actStop, &QAction::triggered, this, [this] { runCommand(RingCommand::StopRingWrite); });
    connect(actPrint, &QAction::triggered, this, [this] { runCommand(RingCommand::Print); });
    connect(actParameters, &QAction::triggered, this,
            [this] { runCommand(RingCommand::ConnectionParameters); });
    if (m_ctx.frame)
        connect(actTerminal, &QAction::triggered, m_ctx.frame->actTerminal, &QAction::trigger);

    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("PopupMenu1"));
    m_popup->setToolTipsVisible(true); // a disabled item says why
    for (const PopupItem& item : popupItems) {
        if (item.separatorBefore)
            m_popup->addSeparator();
        QAction* action = m_popup->addAction(QString::fromUtf8(item.caption));
        const RingCommand command = item.command;
        // Each item captures its command by value, and the map lets updatePopupItems reach the
        // action by command.
        connect(action, &QAction::triggered, this, [this, command] { runCommand(command); });
        m_popupActions.insert(command, action);
    }
}

void TfmLoops::createMenus()
{
    QMenu* menu = menuBar()->addMenu(QStringLiteral("Меню"));
    menu->setObjectName(QStringLiteral("N1"));
    // Without a frame, the frame's file actions and exit are left out of the menu.
    if (rc::shell::TfmFrameForm* frame = m_ctx.frame) {
        menu->addAction(frame->actNew);
        menu->addAction(frame->actOpen);
        menu->addAction(frame->actImportLoop);
        menu->addAction(frame->actSaveloopAll);
        menu->addSeparator();
    }
    menu->addAction(actParameters);
    menu->addAction(actPrint);
    menu->addAction(actTerminal);
    if (m_ctx.frame) {
        menu->addSeparator();
        menu->addAction(m_ctx.frame->actExit1);
    }
    // Ctrl+A itself belongs to the frame, which holds this window.
    actTerminal->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    // The narrow context keeps this window's Ctrl+A from competing, as a window-wide shortcut,
    // with the frame's own.
    actTerminal->setShortcutContext(Qt::WidgetShortcut);

    QMenu* editor = menuBar()->addMenu(QStringLiteral("Редактор"));
    editor->setObjectName(QStringLiteral("N2"));
    editor->addAction(actAddDevice);
    editor->addAction(actLink);
    editor->addAction(actDelete);
    editor->addAction(actMatrix);

    m_toolBar = new QToolBar(QStringLiteral("ToolBar1"), this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setMovable(false);
    m_toolBar->setIconSize(QSize(24, 24));
    m_toolBar->addAction(actAddDevice);
    m_toolBar->addAction(actLink);
    m_toolBar->addAction(actDelete);
    m_toolBar->addSeparator();
    m_toolBar->addAction(actMatrix);
    m_toolBar->addAction(actRunAllDevice);
    m_toolBar->addAction(actStop);
    m_toolBar->addSeparator();
    m_toolBar->addAction(actPrint);
    // The tool bar is fixed on the left side and cannot be moved.
    addToolBar(Qt::LeftToolBarArea, m_toolBar);
}

void TfmLoops::setGatewayAddress(const QString& ip)
{
    m_gateway = ip;
    // The gateway goes onto the request board, and the tools are re-evaluated because the editing
    // lock and the write check compare the engine's address with it.
    publishState();
    updateActions();
}

void TfmLoops::setRingName(const QString& name)
{
    m_ringName = name;
    setWindowTitle(RingWindowManager::caption(name));
}

// --- the diagram ----------------------------------------------------------------------------------

void TfmLoops::LoadDiagram(int kod)
{
    // The code is set first so that later saves, checks and board entries address this ring.
    m_kod = kod;
    setObjectName(QStringLiteral("fmLoops") + QString::number(kod));
    QList<StoredHalfSet> rows;
    try {
        rows = m_store.load(kod);
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        // A failed load shows the error and leaves the current scene untouched.
        return;
    }
    // While this flag is set, any SaveDiagram reached as the scene is rebuilt returns without
    // writing a partial diagram.
    m_loading = true;
    m_scene->clearDiagram();
    // The old check pictures are dropped; the blocks keep their default picture until the next
    // CheckRing fills the cache again.
    m_checkImages.clear();
    for (const StoredHalfSet& row : rows) {
        m_scene->addBlock(row.id, QPointF(row.left, row.top), row.name, row.serial);
        // Ring actions are turned on as soon as any row exists; an empty ring leaves the setting
        // as it was.
        EnableRingActions(true);
    }
    m_scene->loadLinks(rows);
    for (HalfSetBlock* block : m_scene->blocks())
        block->setAlarms(m_manager.alarms().alarms(block->id()));
    m_scene->fitSceneRect();
    m_view->showOrigin();
    m_loading = false;
    // One tick at the end gives blocks without a serial number their blinking picture and hint
    // immediately.
    blink();
}

void TfmLoops::SaveDiagram()
{
    // openRing suspends saving during its load and check, and LoadDiagram sets m_loading; in
    // either case nothing is written.
    if (m_savingSuspended || m_loading)
        return;
    try {
        // The whole diagram is written each time. On error a message is shown and diagramSaved is
        // not emitted.
        m_store.save(m_kod, m_scene->storedForm());
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        return;
    }
    emit diagramSaved();
}

void TfmLoops::SetBlockImage(int image, HalfSetBlock* block)
{
    // A null block is ignored.
    if (block)
        block->setImage(image);
}

void TfmLoops::EnableRingActions(bool enabled)
{
    // The flag gates the matrix and ring-write tools and the half-set info, reset and
    // reserve-tract items.
    m_ringActionsEnabled = enabled;
    updateActions();
    updatePopupItems(m_overBlock);
}

void TfmLoops::CheckRing()
{
    LocalHalfSet local;
    try {
        // The store supplies the ring's local half-set id and whether the ring has half-sets; on
        // error only a warning is logged and nothing changes.
        local = m_store.localHalfSet(m_kod);
    } catch (const rc::db::DbError& e) {
        qWarning().noquote() << "ring check:" << e.message();
        return;
    }
    const RingCheckResult result = m_scene->diagram().check(local.id, local.hasHalfSets);
    if (!result.hasHalfSets)
        return; // a ring without half-sets keeps its pictures, flag and actions
    m_localId = local.id;
    for (HalfSetBlock* block : m_scene->blocks()) {
        block->setLinkCount(result.linkCounts.value(block->id()));
        // A block that the result does not mention gets ImageRed. The picture is cached so blink
        // can restore it after each tick.
        const int image = result.images.value(block->id(), ImageRed);
        m_checkImages.insert(block->id(), image);
        SetBlockImage(image, block);
    }
    bool flag = result.closed;
    // The flag is stored (a half-set without serial number keeps the ring from counting as closed)
    // unless the engine is writing this ring; meanwhile only the window keeps it.
    if (!isBeingWritten()) {
        for (HalfSetBlock* block : m_scene->blocks())
            if (block->serial() == noSerial())
                flag = false;
        try {
            m_store.storeRingFlag(m_kod, flag);
        } catch (const rc::db::DbError& e) {
            qWarning().noquote() << "ring check:" << e.message();
        }
        // Monitoring receives the same flag that was stored.
        if (m_ctx.monitoring)
            m_ctx.monitoring->setRingFlag(m_kod, flag);
    }
    // The window keeps the flag even when it is not stored; updateActions uses it to allow the
    // matrix and ring write.
    m_ringFlag = flag;
    blink();
    updateActions();
    emit ringChecked(flag);
}

void TfmLoops::blink()
{
    // Each tick flips the phase. Blocks without a serial alternate between green and red and show
    // the hint, while the others get their cached check picture back; a block not yet checked
    // keeps its current picture.
    m_blinkPhase = !m_blinkPhase;
    for (HalfSetBlock* block : m_scene->blocks()) {
        if (block->serial() == noSerial()) {
            block->setImage(m_blinkPhase ? ImageGreen : ImageRed);
            block->setCaptionHint(noSerialHint());
        } else {
            block->setCaptionHint({});
            if (m_checkImages.contains(block->id()))
                block->setImage(m_checkImages.value(block->id()));
        }
    }
}

// --- editing --------------------------------------------------------------------------------------

bool TfmLoops::refuseWhileMatrixOpen()
{
    // The matrix edits copies of the ring's half-sets and links; a half-set added or deleted meanwhile would
    // be missing from them, and their save would write links to a deleted half-set back.
    if (!m_ctx.children || !m_ctx.children->MatrixForm(m_kod))
        return false;
    // The advice is shown and true is returned, so the caller gives up its insert or delete.
    m_ctx.messages->show(QStringLiteral("Закройте пожалуйста матрицу!"), QStringLiteral("Совет"),
                         MessageIcon::Information);
    return true;
}

int TfmLoops::insertHalfSetAt(const QPointF& topLeft)
{
    if (refuseWhileMatrixOpen())
        return 0;
    // The position is rounded and clamped at zero; for example, (-3.4, 12.6) gives left 0 and top
    // 13. The store takes top before left.
    const int left = qMax(0, qRound(topLeft.x()));
    const int top = qMax(0, qRound(topLeft.y()));
    NewHalfSet added;
    try {
        added = m_store.insertHalfSet(m_kod, top, left);
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        return 0;
    }
    HalfSetBlock* block = m_scene->addBlock(added.id, QPointF(left, top), QString(), QString());
    EnableRingActions(true);
    m_scene->clearSelection();
    block->setSelected(true);
    // Hovering the new block makes the popup commands act on it; saving puts its position into the
    // stored diagram.
    setHoverBlock(added.id);
    SaveDiagram();
    // The new-device window names the half-set. Its halfSetAdded signal comes back to
    // onHalfSetAdded, and halfSetDropped removes the block.
    if (auto* newDevice = m_ctx.windows->get<rc::shell::TfmNewDevice>())
        newDevice->showFor(m_kod, added.id);
    return added.id;
}

void TfmLoops::onHalfSetAdded(int ring, int id, const QString& name, const QString& serial)
{
    // Signals from the shared new-device window reach every ring window, so other rings' half-sets
    // are ignored.
    if (ring != m_kod)
        return;
    if (HalfSetBlock* block = m_scene->block(id)) {
        block->setName(name);
        block->setSerial(serial);
    }
    // The check runs after the serial is known, since a missing serial keeps the ring from
    // counting as closed.
    CheckRing();
    refreshMonitoring();
}

void TfmLoops::setHalfSetIdentity(int id, const QString& name, const QString& serial)
{
    // Takes the same path as a half-set named in the new-device window, using this ring's code.
    onHalfSetAdded(m_kod, id, name, serial);
}

void TfmLoops::onHalfSetDropped(int ring, int id)
{
    if (ring != m_kod)
        return;
    // Only the scene, the picture cache and the hover are cleared here; the store is not touched.
    m_scene->removeBlock(id);
    m_checkImages.remove(id);
    if (m_hover == id)
        m_hover = 0;
    CheckRing();
    refreshMonitoring();
}

bool TfmLoops::drawLink(LinkEnd source, LinkEnd target)
{
    LinkLine* line = m_scene->addLink(source, target);
    // A null result means the scene refused the link; nothing is checked or saved.
    if (!line)
        return false;
    m_scene->clearSelection();
    line->setSelected(true); // the selected link
    // A wrong link brings a warning and is removed again. The ring is still rechecked and the
    // diagram saved, and false is returned.
    if (m_scene->diagram().isWrongLink(line->key())) {
        m_ctx.messages->show(QStringLiteral("Неправильное соединение полукомплектов!"),
                             QStringLiteral("Ошибка!"), MessageIcon::Warning);
        m_scene->removeLink(line->key());
        CheckRing();
        SaveDiagram();
        return false;
    }
    CheckRing();
    SaveDiagram();
    return true;
}

bool TfmLoops::isBeingWritten() const
{
    // A write tag, taken from the board or the window itself, counts as a write in progress. So
    // does an engine connected to this ring's gateway in one of the listed link modes; an empty
    // gateway never matches.
    if (ringWriteTag() != 0)
        return true;
    const EngineStatus engine = m_manager.engineStatus();
    return engine.connected && !m_gateway.isEmpty() && engine.address == m_gateway &&
           oneOf(engine.linkMode, {2, 4, 6});
}

bool TfmLoops::isEditingLocked() const
{
    const EngineStatus engine = m_manager.engineStatus();
    // Editing is locked while the engine is connected to this ring's gateway in any link mode
    // outside the listed three; with an empty gateway it is never locked.
    return engine.connected && !m_gateway.isEmpty() && engine.address == m_gateway &&
           !oneOf(engine.linkMode, {0, 1, 12});
}

QString TfmLoops::halfSetName(int id) const
{
    HalfSetBlock* block = m_scene->block(id);
    return block ? block->name() : QString();
}

void TfmLoops::deleteSelected()
{
    // When editing is locked, the delete key and tool do nothing, without a message.
    if (isEditingLocked())
        return;
    const QList<HalfSetBlock*> blocks = m_scene->selectedBlocks();
    const QList<LinkLine*> lines = m_scene->selectedLines();
    if (blocks.isEmpty() && lines.isEmpty())
        return;
    // The open matrix blocks only deleting half-sets; links alone can still be removed.
    if (!blocks.isEmpty() && refuseWhileMatrixOpen())
        return;
    // Without the question window no half-set is confirmed, but the selected links are still
    // removed below.
    auto* question = m_ctx.windows->get<rc::shell::TfmDeleteInformation>();
    QList<int> confirmed;
    // Blocks are asked about last to first; each one refused is skipped and stays.
    for (qsizetype i = blocks.size() - 1; i >= 0; --i) {
        const int id = blocks[i]->id();
        const QString name = blocks[i]->name();
        if (!question || !question->ask(QStringLiteral("Удалить пункт связи ") + name + QStringLiteral("?")))
            continue;
        // The journal entry is written before the block is removed, while its name and id are
        // still at hand.
        m_ctx.journal->write(UserJournal::Devices, QStringLiteral("Удаление пункта связи:") + name, id,
                             m_kod);
        m_scene->removeBlock(id);
        m_checkImages.remove(id);
        if (m_hover == id)
            m_hover = 0;
        // An open properties window of the half-set goes with it, its changes dropped: nothing may be saved
        // for a deleted half-set.
        emit halfSetDeleting(id);
        if (auto* properties = qobject_cast<QWidget*>(m_ctx.children->AdjustForm(id))) {
            // The properties window is taken out of the registry before it is closed, so
            // AdjustForm no longer finds it.
            m_ctx.children->remove(properties);
            if (auto* sub = qobject_cast<QMdiSubWindow*>(properties->parentWidget()))
                sub->close();
            else
                properties->close();
        }
        confirmed.append(id);
    }
    // Store deletions wait until every question has been answered; dangling links are then cleared
    // once for the ring.
    for (int id : std::as_const(confirmed)) {
        try {
            m_store.deleteHalfSet(m_kod, id);
        } catch (const rc::db::DbError& e) {
            // The other confirmed half-sets are still cleaned up; this one is left as it was.
            qWarning().noquote() << "deleting half-set" << id << ":" << e.message();
        }
    }
    if (!confirmed.isEmpty()) {
        try {
            m_store.clearDanglingLinks(m_kod);
        } catch (const rc::db::DbError& e) {
            qWarning().noquote() << "deleting half-sets:" << e.message();
        }
    }
    // The selection is read again here, after the confirmed blocks have left the scene.
    for (LinkLine* line : m_scene->selectedLines())
        m_scene->removeLink(line->key());
    // The check and save run even when no half-set was confirmed, because selected links may have
    // been removed.
    CheckRing();
    SaveDiagram();
    if (!confirmed.isEmpty()) {
        // The monitoring refresh and the signal happen only when at least one half-set went.
        refreshMonitoring();
        emit halfSetsDeleted();
    }
}

// --- the popup ------------------------------------------------------------------------------------

void TfmLoops::setHoverBlock(int id)
{
    // Only the id of an existing block is accepted; 0 or an unknown id keeps the previous hover.
    if (id != 0 && m_scene->block(id))
        m_hover = id;
}

// The ring fields are always filled. When the hovered block no longer exists, id stays 0 and the
// name and serial stay empty.
HalfSetRef TfmLoops::hoverHalfSet() const
{
    HalfSetRef ref;
    ref.ring = m_kod;
    ref.ringName = m_ringName;
    ref.gateway = m_gateway;
    if (HalfSetBlock* block = m_scene->block(m_hover)) {
        ref.id = block->id();
        ref.name = block->name();
        ref.serial = block->serial();
    }
    return ref;
}

void TfmLoops::updatePopupItems(bool overBlock)
{
    m_overBlock = overBlock;
    const int mode = m_manager.engineStatus().linkMode;
    // This list of link modes counts as writing for the popup, and it is wider than the one in
    // isBeingWritten.
    const bool writing = oneOf(mode, {2, 3, 4, 6});
    auto set = [this, writing](RingCommand command, bool enabled) {
        QAction* action = m_popupActions.value(command);
        if (!action)
            return;
        // An item is enabled only when its condition holds and a handler exists. Its tool tip
        // gives the reason when disabled: the unavailable hint without a handler, the writing hint
        // when a write blocks it, and otherwise its caption.
        const bool available = m_manager.hasHandler(command);
        action->setEnabled(enabled && available);
        // For example, Settings over a block in mode 3 with a handler is disabled and shows the
        // writing hint. SaveToFile and CurrentStates stay available while writing, and
        // RestoreFromFile is enabled even with no block under the mouse.
        if (!available)
            action->setToolTip(unavailableHint());
        else if (writing && !enabled)
            action->setToolTip(QStringLiteral("Недоступно, пока идёт запись в оборудование"));
        else
            action->setToolTip(action->text());
    };
    set(RingCommand::SaveToFile, overBlock);
    set(RingCommand::CurrentStates, overBlock);
    set(RingCommand::Settings, overBlock && !writing);
    set(RingCommand::RestoreControl, overBlock && !writing);
    set(RingCommand::SncpState, overBlock && !writing);
    set(RingCommand::HalfSetInfo, overBlock && !writing && m_ringActionsEnabled);
    set(RingCommand::HalfSetReset, overBlock && !writing && m_ringActionsEnabled);
    set(RingCommand::ReserveTract, overBlock && !writing && m_ringActionsEnabled);
    set(RingCommand::RestoreFromFile, true);
}

QString TfmLoops::unavailableHint()
{
    return QStringLiteral("Недоступно: окно этой команды ещё не входит в программу");
}

void TfmLoops::updateActions()
{
    // A tool whose window is not part of the program yet says so.
    for (const auto& [action, command] :
         {std::pair{actMatrix, RingCommand::Matrix}, std::pair{actRunAllDevice, RingCommand::RingWrite},
          std::pair{actStop, RingCommand::StopRingWrite}, std::pair{actPrint, RingCommand::Print},
          std::pair{actParameters, RingCommand::ConnectionParameters}})
        action->setToolTip(m_manager.hasHandler(command) ? action->text() : unavailableHint());
    const bool locked = isEditingLocked();
    // Deletion is disabled under the same lock that deleteSelected checks.
    actDelete->setEnabled(!locked);
    const int writeTag = ringWriteTag();
    // For example, a closed ring with no write tag and a handler enables the matrix tool; a
    // nonzero write tag disables both it and ring write, and enables Stop if that has a handler.
    actMatrix->setEnabled(m_ringFlag && m_ringActionsEnabled && writeTag == 0 &&
                          m_manager.hasHandler(RingCommand::Matrix));
    actRunAllDevice->setEnabled(m_ringFlag && m_ringActionsEnabled && writeTag == 0 &&
                                m_manager.hasHandler(RingCommand::RingWrite));
    actStop->setEnabled(writeTag != 0 && m_manager.hasHandler(RingCommand::StopRingWrite));
    actPrint->setEnabled(m_manager.hasHandler(RingCommand::Print));
    actParameters->setEnabled(m_manager.hasHandler(RingCommand::ConnectionParameters));
}

void TfmLoops::showPopup(int blockId, const QPoint& screenPos)
{
    // A right-click on empty space (0) keeps the last hovered half-set but disables the block
    // items.
    if (blockId != 0)
        setHoverBlock(blockId);
    m_overBlock = blockId != 0;
    updatePopupItems(m_overBlock);
    m_popup->popup(screenPos);
}

bool TfmLoops::runCommand(RingCommand command)
{
    const RingCommandHandler* handler = m_manager.handler(command);
    // Without a handler the command does nothing and returns false.
    if (!handler)
        return false;
    // CurrentStates needs its own right, and the listed editing commands need EditScheme; the
    // others need none. A refused demand ends the command.
    int right = 0;
    switch (command) {
    case RingCommand::CurrentStates:
        right = RightsService::CurrentStates;
        break;
    case RingCommand::SncpState:
    case RingCommand::Settings:
    case RingCommand::RestoreControl:
    case RingCommand::ReserveTract:
    case RingCommand::HalfSetReset:
    case RingCommand::Matrix:
    case RingCommand::RingWrite:
        right = RightsService::EditScheme;
        break;
    default:
        break;
    }
    if (right && !m_ctx.rights->demand(right))
        return false;

    const HalfSetRef halfSet = hoverHalfSet();
    const QString advice = QStringLiteral("Совет");
    // Both checks show advice and return true when the command must stop. propertiesOpen never
    // blocks a command without a half-set id.
    auto matrixOpen = [this, &advice] {
        if (!m_ctx.children->MatrixForm(m_kod))
            return false;
        m_ctx.messages->show(QStringLiteral("Закройте пожалуйста матрицу!"), advice,
                             MessageIcon::Information);
        return true;
    };
    auto propertiesOpen = [this, &advice, &halfSet](const QString& text) {
        if (!halfSet.id || !m_ctx.children->AdjustForm(halfSet.id))
            return false;
        m_ctx.messages->show(text, advice, MessageIcon::Information);
        return true;
    };
    switch (command) {
    case RingCommand::SncpState:
        if (matrixOpen() || propertiesOpen(QStringLiteral("Закройте пожалуйста настройку устройства!")))
            return false;
        break;
    case RingCommand::ReserveTract:
        if (matrixOpen() || propertiesOpen(QStringLiteral("Закройте пожалуйста настройки устройств!")))
            return false;
        break;
    case RingCommand::RestoreFromFile:
        // It adds a half-set, which the open matrix's copies would miss.
        if (matrixOpen())
            return false;
        break;
    case RingCommand::Matrix: {
        // Every block must have exactly two links; for example, a block with one link stops the
        // matrix with "Кольцо не замкнуто!".
        for (HalfSetBlock* block : m_scene->blocks()) {
            if (m_scene->diagram().linkCount(block->id()) != 2) {
                m_ctx.messages->show(QStringLiteral("Кольцо не замкнуто!"), QStringLiteral("Внимание!"),
                                     MessageIcon::Warning);
                return false;
            }
        }
        // Any open settings window of this ring keeps the matrix from opening.
        if (m_ctx.children->AdjustFormKodloop(m_kod)) {
            m_ctx.messages->show(QStringLiteral("Закройте пожалуйста настройки устройств!"), advice,
                                 MessageIcon::Information);
            return false;
        }
        // An already open matrix is activated and raised instead of running the handler, and this
        // still counts as success.
        if (auto* matrix = qobject_cast<QWidget*>(m_ctx.children->MatrixForm(m_kod))) {
            if (auto* sub = qobject_cast<QMdiSubWindow*>(matrix->parentWidget()))
                m_ctx.frame->mdiArea()->setActiveSubWindow(sub);
            matrix->raise();
            return true;
        }
        break;
    }
    case RingCommand::RestoreControl: {
        // Acts on the ring's local half-set, when it is in the ring.
        HalfSetRef local = halfSet;
        local.id = 0;
        try {
            QSqlQuery query = rc::db::execOrThrow(
                m_ctx.db(),
                QStringLiteral("select d.id,d.name,d.serialnumber from devices d join namering n on "
                               "n.kod=d.loop where d.visible=true and d.loop=? and "
                               "d.serialnumber=n.localserialnumber"),
                {m_kod});
            if (query.next()) {
                local.id = query.value(0).toInt();
                local.name = query.value(1).toString();
                local.serial = query.value(2).toString();
            }
        } catch (const rc::db::DbError& e) {
            qWarning().noquote() << "control restoration:" << e.message();
        }
        // If no such device exists or the query fails, the handler is not run and false is
        // returned.
        if (local.id == 0)
            return false;
        (*handler)(*this, local);
        return true;
    }
    default:
        break;
    }
    (*handler)(*this, halfSet);
    return true;
}

int TfmLoops::ringWriteTag() const
{
    // Once this window is published, the board's tag takes precedence, because the engine side may
    // change it; otherwise the window's own value is used.
    if (m_ctx.board && m_published)
        if (const std::optional<rc::link::RingWindowState> state =
                m_ctx.board->find<rc::link::RingWindowState>(m_kod))
            return state->actionTag;
    return m_ringWriteTag;
}

void TfmLoops::setRingWriteTag(int tag)
{
    // The local value is kept either way, so publishState can carry it to a first board entry.
    m_ringWriteTag = tag;
    if (m_ctx.board && m_published) {
        m_ctx.board->modify<rc::link::RingWindowState>(
            m_kod, [tag](rc::link::RingWindowState& s) { s.actionTag = tag; });
        // Only a nonzero tag raises a new job; clearing the tag does not.
        if (tag != 0)
            m_ctx.board->raiseNewJob();
    }
    updateActions();
    emit requestChanged();
}

void TfmLoops::publishState()
{
    // Nothing is published without a board, for ring code 0, or after the window has closed.
    if (!m_ctx.board || m_kod == 0 || m_closed)
        return;
    rc::link::RingWindowState state;
    // An existing entry is kept, including its action tag; only the ring and address are
    // overwritten. A first entry carries the window's own tag.
    if (const std::optional<rc::link::RingWindowState> known =
            m_ctx.board->find<rc::link::RingWindowState>(m_kod))
        state = *known;
    else
        state.actionTag = m_ringWriteTag;
    state.ring = m_kod;
    state.address = m_gateway;
    m_ctx.board->publish(state);
    m_published = true;
}

QSplitter* TfmLoops::setBottomPanel(QWidget* panel)
{
    if (!m_splitter) {
        // The first call wraps the view in a vertical splitter; later calls only add panels below
        // it.
        m_splitter = new QSplitter(Qt::Vertical, this);
        m_splitter->setObjectName(QStringLiteral("Splitter1"));
        m_splitter->setChildrenCollapsible(false);
        // takeCentralWidget releases the view without deleting it, which setCentralWidget would
        // otherwise do, before the view moves into the splitter.
        takeCentralWidget();
        m_splitter->addWidget(m_view);
        setCentralWidget(m_splitter);
    }
    m_splitter->addWidget(panel);
    // The view, at index 0, takes all extra height. The new panel starts hidden.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    panel->hide();
    return m_splitter;
}

void TfmLoops::withdrawState()
{
    // After withdrawal ringWriteTag falls back to the window's own tag, and the destructor's
    // second call does nothing.
    if (m_ctx.board && m_published)
        m_ctx.board->remove<rc::link::RingWindowState>(m_kod);
    m_published = false;
}

// --- life -----------------------------------------------------------------------------------------

void TfmLoops::onInsertModeFinished()
{
    // Unchecking both returns the scene to Select through the toggled handlers, which act only
    // while the scene is still in their mode.
    actAddDevice->setChecked(false);
    actLink->setChecked(false);
}

void TfmLoops::refreshMonitoring()
{
    if (m_ctx.frame)
        m_ctx.frame->DeviceRefreshMonitoring();
}

void TfmLoops::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A window shown without openRing's watchSubWindow starts watching its parent at the first
    // show.
    if (!m_subWindow && parentWidget())
        watchSubWindow(parentWidget());
}

void TfmLoops::watchSubWindow(QWidget* subWindow)
{
    // The filter moves from the old sub-window to the new one, so only one is watched.
    if (m_subWindow)
        m_subWindow->removeEventFilter(this);
    m_subWindow = subWindow;
    if (m_subWindow) {
        m_subWindow->installEventFilter(this);
        rememberGeometry();
    }
}

bool TfmLoops::eventFilter(QObject* watched, QEvent* event)
{
    // The watched sub-window's moves and resizes update the remembered geometry.
    if (watched == m_subWindow && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        rememberGeometry();
    return QMainWindow::eventFilter(watched, event);
}

void TfmLoops::rememberGeometry()
{
    if (!m_subWindow)
        return;
    auto* sub = qobject_cast<QMdiSubWindow*>(m_subWindow.data());
    if (sub && (sub->isMinimized() || sub->isMaximized()))
        return; // the normal geometry is what is kept
    // From here on storeGeometry has something to write.
    m_geometry = m_subWindow->geometry();
    m_geometryKnown = true;
}

void TfmLoops::storeGeometry()
{
    // The geometry is stored at most once, and only when known. The flag is set before the write,
    // so a failing write is not retried from the destructor.
    if (m_geometryStored || !m_geometryKnown)
        return;
    m_geometryStored = true;
    try {
        m_store.saveGeometry(m_kod, m_geometry);
    } catch (const rc::db::DbError& e) {
        qWarning().noquote() << "ring window position:" << e.message();
    }
}

void TfmLoops::closeEvent(QCloseEvent* event)
{
    rememberGeometry();
    // During program exit nothing refuses the close.
    const bool programEnding = m_ctx.frame && m_ctx.frame->exiting();
    if (!programEnding) {
        if (ringWriteTag() != 0) {
            // A ring write runs: the window stays; the stop command is offered instead.
            event->ignore();
            // A callback for closing during a write takes precedence; without one, the stop tool
            // is triggered only if it is enabled.
            if (m_closeDuringWrite)
                m_closeDuringWrite();
            else if (actStop->isEnabled())
                actStop->trigger();
            return;
        }
        bool refused = false;
        QList<QObject*> blocking;
        if (QObject* matrix = m_ctx.children->MatrixForm(m_kod))
            blocking.append(matrix);
        blocking += m_ctx.children->windowsOfRing(ChildKind::Adjust, m_kod);
        for (QObject* object : std::as_const(blocking)) {
            auto* window = qobject_cast<QWidget*>(object);
            if (!window)
                continue;
            refused = true;
            // Set before asking: the port matrix may go at once and closes this window when it has gone.
            m_waitingToClose = true;
            QWidget* outer =
                qobject_cast<QMdiSubWindow*>(window->parentWidget()) ? window->parentWidget() : window;
            outer->raise();
            outer->close();
        }
        // The window stays while any blocking window exists, even if that window has now closed
        // itself.
        if (refused) {
            event->ignore();
            return;
        }
    }
    event->accept();
    // A half-set drawn and not yet named goes with the window.
    if (auto* newDevice = m_ctx.windows->existing<rc::shell::TfmNewDevice>();
        newDevice && newDevice->isVisible() && newDevice->ring() == m_kod)
        newDevice->reject();
    // The geometry is stored and the board entry withdrawn first. m_closed then keeps publishState
    // from republishing, and removing the window from the registry makes LoopForm stop finding it.
    storeGeometry();
    withdrawState();
    m_closed = true;
    m_blinkTimer->stop();
    m_ctx.children->remove(this);
    QMainWindow::closeEvent(event);
    if (!programEnding)
        QTimer::singleShot(0, m_ctx.frame, [frame = QPointer<rc::shell::TfmFrameForm>(m_ctx.frame)] {
            if (frame && !frame->exiting())
                frame->DeviceRefreshMonitoring();
        });
}

} // namespace rc::ring
