#pragma once

#include "ring/DiagramScene.h"
#include "ring/RingWindowManager.h"
#include "ring/model/DiagramStore.h"

#include <QHash>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <functional>

class QAction;
class QMenu;
class QSplitter;
class QTimer;
class QToolBar;

namespace rc::shell {
struct ShellContext;
}

namespace rc::ring {

// The ring window: one optical ring as a diagram of its live half-sets and the links between their
// west and east sides. The operator draws the ring here (adds half-sets, links them, deletes them);
// the diagram is stored in the Devices rows of the ring after every change. The ring check decides
// from the diagram whether the half-sets form one closed ring (NameRing.ring) and which picture each
// block shows. A popup menu on a block opens the windows that act on one half-set.
//
// Object name "fmLoops" + ring code; the frame finds it with LoopForm (RingWindowManager, or
// ChildWindowRegistry::LoopForm with ChildKind::Loops).
class TfmLoops : public QMainWindow
{
    Q_OBJECT
public:
    static QString noSerial() { return QStringLiteral("000000"); }
    static QString noSerialHint() { return QStringLiteral("Укажите серийный номер"); }
    static constexpr int blinkIntervalMs = 500;

    TfmLoops(rc::shell::ShellContext& ctx, RingWindowManager& manager, int kod, QWidget* parent = nullptr);
    ~TfmLoops() override;

    int ringCode() const { return m_kod; }
    QString ringName() const { return m_ringName; }
    // Sets the name and the caption "[" + name + "]-оптическое кольцо".
    void setRingName(const QString& name);
    QString gatewayAddress() const { return m_gateway; }
    void setGatewayAddress(const QString& ip);
    // The result of the last ring check: the half-sets form one closed ring.
    bool ringFlag() const { return m_ringFlag; }
    // Devices.id of the local half-set when the last ring check found it, else 0.
    int localHalfSetId() const { return m_localId; }

    RingDiagramScene* scene() const { return m_scene; }
    RingDiagramView* view() const { return m_view; }
    HalfSetBlock* block(int id) const { return m_scene->block(id); }

    // Follows the position and size of the window's MDI frame (stored when the window goes).
    void watchSubWindow(QWidget* subWindow);

    // --- the diagram ---
    // Builds blocks and lines from the ring's Devices rows.
    void LoadDiagram(int kod);
    // Stores the diagram into Devices (unless saving is suspended).
    void SaveDiagram();
    void setSavingSuspended(bool suspended) { m_savingSuspended = suspended; }
    // Link counts, block pictures and the ring flag; stores the flag (see the implementation).
    void CheckRing();
    // 1 closed ring, 2 open chain, 3 broken.
    int RingTopology() const { return m_scene->diagram().ringTopology(); }
    void SetBlockImage(int image, HalfSetBlock* block);
    // Enables or disables "Матрица потоков", the ring write and the popup items
    // "Информация о полукомплекте", "Сброс полукомплекта " and "Задать резервный тракт".
    void EnableRingActions(bool enabled);

    // --- editing (the diagram's gestures end here) ---
    // Adds a half-set whose block has its top-left corner at `topLeft` and shows the new half-set
    // window for it. Returns the new Devices.id, 0 when nothing was added (also while the ring's port
    // matrix is open).
    int insertHalfSetAt(const QPointF& topLeft);
    // Draws a link line; a wrong one is refused with a message and removed again. True when kept.
    bool drawLink(LinkEnd source, LinkEnd target);
    // "Удалить обьект": the selected half-sets (each after its question) and lines; refused while the
    // ring's port matrix is open and half-sets are selected.
    void deleteSelected();
    // While the engine works on this ring's gateway (activity other than 0, 1 or 12), nothing of the
    // diagram may be deleted.
    bool isEditingLocked() const;
    // The engine writes this ring: its ring write is requested or running, or the engine writes a
    // port matrix, settings or the whole ring over this ring's gateway (activities 2, 4, 6).
    bool isBeingWritten() const;

    // --- the popup ---
    // The half-set last under the mouse (0 = none).
    int hoverBlock() const { return m_hover; }
    void setHoverBlock(int id);
    HalfSetRef hoverHalfSet() const;
    QMenu* popupMenu() const { return m_popup; }
    QAction* popupAction(RingCommand command) const { return m_popupActions.value(command); }
    // Enables the popup items as for a mouse over a block (true) or elsewhere (false). An item or tool whose
    // window is not part of the program stays disabled with unavailableHint() as its tooltip.
    void updatePopupItems(bool overBlock);
    static QString unavailableHint();
    // Runs a command after its right and its checks. False when it was refused or has no handler.
    bool runCommand(RingCommand command);

    // A half-set was given another name or serial number (its properties were saved): its block shows them
    // at once, the ring is checked again and the monitored half-sets are listed again.
    void setHalfSetIdentity(int id, const QString& name, const QString& serial);

    // The blinking of half-sets without serial number: one 500 ms phase.
    void blink();
    bool blinkPhase() const { return m_blinkPhase; }

    // The ring-write request (the tag of "Запись настроек кольца в оборудование"): 0 = none. It lives
    // on the monitoring engine's request board (the engine advances and clears it); setting a tag other
    // than 0 raises the engine's new-job flag.
    int ringWriteTag() const;
    void setRingWriteTag(int tag);
    // Publishes the window's request state on the request board (its ring code is the key).
    void publishState();
    // Closing was refused while the ring's port matrix or properties windows were open (they were asked to
    // close); the port matrix closes the ring window when it goes.
    bool waitingToClose() const { return m_waitingToClose; }

    // A panel at the bottom of the window under a splitter (the ring write's progress): the diagram and the
    // panel share the window; the panel starts hidden. Returns the splitter.
    QSplitter* setBottomPanel(QWidget* panel);
    QSplitter* splitter() const { return m_splitter; }
    // What closing the window does while a ring write runs (the window stays open); without it the stop
    // command is offered.
    void setCloseDuringWrite(std::function<void()> handler) { m_closeDuringWrite = std::move(handler); }

    // Actions of the menus and the left tool bar.
    QAction* actAddDevice;    // "Добавить пункт связи"
    QAction* actLink;         // "Соединительная линия"
    QAction* actDelete;       // "Удалить обьект"
    QAction* actMatrix;       // "Матрица потоков"
    QAction* actRunAllDevice; // "Запись настроек кольца в оборудование"
    QAction* actStop; // "Прервать запись настроек кольца в оборудование"
    QAction* actPrint;      // "Печать"
    QAction* actParameters; // "Параметры соединения"
    QAction* actTerminal;   // "trm", Ctrl+A, invisible
    QToolBar* toolBar() const { return m_toolBar; }

signals:
    // After every ring check: whether the ring is closed.
    void ringChecked(bool closed);
    void diagramSaved();
    // "Удалить обьект": the half-set is being deleted (its rows are still there); whatever edits it elsewhere
    // must let go of it now, unsaved.
    void halfSetDeleting(int id);
    // "Удалить обьект" has deleted half-sets (their rows are gone, the ring checked and the diagram saved).
    void halfSetsDeleted();
    // The ring-write tag changed (the request board follows it).
    void requestChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createActions();
    void createMenus();
    void updateActions();
    void onInsertModeFinished();
    void onHalfSetAdded(int ring, int id, const QString& name, const QString& serial);
    void onHalfSetDropped(int ring, int id);
    void showPopup(int blockId, const QPoint& screenPos);
    void rememberGeometry();
    void storeGeometry();
    void refreshMonitoring();
    // "Закройте пожалуйста матрицу!" when the ring's port matrix is open: no half-set is added or deleted
    // then.
    bool refuseWhileMatrixOpen();
    void withdrawState();
    QString halfSetName(int id) const;

    rc::shell::ShellContext& m_ctx;
    RingWindowManager& m_manager;
    DiagramStore m_store;
    int m_kod;
    QString m_ringName;
    QString m_gateway;
    bool m_ringFlag = false;
    int m_localId = 0;
    bool m_savingSuspended = false;
    bool m_loading = false;
    bool m_ringActionsEnabled = true;
    int m_hover = 0;
    bool m_overBlock = false;
    bool m_blinkPhase = false;
    int m_ringWriteTag = 0; // used while no request board exists
    bool m_published = false;
    bool m_closed = false;
    bool m_waitingToClose = false;
    QHash<int, int> m_checkImages; // pictures decided by the last ring check
    RingDiagramScene* m_scene;
    RingDiagramView* m_view;
    QToolBar* m_toolBar = nullptr;
    QMenu* m_popup = nullptr;
    QMap<RingCommand, QAction*> m_popupActions;
    QTimer* m_blinkTimer;
    QPointer<QWidget> m_subWindow;
    QSplitter* m_splitter = nullptr;
    std::function<void()> m_closeDuringWrite;
    QRect m_geometry;
    bool m_geometryKnown = false;
    bool m_geometryStored = false;
};

} // namespace rc::ring
