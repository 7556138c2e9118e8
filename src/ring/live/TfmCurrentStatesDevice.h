#pragma once

#include "link/monitor/RequestBoard.h"
#include "link/monitor/WindowRecord.h"
#include "link/monitor/control/ControlJobs.h"
#include "ring/live/model/CurrentStatesLayout.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace rc::shell {
struct ShellContext;
class TfmBreak;
} // namespace rc::shell

namespace rc::link::parse {
struct StateValue;
}

namespace rc::ring::live {

class CollapsibleGroup;
class MessagePanel;
class TfmBreakTrer;

// "[ring]-[half-set]-текущее состояние": what one half-set reports right now. While the window is open the
// monitoring engine polls the half-set for the groups that are expanded (they are published on the request
// board) and sends the values back as records; the window lays itself out from the database
// (BuildCurrentStates) and hands counter and error resets to the engine.
//
// Object name "fmCurrentStatesDevice"; the frame finds it with CurrentStatesDevice (half-set id). Its fields,
// lists and buttons carry the names the engine's records use ("cxTextEditW", "TRER.BIP2.2", ...).
class TfmCurrentStatesDevice : public QWidget
{
    Q_OBJECT
public:
    TfmCurrentStatesDevice(rc::shell::ShellContext& ctx, int ring, int device, QWidget* parent = nullptr);
    ~TfmCurrentStatesDevice() override;

    int ringCode() const { return m_ring; }
    int deviceId() const { return m_device; }
    QString serial() const { return m_job.serialnumber; }
    // The key of the window's state on the request board (serial number, ring code).
    rc::link::CurrentStatesState::Key boardKey() const { return {m_job.serialnumber, m_ring}; }
    const CurrentStatesLayout& layout() const { return m_layout; }

    // --- What the operator sees (tests and other windows) ---
    MessagePanel* messageLabel() const { return m_message; }
    QTabWidget* pages() const { return m_pages; }
    // A group of the main page ("dxNB_OERR" ...) or of a slot ("dxNavBarTRER2" ...).
    CollapsibleGroup* group(const QString& name) const;
    QLineEdit* field(const QString& name) const { return m_fields.value(name); }
    QTreeWidget* list(const QString& name) const { return m_lists.value(name); }
    QLabel* portCaption(const QString& port) const { return m_portCaptions.value(port); }
    QPushButton* slotButton(int slot) const;
    QAbstractButton* kindButton(int slot, rc::link::TractErrorKind kind) const;
    QAbstractButton* portButton(int slot, int port) const;
    QPushButton* resetButton(rc::link::control::CounterReset button) const;
    int chosenSlot() const { return m_chosenSlot; }
    // The tract rows of a list, in order.
    QStringList rowsOf(const QString& list) const;
    // The row of a list painted as being read, or empty.
    QString readingRow(const QString& list) const { return m_reading.value(list); }

    // --- Operations ---
    void chooseSlot(int slot);
    void chooseKind(int slot, rc::link::TractErrorKind kind);
    // A "Сброс" button of the main module: right 7, the question, then the request.
    void pressCounterReset(rc::link::control::CounterReset button);
    // The pop-up "Сброс" of the tract error lists and of the port error list of the visible slot.
    void resetTractErrors();
    void resetPortErrors();
    // The dialogs those use (created on first use).
    TfmBreakTrer* tractResetDialog();
    rc::shell::TfmBreak* portResetDialog();

public slots:
    // Lays out and empties the window from the database (also after the half-set's configuration was saved);
    // a changed serial number moves the window's entry on the request board.
    void BuildCurrentStates();
    // A result of the engine; records of other windows are passed over.
    void takeRecord(const rc::link::WindowRecord& record);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildMainPage(QWidget* page);
    void buildBoardsPage(QWidget* page);
    QWidget* buildSlotBar(int slot);
    CollapsibleGroup* addGroup(QLayout* layout, const QString& name, const QString& caption);
    QLineEdit* addField(const QString& name);
    QTreeWidget* addList(const QString& name, const QStringList& columns, const QList<int>& widths = {});
    void fillList(const QString& name, const QStringList& rows, int columns);
    void applyLayout();
    void applyValues(const QList<rc::link::parse::StateValue>& values);
    void clearHighlights();
    void setReadingRow(const QString& list, const QString& row);
    void setResetButtonsEnabled(bool enabled);
    bool readHalfSet();
    // The view state as the engine needs it (what to poll), merged into the board's entry.
    void publishView();
    // The reset commands go to the engine (added to those not sent yet); nothing when there are none.
    void requestErrorReset(const rc::link::Script& script);
    rc::link::CurrentStatesState viewState() const;
    void withdraw();
    void scheduleRetry();

    rc::shell::ShellContext& m_ctx;
    int m_ring;
    int m_device;
    rc::link::TDevice m_job;
    QString m_ringName;
    bool m_published = false;
    CurrentStatesLayout m_layout;
    int m_chosenSlot = 0;
    QList<rc::link::control::CounterReset> m_pressed;

    MessagePanel* m_message;
    QTabWidget* m_pages;
    QHash<QString, CollapsibleGroup*> m_groups;
    QHash<QString, QLineEdit*> m_fields;
    QHash<QString, QTreeWidget*> m_lists;
    QHash<QString, QHash<QString, QTreeWidgetItem*>> m_rows;
    QHash<QString, QString> m_reading;
    QHash<QString, QLabel*> m_portCaptions;
    QHash<QString, QAbstractButton*> m_buttons; // kind buttons "SpeedButtonBIP2_2", port buttons "Port2_3"
    QList<QPushButton*> m_slotButtons;
    QList<QWidget*> m_slotBars;
    QList<QStackedWidget*> m_kindStacks;
    QList<QLabel*> m_kindPanels;
    QHash<int, QPushButton*> m_resetButtons;
    QList<QWidget*> m_portPanels; // 3 x 6
    QList<QLineEdit*> m_highlighted;
    QPointer<TfmBreakTrer> m_tractReset;
    QPointer<rc::shell::TfmBreak> m_portReset;
    QTimer* m_retry;
};

} // namespace rc::ring::live
