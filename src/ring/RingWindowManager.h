#pragma once

#include "ring/model/RingAlarms.h"
#include "shell/RingWindows.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>

namespace rc::link {
struct WindowRecord;
enum class LinkMode : int;
}

namespace rc::shell {
struct ShellContext;
}

namespace rc::ring {

class TfmLoops;

// Commands of a ring window that open windows of other parts of the program. A command without a
// handler stays in its menu, disabled.
enum class RingCommand
{
    HalfSetInfo,     // "Информация о полукомплекте"
    CurrentStates,   // "Текущее состояние" (right 4)
    SncpState,       // "Состояние SNCP" (right 3)
    Settings,        // "Настройки" (right 3)
    RestoreFromFile, // "Восстановить настройки из файла"
    SaveToFile,      // "Сохранить настройки в файл"
    RestoreControl,  // "Восстановить контроль управления" (right 3)
    ReserveTract,    // "Задать резервный тракт" (right 3)
    HalfSetReset,    // "Сброс полукомплекта " (right 3)
    Matrix,          // "Матрица потоков" (right 3)
    RingWrite,       // "Запись настроек кольца в оборудование" (right 3)
    StopRingWrite, // "Прервать запись настроек кольца в оборудование"
    Print,         // "Печать"
    ConnectionParameters, // "Параметры соединения"
};

// The half-set a command acts on (the block last under the mouse), with its ring.
struct HalfSetRef
{
    int id = 0; // Devices.id; 0 for the commands of the whole ring
    int ring = 0;
    QString name;
    QString serial;
    QString ringName;
    QString gateway;
};

// A command's action, run after the window has checked the right and the open windows.
using RingCommandHandler = std::function<void(TfmLoops& window, const HalfSetRef& halfSet)>;

// What the ring windows know of the monitoring engine: its activity (the Part of the engine calls
// it LinkMode) and the gateway its TELNET link is connected to.
struct EngineStatus
{
    int linkMode = 0;
    bool connected = false;
    QString address;

    bool operator==(const EngineStatus&) const = default;
};

// The ring windows of the program: opens them (CreateChildForm, LoadDiagram, CheckRing), finds them
// by ring code, and holds what they share: the handlers of the commands whose windows live
// elsewhere and the engine's status.
class RingWindowManager : public QObject, public rc::shell::RingWindows
{
    Q_OBJECT
public:
    explicit RingWindowManager(rc::shell::ShellContext& ctx, QObject* parent = nullptr);
    ~RingWindowManager() override;

    // rc::shell::RingWindows
    QWidget* openRing(int kod) override;
    QWidget* loopForm(int kod) const override;
    bool closeRing(int kod) override;
    void ringRenamed(int kod, const QString& name) override;
    void CheckRing(int kod) override;
    void setGatewayAddress(int kod, const QString& ip) override;

    // The open window of a ring (`LoopForm`), and all open ring windows, oldest first.
    TfmLoops* LoopForm(int kod) const;
    QList<TfmLoops*> windows() const;

    // Caption of a ring's window.
    static QString caption(const QString& ringName);

    void setHandler(RingCommand command, RingCommandHandler handler);
    bool hasHandler(RingCommand command) const { return m_handlers.contains(command); }
    const RingCommandHandler* handler(RingCommand command) const;

    EngineStatus engineStatus() const { return m_engine; }
    // The half-sets' active alarms, from the events the monitoring journals (kept for the whole run, open
    // window or not); the ring windows mark their blocks with them.
    const RingAlarms& alarms() const { return m_alarms; }

    // Follows the monitoring engine once it exists (call after the shell has started): its activity
    // and link state become the windows' engine status, and its results for ring windows reach them
    // (a link-setup refresh after the ring's local half-set changed runs the ring check).
    void attachEngine();
    // A result of the engine for a ring window (a link-setup refresh, an event that changes a half-set's
    // alarms).
    void takeRecord(const rc::link::WindowRecord& record);
    // A ring polling job of a half-set has ended (error bursts age).
    void halfSetPolled(int ring, int device);

    rc::shell::ShellContext& context() const { return m_ctx; }

public slots:
    // The engine's activity or link changed.
    void setEngineStatus(const rc::ring::EngineStatus& status);

signals:
    void engineStatusChanged(const rc::ring::EngineStatus& status);
    void ringOpened(int kod, rc::ring::TfmLoops* window);
    void handlersChanged();
    // A half-set's alarms changed.
    void alarmsChanged(int ring, int device);

private:
    void applyActivity(rc::link::LinkMode mode);
    void applyLinkState(int state, const QString& address);

    rc::shell::ShellContext& m_ctx;
    QMap<RingCommand, RingCommandHandler> m_handlers;
    void showAlarms(int ring, int device);

    EngineStatus m_engine;
    RingAlarms m_alarms;
    QObject* m_attached = nullptr;
};

} // namespace rc::ring
Q_DECLARE_METATYPE(rc::ring::EngineStatus)
