#pragma once

#include "link/Commands.h"
#include "link/monitor/Job.h"
#include "link/monitor/WindowRecord.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <optional>
#include <tuple>
#include <utility>

// The request board: the one place where windows and the monitoring engine meet.
//
// A window never talks to the equipment and never waits for the engine. It publishes its state on the board
// (its job request tags as plain values, the half-set it is about, any payload the job needs such as the
// reset commands chosen, and the view state the arbiter consults: a dialog is showing, which groups of a
// current-states window are expanded ...) and raises the new-job flag. The engine reads one consistent
// snapshot per pass, runs the job, and answers with queued signals (WindowRecord); where the protocol
// advances or clears a window's tag, the engine does it on the board (modify()), and the window sees its own
// state through find() or through the records it receives.
//
// Every window kind has a typed state with a key (ring code, device id, serial number + ring code). Windows
// of a kind are kept in the order they were first published: that order is the registry order the arbiter
// and the state polling order follow.
//
//     board.publish(CurrentStatesState{...});               // open or changed (same key: replaced in place)
//     board.modify<CurrentStatesState>(key, [](auto& s) { s.counterResetTag = 1; });
//     board.raiseNewJob();
//     board.remove<CurrentStatesState>(key);                // closed
//
// All members are thread-safe.
namespace rc::link {

// One row of a write progress grid (ring window, port matrix window).
struct ProgressRow
{
    QString serial;
    QString name;
    QString status; // "", "Запись в оборудование", "Ожидание подтверждения записи", "Прописан", ...
    bool operator==(const ProgressRow&) const = default;
};

// --- Typed window states ---------------------------------------------------------------------------------

// Ring window (TfmLoops). Job request tag of "Запись настроек кольца в оборудование": 0 idle, 1 write the
// next half-set, 2 stop asked (blocked until answered), 3 "rlbk all", 6 "cmmt save all", 7 test cycle.
struct RingWindowState
{
    using Key = int;
    int ring = 0;
    QString address; // the ring's gateway address
    int actionTag = 0;
    QList<ProgressRow> rows;

    Key key() const { return ring; }
    bool operator==(const RingWindowState&) const = default;
};

// Port matrix window (TfmBriges). Button tag of "Запись в оборудование": 0 idle, 1 write the next half-set,
// 2 stop asked, 3 "rlbk all", 5 "cmmt all", 6 "cmmt save all", 7 waiting for the commit notifications.
struct PortMatrixState
{
    using Key = int;
    int ring = 0;
    QString address;
    int buttonTag = 0;
    int breakTag = 0; // "Прервать"
    QList<ProgressRow> rows;
    // The window's own copy of the ring's channel settings that its write sends (NameRing names: "ethd",
    // "ethw", "ethe", "cceoff", "cce11", "cce12", "vc3w", "vc3e", and the VC-3 switches "we100".."we300");
    // a setting missing here is taken from the ring.
    QVariantMap settings{};

    Key key() const { return ring; }
    bool operator==(const PortMatrixState&) const = default;
};

// Device properties window (TfmAdjust): read tag 1 = read the settings; write tag 1 write, 2 "cmmt save",
// 3 "rlbk"; third tag 1 = blocked while the window waits for the operator.
struct DevicePropertiesState
{
    using Key = int;
    TDevice device;
    int readTag = 0;
    int writeTag = 0;
    int thirdTag = 0;
    // What the write request covers (the window's question "Записать настройки в оборудование?": "Настройки"
    // and "Коммутатор") and whether the window had unsaved changes when it asked.
    bool writeSettings = true;
    bool writeSwitching = false;
    bool unsavedChanges = false;
    // The write (tag 1) as the window built it from its own values.
    Script payload{};

    Key key() const { return device.id; }
    bool operator==(const DevicePropertiesState&) const = default;
};

// Current-states window (TfmCurrentStatesDevice): what it shows decides what state polling reads.
struct CurrentStatesState
{
    using Key = std::pair<QString, int>; // serial number, ring code
    enum class Page
    {
        MainModule, // "Основной модуль"
        Boards      // "Платы расширения"
    };
    // Groups of the main page (expanded; the VC-3 and C2 groups also visible).
    enum MainGroup
    {
        Oerr,
        Sync,
        J0,
        J1,
        V3er,
        V3b8,
        V3tr,
        V3rd,
        C2rd,
        MainGroupCount
    };
    // Groups of the chosen board slot (expanded and visible).
    enum BoardGroup
    {
        Trer,
        J2rd,
        Vcrd,
        Ests,
        Eerr,
        BoardGroupCount
    };

    TDevice device;
    Page page = Page::MainModule;
    std::array<bool, MainGroupCount> mainGroups{};
    // The six VC-3 error fields (W.100 .. E.300) enabled.
    std::array<bool, 6> v3erFields{true, true, true, true, true, true};
    int chosenSlot = 0; // board slot 1..3 chosen on "Платы расширения", 0 = none
    std::array<bool, BoardGroupCount> boardGroups{};
    // Reset requests (job request tags 1) and the commands the operator chose for them.
    bool counterResetTag = false; // a counter reset button
    Script counterResetCommands;
    bool errorResetTag = false; // one of the two "Сброс" pop-up items
    Script errorResetCommands;
    // The half-set did not answer: no state polling until the window asks again after a pause.
    bool unreachable = false;

    Key key() const { return {device.serialnumber, device.loop}; }
    // Whether the window wants state polling.
    bool wantsPolling() const;
    bool hasResetRequest() const { return counterResetTag || errorResetTag; }
    bool operator==(const CurrentStatesState&) const = default;
};

// SNCP state window (TfmSSEL, modal): its Tag 1 query protection modes, 2 set them, 3 query selections,
// 4 set selections; per tract column the requests of its boxes.
struct SncpState
{
    using Key = int;
    TDevice device;
    bool showing = false;
    int tag = 0;
    int activeBoard = 1;
    // Tracts 1..21 of the active board (index 0 unused) whose selections are due to be read: the window sets
    // them for its enabled selection lists every little while, the engine clears them once read, so that the
    // periodic reads leave room for polling.
    std::array<bool, 22> tractEnabled{};
    std::array<bool, 121> modeEnabled{};   // per tract column: its protection mode list is enabled
    std::array<bool, 121> selectEnabled{}; // per tract column: its selection list is enabled
    std::array<int, 121> modeRequest{};    // per tract column: 0 none, 1 + ProtectionMode requested
    std::array<int, 121> selectRequest{};  // per tract column: 0 none, 1 working path, 2 protection path
    std::array<bool, 121> operated{};      // boxes the operator is working with (no periodic query)
    // per tract column: what its protection mode box shows, as 1 + the box index (1 "отсутствует",
    // 2 "статический", 3 "динамический", 4 "ручной"); 0 = not published
    std::array<int, 121> modeShown{};
    bool saveTag = false;
    bool cancelTag = false;
    // Which opening of the window this is: the engine marks its records for the window with the opening its
    // job was built for, so a window opened again does not take the last job of the one before as its own.
    quint64 opening = 0;

    Key key() const { return device.id; }
    bool operator==(const SncpState&) const = default;
};

// The small control dialogs that act on one half-set: information (TfmDispDevice), control channel
// restoration (TfmUnSet1), reserve tract (TfmTres, tag 1 settings, 2 "tres"), reset (TfmUnSet).
struct DialogState
{
    using Key = WindowKind;
    WindowKind kind = WindowKind::HalfSetInfo;
    TDevice device;
    bool showing = false;
    int buttonTag = 0;
    Script payload; // commands chosen in the dialog (reserve tract settings)

    Key key() const { return kind; }
    bool operator==(const DialogState&) const = default;
};

// Connection parameters window (TfmParameterJoin): blocks the cycle while showing; its test request.
struct ConnectionParametersState
{
    using Key = int;
    int ring = 0;
    bool showing = false;
    int testTag = 0;
    QString address;

    Key key() const { return ring; }
    bool operator==(const ConnectionParametersState&) const = default;
};

// Journal cleaning window: button tag 1 = clean (carried out by the engine on its connection).
struct JournalCleaningState
{
    using Key = int;
    int id = 0;
    bool showing = false;
    int buttonTag = 0;
    QVariantMap payload; // the period chosen

    Key key() const { return id; }
    bool operator==(const JournalCleaningState&) const = default;
};

// State of the frame and its shared windows.
struct FrameState
{
    bool progressBusy = false;       // a progress window whose Tag is 1 (blocks the cycle)
    bool workListRebuilding = false; // blocks the cycle
    bool terminalLog = false;        // "Запись в текстовый файл с терминала"
    bool ringWriteTest = false; // "запись всего оборудования": the ring write runs as its test cycle
    bool operator==(const FrameState&) const = default;
};

// Everything the board holds, as one consistent copy.
struct BoardSnapshot
{
    std::tuple<QList<RingWindowState>, QList<PortMatrixState>, QList<DevicePropertiesState>,
               QList<CurrentStatesState>, QList<SncpState>, QList<DialogState>,
               QList<ConnectionParametersState>, QList<JournalCleaningState>>
        lists;
    FrameState frame;
    quint64 generation = 0;

    template <class S> const QList<S>& all() const { return std::get<QList<S>>(lists); }
    template <class S> QList<S>& all() { return std::get<QList<S>>(lists); }
    template <class S> const S* find(const typename S::Key& key) const
    {
        for (const S& s : all<S>())
            if (s.key() == key)
                return &s;
        return nullptr;
    }
    // A dialog that is showing, or null.
    const DialogState* showingDialog(WindowKind kind) const
    {
        const DialogState* d = find<DialogState>(kind);
        return d && d->showing ? d : nullptr;
    }
    const SncpState* showingSncp() const
    {
        for (const SncpState& s : all<SncpState>())
            if (s.showing)
                return &s;
        return nullptr;
    }
};

class RequestBoard : public QObject
{
    Q_OBJECT
public:
    explicit RequestBoard(QObject* parent = nullptr);

    // A window's state: added at the end when its key is new, replaced in place otherwise.
    template <class S> void publish(const S& state)
    {
        {
            QMutexLocker lock(&m_mutex);
            QList<S>& list = m_board.all<S>();
            bool found = false;
            for (S& s : list) {
                if (s.key() == state.key()) {
                    s = state;
                    found = true;
                    break;
                }
            }
            if (!found)
                list.append(state);
            ++m_board.generation;
        }
        emit posted();
    }
    // The window has gone.
    template <class S> void remove(const typename S::Key& key)
    {
        {
            QMutexLocker lock(&m_mutex);
            QList<S>& list = m_board.all<S>();
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (list.at(i).key() == key) {
                    list.removeAt(i);
                    ++m_board.generation;
                    break;
                }
            }
        }
        emit posted();
    }
    // Changes a window's state in place under the lock; false when no window has the key.
    template <class S, class F> bool modify(const typename S::Key& key, F&& change)
    {
        bool found = false;
        {
            QMutexLocker lock(&m_mutex);
            for (S& s : m_board.all<S>()) {
                if (s.key() == key) {
                    change(s);
                    found = true;
                    ++m_board.generation;
                    break;
                }
            }
        }
        if (found)
            emit posted();
        return found;
    }
    template <class S> std::optional<S> find(const typename S::Key& key) const
    {
        QMutexLocker lock(&m_mutex);
        if (const S* s = m_board.find<S>(key))
            return *s;
        return std::nullopt;
    }

    void setFrame(const FrameState& frame);
    template <class F> void modifyFrame(F&& change)
    {
        {
            QMutexLocker lock(&m_mutex);
            change(m_board.frame);
            ++m_board.generation;
        }
        emit posted();
    }
    FrameState frame() const;

    // The whole board at once (cheap: the lists are shared until changed).
    BoardSnapshot snapshot() const;

    // The new-job flag as windows raise it; the engine takes it on its next pass.
    void raiseNewJob();
    bool takeNewJob() { return m_newJob.exchange(false); }
    // Whether the flag is raised, without taking it.
    bool newJobPending() const { return m_newJob.load(); }
    // The board's generation (what a snapshot taken now would carry).
    quint64 generation() const;

signals:
    // Something was published, removed or raised (emitted in the caller's thread). The engine runs a pass.
    void posted();
    // A window raised the new-job flag (emitted in the caller's thread, before posted()).
    void newJobRaised();

private:
    mutable QMutex m_mutex;
    BoardSnapshot m_board;
    std::atomic<bool> m_newJob{false};
};

} // namespace rc::link
