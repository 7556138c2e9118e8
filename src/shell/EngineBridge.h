#pragma once

#include "link/monitor/MonitoringEngine.h"
#include "link/monitor/RequestBoard.h"
#include "shell/MonitoringThread.h"
#include "shell/UpdatePacer.h"

#include <QList>
#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace rc::shell {

class ShellApplication;

// The GUI side of the monitoring engine: it makes the engine in the monitoring thread (factory()), and brings
// the engine's results to the frame and the shared windows in the GUI thread: the link indicator, status
// panels and cycle progress bar of the frame, the error window "Ошибки", the terminal window "Терминал"
// (Ctrl+A) and its log switch, the message boxes of break handling, and the work-list rebuilds the engine
// asks for. The indicator, texts and progress reach the frame through a FrameFeed, and received traffic
// reaches the terminal through a bounded TrafficChannel, only while the terminal is shown; both are taken at
// most once per frame interval (UpdatePacer), so that a polled command costs no widget work. "Ошибки" appears
// when an outage is reported, centred on the frame, without taking the focus and never while one of the
// frame's menus is open; later lines only go into it. Windows reach the engine through the request board
// (context().board) and take their results from windowRecord(), re-emitted here in the GUI thread.
//
// Make it before ShellApplication::start(); the request board must outlive the monitoring thread.
class EngineBridge : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        quint16 telnetPort = 23;
        rc::link::Timings timings;
    };

    EngineBridge(ShellApplication& shell, rc::link::RequestBoard& board, Options options,
                 QObject* parent = nullptr);

    // The factory for ShellApplication::setEngineFactory (runs in the monitoring thread).
    MonitoringThread::EngineFactory factory();

    // Runs in the monitoring thread on the engine just made, before it starts: how other parts of the program
    // plug their hooks into it (a script builder, the journal cleaner). Add before ShellApplication::start().
    using EngineSetup = std::function<void(rc::link::MonitoringEngine& engine)>;
    void addEngineSetup(EngineSetup setup) { m_setups.append(std::move(setup)); }
    // The TELNET port of every ring's gateway (--telnet-port).
    quint16 telnetPort() const { return m_options.telnetPort; }
    // The least time between two polling rounds of one ring in this run; a change reaches the running engine.
    std::chrono::milliseconds pollInterval() const
    {
        return std::chrono::milliseconds(m_pollIntervalMs.load());
    }
    void setPollInterval(std::chrono::milliseconds interval);

    rc::link::RequestBoard& board() { return m_board; }
    // The engine, once made (it lives in the monitoring thread: call it only through queued calls).
    rc::link::MonitoringEngine* engine() const { return m_engine.load(); }
    // Received traffic on its way to the terminal window.
    rc::link::TrafficChannel& traffic() const { return *m_traffic; }

signals:
    // A result of the engine for a window, in the GUI thread.
    void windowRecord(const rc::link::WindowRecord& record);
    // To the engine (queued, so nothing is left to call once it is gone).
    void pollIntervalChanged(qint64 ms);

private:
    void connectEngine(rc::link::MonitoringEngine* engine);
    void onStarted();
    void showTerminal();
    void addErrorLine(const QString& line);
    void showErrors();
    void showTraffic();
    void showFrameFeed();

    ShellApplication& m_shell;
    rc::link::RequestBoard& m_board;
    Options m_options;
    QList<EngineSetup> m_setups;
    std::atomic<rc::link::MonitoringEngine*> m_engine{nullptr};
    // Read by the factory in the monitoring thread, changed by the settings dialog in the GUI thread.
    std::atomic<qint64> m_pollIntervalMs;
    std::shared_ptr<rc::link::TrafficChannel> m_traffic = std::make_shared<rc::link::TrafficChannel>();
    std::shared_ptr<rc::link::FrameFeed> m_frameFeed = std::make_shared<rc::link::FrameFeed>();
    UpdatePacer m_framePacer{[this] { showFrameFeed(); }};
    UpdatePacer m_trafficPacer{[this] { showTraffic(); }};
    bool m_errorsPlaced = false;
    bool m_errorsPending = false; // shown once the frame's menu closes
    bool m_terminalPlaced = false;
};

} // namespace rc::shell
