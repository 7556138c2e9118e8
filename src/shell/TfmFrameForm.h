#pragma once

#include "db/WorkList.h"
#include "shell/ChildWindowRegistry.h"

#include <QMainWindow>
#include <QStringList>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSystemTrayIcon;
class QToolBar;

namespace rc::shell {

class FrameStatusBar;
struct ShellContext;

// The main frame: an MDI frame that lives mostly hidden in the notification area. It owns the
// menus, actions, tool bar, status bar (link indicator, texts and progress of the monitoring
// side), the tray icon and its menu, and hosts the ring windows and the other child windows.
//
// Without a system tray the tray menu is also the frame's menu "Центр управления", a close request
// minimises the frame instead of hiding it, and the frame is shown at start after the login that
// "Работа с оптическими кольцами" asks for. While nobody with the right to see the rings is logged in
// (the login cancelled, or after "Завершение работы пользователя") the frame stays shown but locked:
// no ring windows, menus "Меню" and "Окно" and the tool bar disabled; the tray menu's items ask for
// a login and refuse without the right.
class TfmFrameForm : public QMainWindow
{
    Q_OBJECT
public:
    struct Options
    {
        bool trayAvailable = false;
    };

    static QString caption()
    {
        return QStringLiteral("Центр управления \"Магистраль-N4\" - <Работа с оптическими кольцами>");
    }
    static QString trayHint() { return QStringLiteral("Центр управления \"Магистраль-N4\""); }

    TfmFrameForm(ShellContext& ctx, Options options, QWidget* parent = nullptr);
    ~TfmFrameForm() override;

    // Texts looked up by index: 0 refusal text, 1 refusal caption, 3 start of the log-out item.
    const QStringList shMsgs;

    // Menu "Меню" and tool bar.
    QAction* actNew;         // "Создать новое кольцо"
    QAction* actOpen;        // "Открыть кольцо"
    QAction* actImportLoop;  // "Создать кольцо из файла"
    QAction* actSaveloopAll; // "Сохранить кольцо в файл"
    QAction* actExit1;       // "Выход": hides the frame
    QAction* actStatistics;  // tool button "Статистика": journal as a child window (right 5)
    // Tray menu.
    QAction* actWorkOptical;    // "Работа с оптическими кольцами" (right 2)
    QAction* actStatisticsFree; // "Статистика за период": journal as a free window (right 5)
    QAction* actSystem;         // "Cистемные настройки" (right 8; Latin C)
    QAction* actUser;           // "Пользователи и пароли" (right 1)
    QAction* actUpdate;         // "Обновление" (hidden)
    QAction* actAbout;          // "О программе"
    QAction* actCloseUser; // "Завершение работы пользователя (<name>)"; visible while logged in
    QAction* actExit;     // "Выход из программы"
    QAction* actTerminal; // hidden, Ctrl+A
    // Menu "Окно".
    QAction* WindowCascade1;
    QAction* WindowTileHorizontal1;
    QAction* WindowTileVertical1;
    QAction* WindowMinimizeAll1;

    QMdiArea* mdiArea() const { return m_mdi; }
    FrameStatusBar* statusBar1() const { return m_status; }
    QMenu* mainMenu() const { return m_menu; }
    QMenu* windowMenu() const { return m_windowMenu; }
    QMenu* PopupMenu1() const { return m_trayMenu; }
    QToolBar* TBFrameForm() const { return m_toolBar; }
    QSystemTrayIcon* TrayIcon() const { return m_tray; }
    ChildWindowRegistry& children() const;

    bool trayAvailable() const { return m_options.trayAvailable; }
    // Whether the tray icon is meant to be shown (it is hidden while the frame is shown).
    bool trayIconShown() const { return m_trayShown; }
    void setTrayIconShown(bool shown);

    // Adds `window` as an MDI child (deleted when closed), registers it under its kind and key and
    // shows it.
    QMdiSubWindow* addChildWindow(QWidget* window, ChildKind kind, int key, int ring = 0);
    // Brings an open MDI child forward: restored when minimised, made the active child, raised.
    void bringForward(QWidget* child);

    // Rebuilds the monitoring work list and hands it to the monitoring thread.
    void DeviceRefreshMonitoring();

    // The exit flag: set once the end of the program has been confirmed.
    bool exiting() const { return m_exiting; }

    // "Работа с оптическими кольцами": login if needed, then right 2, then the frame maximised.
    bool workWithRings();
    // Shows the frame after a login; without a tray a cancelled login shows it locked.
    void gate();
    // Without a tray: nobody with the right to see the rings is logged in (see the class comment).
    bool isLocked() const { return m_locked; }
    // Another start asked this copy to come to the front.
    void activate();
    // "Выход из программы": with `ask`, only after "Да"; journals, raises the exit flag, closes.
    void exitProgram(bool ask);
    // Updates the log-out item before the tray menu opens.
    void updateTrayMenu();

public slots:
    // Link indicator (see FrameStatusBar::setLinkState).
    void setLinkState(int state, const QString& address = {});
    // Text of status panel 1, 2 or 3.
    void setStatusText(int panel, const QString& text);
    // The progress bar over panel 4; maximum 0 = reset.
    void setProgress(int value, int maximum);

signals:
    // After the right check: the journal window as an MDI child (true) or a free window (false).
    void statisticsRequested(bool asChild);
    void systemSettingsRequested();
    void terminalRequested();
    void updateRequested();
    // The frame has closed for good (exit confirmed, children closed, end journalled).
    void closed();
    // The frame has been shown.
    void shown();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void createActions();
    void createMenus();
    void rebuildWindowList();
    void tile(Qt::Orientation orientation);
    void openUsers();
    void logOut();
    void updateAccess();

    ShellContext& m_ctx;
    Options m_options;
    bool m_exiting = false;
    bool m_trayShown = false;
    bool m_closedForGood = false;
    bool m_locked = false;
    bool m_inGate = false;
    QMdiArea* m_mdi;
    FrameStatusBar* m_status;
    QMenu* m_menu = nullptr;
    QMenu* m_windowMenu = nullptr;
    QMenu* m_trayMenu = nullptr;
    QToolBar* m_toolBar = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QAction* m_windowListSeparator = nullptr;
};

} // namespace rc::shell
