#pragma once

#include <QObject>
#include <QPointer>

namespace rc::link {
struct WindowRecord;
}
namespace rc::ring {
class RingWindowManager;
}
namespace rc::shell {
struct ShellContext;
}

namespace rc::config {

class TfmAdjust;

// The device properties windows of the program: "Настройки" of the ring window's popup opens one per
// half-set (a second request brings the open one to the front), and everything the windows share: whether
// the monitoring engine can serve their read and write requests, the engine's results for them, and what a
// save changes elsewhere (the block of the half-set in its ring window, the monitored half-sets).
//
//     auto* properties = new DevicePropertiesWindows(ctx, rings, parent);
//     properties->install();                    // after the ring windows exist, before windows open
//     properties->setExchangeAvailable(true);   // once the engine has builders for reading and writing
class DevicePropertiesWindows : public QObject
{
    Q_OBJECT
public:
    DevicePropertiesWindows(rc::shell::ShellContext& ctx, rc::ring::RingWindowManager& rings,
                            QObject* parent = nullptr);
    ~DevicePropertiesWindows() override;

    // Installs the "Настройки" handler of the ring windows and follows the engine's window records.
    void install();

    // Opens the window of a half-set, or brings its open window to the front. Null when the half-set is
    // not found.
    TfmAdjust* open(int deviceId);
    TfmAdjust* window(int deviceId) const;

    // Whether the engine can read and write the settings of a half-set (it has the script builders of the
    // settings read and the settings write). Until then the windows' read and write buttons stay disabled.
    bool exchangeAvailable() const { return m_exchange; }
    void setExchangeAvailable(bool available);

    // Called by a window after it saved: the ring window shows the half-set's new name and serial number at
    // once and checks the ring again; the monitored half-sets are listed again.
    void halfSetSaved(TfmAdjust& window);

private:
    void takeRecord(const rc::link::WindowRecord& record);

    rc::shell::ShellContext& m_ctx;
    rc::ring::RingWindowManager& m_rings;
    bool m_exchange = false;
};

} // namespace rc::config
