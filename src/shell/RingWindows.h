#pragma once

#include <QString>

class QWidget;

namespace rc::shell {

// What the shell asks of the ring windows (the ring workspace implements it and installs it with
// ShellApplication::setRingWindows). Ring codes are NameRing.kod.
class RingWindows
{
public:
    virtual ~RingWindows() = default;

    // Opens the window of a live ring (its position and size from NameRing, its diagram loaded and
    // checked), or brings it forward when it is open already. Null when the ring is not live.
    virtual QWidget* openRing(int kod) = 0;
    // The ring's open window, or null.
    virtual QWidget* loopForm(int kod) const = 0;
    // Asks the ring's window to close. True when it has closed or was not open; false when it
    // refused (it has then shown why).
    virtual bool closeRing(int kod) = 0;
    // The ring has a new name: its open window is retitled.
    virtual void ringRenamed(int kod, const QString& name) = 0;
    // Runs the ring check in the ring's open window.
    virtual void CheckRing(int kod) = 0;
    // Gives the ring's open window its gateway address.
    virtual void setGatewayAddress(int kod, const QString& ip) = 0;
};

} // namespace rc::shell
