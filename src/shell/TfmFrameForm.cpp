/*
 * Builds and runs the main MDI frame: the constructor creates actions, menus, tool bar and tray
 * icon, and each action leads to ring commands, a right check through the rights service, or a
 * signal handled elsewhere. Frame and tray icon alternate: showing the frame hides the icon, and
 * hiding it shows the icon unless exiting or minimised. gate repeats the login prompt until a user
 * with the scheme right logs in or the prompt is cancelled, and updateAccess locks a tray-less
 * frame without that right. Ending is two-step: exitProgram sets the exit flag and calls close,
 * then closeEvent closes the children, journals, saves settings and emits closed.
 */
#include "shell/TfmFrameForm.h"

#include "db/SqlUtil.h"
#include "shell/FrameStatusBar.h"
#include "shell/Icons.h"
#include "shell/KeptWindows.h"
#include "shell/MessageService.h"
#include "shell/MonitoringThread.h"
#include "shell/ProgramSettings.h"
#include "shell/RightsService.h"
#include "shell/RingDialogs.h"
#include "shell/RingFileCommands.h"
#include "shell/ShellContext.h"
#include "shell/SmallWindows.h"
#include "shell/TfmUsers.h"
#include "shell/UserJournal.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QDebug>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScopeGuard>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>

namespace rc::shell {

// Index 2 stays empty so that the log-out prefix sits at index 3, where updateTrayMenu reads it.
TfmFrameForm::TfmFrameForm(ShellContext& ctx, Options options, QWidget* parent)
    : QMainWindow(parent)
    , shMsgs{QStringLiteral("У Вас нет доступа к этому ресурсу!"), QStringLiteral("Ошибка"), QString(),
             QStringLiteral("Завершение работы пользователя (")}
    , m_ctx(ctx)
    , m_options(options)
    , m_mdi(new QMdiArea(this))
    , m_status(new FrameStatusBar(this))
{
    setObjectName(QStringLiteral("fmFrameForm"));
    setWindowTitle(caption());
    setWindowIcon(applicationIcon());
    m_mdi->setObjectName(QStringLiteral("MDIClient"));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);
    setStatusBar(m_status);
    resize(1000, 700);

    createActions();
    createMenus();

    // Created after createMenus because setContextMenu needs m_trayMenu, which createMenus builds.
    m_tray = new QSystemTrayIcon(applicationIcon(), this);
    m_tray->setObjectName(QStringLiteral("TrayIcon"));
    m_tray->setToolTip(trayHint());
    m_tray->setContextMenu(m_trayMenu);
    // Without a rights service nothing is connected, and updateAccess never locks the frame.
    if (m_ctx.rights)
        connect(m_ctx.rights, &RightsService::currentUserChanged, this, &TfmFrameForm::updateAccess);
    // Must follow createMenus: updateAccess uses m_menu, m_windowMenu and m_toolBar.
    updateAccess();
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The menu opens on the left button as well.
        if (reason == QSystemTrayIcon::Trigger) {
            updateTrayMenu();
            m_trayMenu->popup(QCursor::pos());
        }
    });
}

TfmFrameForm::~TfmFrameForm() = default;

ChildWindowRegistry& TfmFrameForm::children() const
{
    return *m_ctx.children;
}

void TfmFrameForm::createActions()
{
    // Every action is owned by the frame, and its tool tip repeats its text.
    auto make = [this](const QString& name, const QString& text) {
        auto* action = new QAction(text, this);
        action->setObjectName(name);
        action->setToolTip(text);
        return action;
    };
    actNew = make(QStringLiteral("actNew"), QStringLiteral("Создать новое кольцо"));
    actOpen = make(QStringLiteral("actOpen"), QStringLiteral("Открыть кольцо"));
    actImportLoop = make(QStringLiteral("actImportLoop"), QStringLiteral("Создать кольцо из файла"));
    actSaveloopAll = make(QStringLiteral("actSaveloopAll"), QStringLiteral("Сохранить кольцо в файл"));
    actExit1 = make(QStringLiteral("actExit1"), QStringLiteral("Выход"));
    actStatistics = make(QStringLiteral("actStatistics"), QStringLiteral("Статистика"));
    actWorkOptical = make(QStringLiteral("actWorkOptical"), QStringLiteral("Работа с оптическими кольцами"));
    actStatisticsFree = make(QStringLiteral("actStatisticsFree"), QStringLiteral("Статистика за период"));
    // The caption begins with a Latin "C", as it always has.
    actSystem = make(QStringLiteral("actSystem"), QStringLiteral("Cистемные настройки"));
    actUser = make(QStringLiteral("actUser"), QStringLiteral("Пользователи и пароли"));
    actUpdate = make(QStringLiteral("actUpdate"), QStringLiteral("Обновление"));
    actUpdate->setVisible(false);
    actAbout = make(QStringLiteral("actAbout"), QStringLiteral("О программе"));
    actCloseUser = make(QStringLiteral("actCloseUser"), QStringLiteral("Завершение работы пользователя"));
    actExit = make(QStringLiteral("actExit"), QStringLiteral("Выход из программы"));
    actTerminal = make(QStringLiteral("actTerminal"), QStringLiteral("Терминал"));
    actTerminal->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    addAction(actTerminal); // reachable by its key only

    // The update check is not part of the program: disabled as well as hidden, never a silent no-op.
    actUpdate->setEnabled(false);

    WindowCascade1 = make(QStringLiteral("WindowCascade1"), QStringLiteral("Каскад"));
    WindowTileHorizontal1 = make(QStringLiteral("WindowTileHorizontal1"), QStringLiteral("Горизонтально"));
    WindowTileVertical1 = make(QStringLiteral("WindowTileVertical1"), QStringLiteral("Вертикально"));
    WindowMinimizeAll1 = make(QStringLiteral("WindowMinimizeAll1"), QStringLiteral("Минимизировать все"));

    const QIcon ring = applicationIcon();
    actNew->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    actOpen->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    actStatistics->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    actWorkOptical->setIcon(ring);

    // A command object is built per trigger over the shared context and dropped once the call
    // returns.
    connect(actNew, &QAction::triggered, this, [this] { RingCommands(m_ctx).createRing(); });
    connect(actOpen, &QAction::triggered, this, [this] { RingCommands(m_ctx).openRing(); });
    connect(actSaveloopAll, &QAction::triggered, this, [this] { RingFileCommands(m_ctx).exportRings(); });
    connect(actImportLoop, &QAction::triggered, this, [this] { RingFileCommands(m_ctx).importRing(); });
    // Only a close request: without the exit flag closeEvent hides or minimises the frame rather
    // than ending the program.
    connect(actExit1, &QAction::triggered, this, &QWidget::close);
    connect(actWorkOptical, &QAction::triggered, this, &TfmFrameForm::workWithRings);
    connect(actUser, &QAction::triggered, this, &TfmFrameForm::openUsers);
    connect(actSystem, &QAction::triggered, this, [this] {
        // The signal is emitted only when demand returns true for the right.
        if (m_ctx.rights->demand(RightsService::SystemSettings))
            emit systemSettingsRequested();
    });
    connect(actStatistics, &QAction::triggered, this, [this] {
        if (m_ctx.rights->demand(RightsService::ViewJournal))
            emit statisticsRequested(true);
    });
    connect(actStatisticsFree, &QAction::triggered, this, [this] {
        if (m_ctx.rights->demand(RightsService::ViewJournal))
            emit statisticsRequested(false);
    });
    connect(actUpdate, &QAction::triggered, this, &TfmFrameForm::updateRequested);
    connect(actTerminal, &QAction::triggered, this, &TfmFrameForm::terminalRequested);
    connect(actAbout, &QAction::triggered, this, [this] {
        // A null window from the registry means the dialog is skipped.
        if (auto* about = m_ctx.windows->get<TfmAbout>())
            about->exec();
    });
    connect(actCloseUser, &QAction::triggered, this, &TfmFrameForm::logOut);
    // Asks for confirmation first; see exitProgram.
    connect(actExit, &QAction::triggered, this, [this] { exitProgram(true); });

    // Cascading uses the MDI area's own layout, while tiling uses tile below.
    connect(WindowCascade1, &QAction::triggered, m_mdi, &QMdiArea::cascadeSubWindows);
    connect(WindowTileHorizontal1, &QAction::triggered, this, [this] { tile(Qt::Horizontal); });
    connect(WindowTileVertical1, &QAction::triggered, this, [this] { tile(Qt::Vertical); });
    connect(WindowMinimizeAll1, &QAction::triggered, this, [this] {
        for (QMdiSubWindow* sub : m_mdi->subWindowList())
            sub->showMinimized();
    });
}

void TfmFrameForm::createMenus()
{
    m_menu = menuBar()->addMenu(QStringLiteral("Меню"));
    m_menu->setObjectName(QStringLiteral("N1"));
    m_menu->addAction(actNew);
    m_menu->addAction(actOpen);
    m_menu->addSeparator();
    m_menu->addAction(actImportLoop);
    m_menu->addAction(actSaveloopAll);
    m_menu->addSeparator();
    m_menu->addAction(actExit1);

    m_windowMenu = menuBar()->addMenu(QStringLiteral("Окно"));
    m_windowMenu->setObjectName(QStringLiteral("Window1"));
    m_windowMenu->addAction(WindowCascade1);
    m_windowMenu->addAction(WindowTileHorizontal1);
    m_windowMenu->addAction(WindowTileVertical1);
    m_windowMenu->addAction(WindowMinimizeAll1);
    // Marks where the dynamic window list begins; rebuildWindowList replaces everything after it.
    m_windowListSeparator = m_windowMenu->addSeparator();
    connect(m_windowMenu, &QMenu::aboutToShow, this, &TfmFrameForm::rebuildWindowList);

    m_toolBar = addToolBar(QStringLiteral("TBFrameForm"));
    m_toolBar->setObjectName(QStringLiteral("TBFrameForm"));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolBar->addAction(actNew);
    m_toolBar->addAction(actOpen);
    m_toolBar->addSeparator();
    m_toolBar->addAction(actStatistics);

    m_trayMenu = new QMenu(QStringLiteral("Центр управления"), this);
    m_trayMenu->setObjectName(QStringLiteral("PopupMenu1"));
    m_trayMenu->addAction(actWorkOptical);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(actStatisticsFree);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(actSystem);
    m_trayMenu->addAction(actUser);
    // Hidden like the update item that follows it, so that item adds no gap.
    m_trayMenu->addSeparator()->setVisible(false);
    m_trayMenu->addAction(actUpdate);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(actAbout);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(actCloseUser);
    m_trayMenu->addAction(actExit);
    connect(m_trayMenu, &QMenu::aboutToShow, this, &TfmFrameForm::updateTrayMenu);
    if (!m_options.trayAvailable)
        menuBar()->addMenu(m_trayMenu); // the only way to these items without a tray
    // Sets the log-out item before the menu is first seen.
    updateTrayMenu();
}

void TfmFrameForm::updateTrayMenu()
{
    // A user number above zero counts as logged in; with "<name>" logged in the item reads
    // "Завершение работы пользователя (<name>)".
    const bool loggedIn = m_ctx.rights && m_ctx.rights->currentUser() > 0;
    actCloseUser->setText(shMsgs.at(3) + (loggedIn ? m_ctx.rights->userName() : QString()) + u')');
    // When nobody is logged in the text ends in "()" but the item is hidden.
    actCloseUser->setVisible(loggedIn);
}

void TfmFrameForm::rebuildWindowList()
{
    const QList<QAction*> all = m_windowMenu->actions();
    // indexOf(separator) + 1 is the first list entry from the last rebuild.
    const qsizetype first = all.indexOf(m_windowListSeparator) + 1;
    for (qsizetype i = first; i < all.size(); ++i) {
        m_windowMenu->removeAction(all[i]);
        // Deleted with deleteLater because this runs inside the menu's aboutToShow handling.
        all[i]->deleteLater();
    }
    const QList<QMdiSubWindow*> windows = m_mdi->subWindowList(QMdiArea::CreationOrder);
    m_windowListSeparator->setVisible(!windows.isEmpty());
    int number = 0;
    for (QMdiSubWindow* sub : windows) {
        // Numbered in creation order: with three children the entries are "&1 …", "&2 …", "&3 …",
        // and the "&" makes the digit the accelerator key.
        QAction* item =
            m_windowMenu->addAction(QStringLiteral("&%1 %2").arg(++number).arg(sub->windowTitle()));
        item->setCheckable(true);
        // Only the active child carries a check mark.
        item->setChecked(sub == m_mdi->activeSubWindow());
        // The QPointer turns to null if the child is closed, and so deleted, before the entry is
        // chosen.
        connect(item, &QAction::triggered, this, [this, sub = QPointer<QMdiSubWindow>(sub)] {
            if (sub) {
                if (sub->isMinimized())
                    sub->showNormal();
                m_mdi->setActiveSubWindow(sub);
            }
        });
    }
}

void TfmFrameForm::tile(Qt::Orientation orientation)
{
    QList<QMdiSubWindow*> windows;
    // Hidden and minimised children keep their places and do not share the area.
    for (QMdiSubWindow* sub : m_mdi->subWindowList(QMdiArea::CreationOrder))
        if (sub->isVisible() && !sub->isMinimized())
            windows.append(sub);
    if (windows.isEmpty())
        return;
    const QRect area = m_mdi->viewport()->rect();
    const int n = static_cast<int>(windows.size());
    for (int i = 0; i < n; ++i) {
        // Restored first so that the new geometry applies to a normal window.
        if (windows[i]->isMaximized())
            windows[i]->showNormal();
        QRect r;
        if (orientation == Qt::Horizontal) {
            // One above another, each across the full width.
            const int h = area.height() / n;
            // The last window takes the rest: height 700 and three windows give h = 233, rows at
            // 0, 233 and 466, and the last row 700 − 466 = 234 high.
            r = QRect(0, i * h, area.width(), i == n - 1 ? area.height() - i * h : h);
        } else {
            const int w = area.width() / n;
            // The same rule across: width 1000 and three windows give columns 333, 333 and 334
            // wide.
            r = QRect(i * w, 0, i == n - 1 ? area.width() - i * w : w, area.height());
        }
        windows[i]->setGeometry(r);
    }
}

void TfmFrameForm::bringForward(QWidget* child)
{
    // The parent is a QMdiSubWindow only for windows added through addChildWindow; any other
    // widget is just raised.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(child->parentWidget())) {
        if (sub->isMinimized())
            sub->showNormal();
        m_mdi->setActiveSubWindow(sub);
    }
    child->raise();
}

QMdiSubWindow* TfmFrameForm::addChildWindow(QWidget* window, ChildKind kind, int key, int ring)
{
    // Both the content and its sub-window wrapper are deleted on close, so neither outlives the
    // other.
    window->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow* sub = m_mdi->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // Registered before it is shown, so a lookup made during showing already finds it.
    m_ctx.children->add(window, kind, key, ring);
    sub->show();
    return sub;
}

void TfmFrameForm::setTrayIconShown(bool shown)
{
    // Without a tray the flag stays false whatever is asked; the icon itself is touched only when
    // the platform has a tray.
    m_trayShown = shown && m_options.trayAvailable;
    if (m_options.trayAvailable && QSystemTrayIcon::isSystemTrayAvailable())
        m_tray->setVisible(m_trayShown);
}

void TfmFrameForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    setTrayIconShown(false);
    emit shown();
}

void TfmFrameForm::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    // Minimising, or hiding during the exit, leaves the icon hidden.
    if (!m_exiting && !isMinimized())
        setTrayIconShown(true);
}

void TfmFrameForm::DeviceRefreshMonitoring()
{
    try {
        // On a database error the monitoring thread keeps its previous work list and the error is
        // shown instead.
        const rc::db::WorkList list = rc::db::buildWorkList(m_ctx.db());
        if (m_ctx.monitoring)
            m_ctx.monitoring->setWorkList(list);
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
    }
}

bool TfmFrameForm::workWithRings()
{
    // Without the right nothing is shown and false is returned.
    if (!m_ctx.rights->demand(RightsService::ViewScheme))
        return false;
    showMaximized();
    raise();
    activateWindow();
    return true;
}

void TfmFrameForm::gate()
{
    // One login prompt at a time (a second start may ask while the first prompt is open).
    if (m_inGate)
        return;
    m_inGate = true;
    // Clears the flag on every return path out of the loop.
    const auto leave = qScopeGuard([this] { m_inGate = false; });
    for (;;) {
        if (m_exiting)
            return;
        const RightsService::LoginResult result = m_ctx.rights->loginPrompt();
        if (m_exiting)
            return; // the program ended while the prompt was open
        // Checked whatever the prompt returned: an earlier login with the right also opens the
        // frame.
        if (m_ctx.rights->isGranted(RightsService::ViewScheme)) {
            showMaximized();
            raise();
            activateWindow();
            return;
        }
        if (result == RightsService::LoginResult::Cancelled) {
            if (m_options.trayAvailable) {
                setTrayIconShown(true);
                return;
            }
            // Without a tray the frame stays the way in: shown, locked until someone logs in
            // ("Работа с оптическими кольцами"); ending the program is "Выход из программы".
            showMaximized();
            raise();
            activateWindow();
            return;
        }
        // Each pass without the right refuses, logs that user out and prompts again; only a cancel
        // or a granted right leaves the loop.
        m_ctx.rights->refuse();
        // A user without the right to see the frame makes way for the next login.
        if (m_ctx.rights->isLoggedIn())
            m_ctx.rights->logout();
    }
}

void TfmFrameForm::activate()
{
    qInfo("ringcenter: another start asked this copy to come to the front");
    if (isVisible()) {
        // A minimised frame comes back maximised, not at its former size.
        if (isMinimized())
            showMaximized();
        raise();
        activateWindow();
        return;
    }
    // While the tray icon stands in for the frame nothing is asked; otherwise the login gate runs.
    if (!m_trayShown)
        gate();
}

void TfmFrameForm::openUsers()
{
    if (!m_ctx.rights->demand(RightsService::UsersAndPasswords))
        return;
    auto* users = m_ctx.windows->get<TfmUsers>();
    if (!users)
        return;
    // The icon is hidden during the modal users dialog and comes back only if it was shown before
    // and the frame is still hidden.
    const bool trayWasShown = m_trayShown;
    setTrayIconShown(false);
    users->exec();
    setTrayIconShown(trayWasShown && !isVisible());
}

void TfmFrameForm::logOut()
{
    m_ctx.rights->logout();
    // The log-out item loses the name and is hidden.
    updateTrayMenu();
    if (!m_options.trayAvailable && isVisible()) {
        // Without a tray the frame stays, locked, and asks for the next login once the menu that
        // asked for the log-out has closed.
        QTimer::singleShot(0, this, [this] {
            // Checked again when the timer fires, since the program may be ending or someone may
            // have logged in meanwhile.
            if (!m_exiting && m_ctx.rights->currentUser() == RightsService::nobody)
                gate();
        });
    }
}

void TfmFrameForm::updateAccess()
{
    // With a tray, or with no rights service, the frame is never locked.
    const bool locked =
        !m_options.trayAvailable && m_ctx.rights && !m_ctx.rights->isGranted(RightsService::ViewScheme);
    m_locked = locked;
    // Hiding the MDI area hides every ring window with it.
    m_mdi->setVisible(!locked);
    m_menu->menuAction()->setEnabled(!locked);
    m_windowMenu->menuAction()->setEnabled(!locked);
    m_toolBar->setEnabled(!locked);
}

void TfmFrameForm::exitProgram(bool ask)
{
    // Once the flag is set, further calls do nothing.
    if (m_exiting)
        return;
    // A "no" answer returns before anything is journalled or flagged.
    if (ask &&
        !m_ctx.messages->confirm(QStringLiteral("Выйти из программы?"), QStringLiteral("Завершение работы")))
        return;
    m_ctx.journal->write(UserJournal::Registration, QStringLiteral("Завершение работы пользователя"));
    m_exiting = true;
    // Monitoring learns of the exit before closing starts.
    if (m_ctx.monitoring)
        m_ctx.monitoring->setExiting();
    // Runs closeEvent with the flag set, which takes the shutdown path.
    close();
}

void TfmFrameForm::closeEvent(QCloseEvent* event)
{
    if (!m_exiting) {
        // Ignored so the window survives; only an exit confirmed through exitProgram ends it.
        event->ignore();
        if (m_options.trayAvailable)
            hide();
        else
            showMinimized(); // without a tray a hidden frame could not be reached again
        return;
    }
    // After the first full shutdown any later close request is simply accepted.
    if (m_closedForGood) {
        event->accept();
        return;
    }
    // Every child runs its own closing logic, newest first, in view of the operator.
    const QList<QMdiSubWindow*> windows = m_mdi->subWindowList(QMdiArea::CreationOrder);
    if (!windows.isEmpty() && !isVisible())
        show();
    for (qsizetype i = windows.size() - 1; i >= 0; --i) {
        // Closing one child may delete another, so each is guarded and skipped once null.
        QPointer<QMdiSubWindow> sub = windows[i];
        if (!sub)
            continue;
        sub->show();
        sub->close();
    }
    // Journalled and saved only after every child has run its own closing.
    m_ctx.journal->write(UserJournal::ProgramEnd);
    m_ctx.settings->save();
    m_closedForGood = true;
    setTrayIconShown(false);
    event->accept();
    // Emitted last, once settings are saved and the icon is hidden.
    emit closed();
}

void TfmFrameForm::setLinkState(int state, const QString& address)
{
    m_status->setLinkState(state, address);
}

void TfmFrameForm::setStatusText(int panel, const QString& text)
{
    m_status->setPanelText(panel, text);
}

void TfmFrameForm::setProgress(int value, int maximum)
{
    QProgressBar* bar = m_status->progressBar();
    // A maximum of zero or below resets: setProgress(30, 0) and setProgress(30, -5) both give
    // maximum 100 and value 0.
    bar->setMaximum(qMax(0, maximum) == 0 ? 100 : maximum);
    // Otherwise the value is clamped into 0..maximum: setProgress(150, 120) shows 120.
    bar->setValue(maximum <= 0 ? 0 : qBound(0, value, maximum));
}

} // namespace rc::shell
