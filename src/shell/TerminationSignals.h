#pragma once

#include <QObject>

class QSocketNotifier;

namespace rc::shell {

// Turns SIGTERM and SIGINT into a Qt signal in the GUI thread. The handler only writes one byte
// into a socket pair; a socket notifier reads it in the event loop. Create one per process.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace rc::shell
