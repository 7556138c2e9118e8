#pragma once

#include <QImage>
#include <QString>

namespace rc::shell {
struct ShellContext;
}

namespace rc::ring {

class RingWindowManager;
class TfmLoops;

// The ring window's device file commands: "Сохранить настройки в файл" writes the half-set under the
// mouse into a device file; "Восстановить настройки из файла" creates a new, unconnected half-set in
// the window's ring from one.
class DeviceFileCommands
{
public:
    explicit DeviceFileCommands(rc::shell::ShellContext& ctx)
        : m_ctx(ctx)
    {}

    // Asks the file name (proposed: the half-set's name in the folder "Device"). False when nothing
    // was written.
    bool save(TfmLoops& window, int id);
    // Asks for a device file and restores it. Returns the new half-set's id, 0 when none was made.
    int restore(TfmLoops& window);
    // Restores the file: its name and serial number are asked again while they are taken (the name
    // within the ring, the serial number among the live half-sets of every ring) or not valid; then
    // the rows in one transaction, the diagram reloaded, the ring checked, the work list rebuilt.
    int restoreFile(TfmLoops& window, const QString& path);

private:
    rc::shell::ShellContext& m_ctx;
};

// The diagram of a ring window as a picture on white, for the ring report.
QImage diagramPicture(TfmLoops& window);

// Installs the handlers of "Сохранить настройки в файл", "Восстановить настройки из файла" and
// "Печать" (the report window TfmReportRing, which the program keeps among its windows).
void installRingFileHandlers(RingWindowManager& manager);

} // namespace rc::ring
