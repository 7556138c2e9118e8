#pragma once

#include <QObject>
#include <functional>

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

class TfmBriges;

// The port matrix windows of the program: "Матрица потоков" of a ring window opens the ring's matrix (one per
// ring; the ring window brings an open one to the front), and what the windows share: whether the monitoring
// engine can write a matrix into the equipment, the engine's results for them, the ring window's ring check,
// and the windows of other parts that open from a matrix.
//
//     auto* matrices = new PortMatrixWindows(ctx, rings, parent);
//     matrices->install();                 // after the ring windows exist
//     matrices->setWriteAvailable(true);   // once the engine has the matrix write's builder
//     matrices->setLinkWindowOpener(...);  // the link assignment window of a cell
class PortMatrixWindows : public QObject
{
    Q_OBJECT
public:
    // Opens a window for the cell of two half-sets (row, column ids), or for the whole matrix.
    using CellWindowOpener = std::function<void(TfmBriges& matrix, int rowDevice, int columnDevice)>;
    using MatrixWindowOpener = std::function<void(TfmBriges& matrix)>;

    PortMatrixWindows(rc::shell::ShellContext& ctx, rc::ring::RingWindowManager& rings,
                      QObject* parent = nullptr);
    ~PortMatrixWindows() override;

    // Installs "Матрица потоков" of the ring windows and follows the engine's window records.
    void install();

    // Opens the matrix of a ring, or brings its open window to the front. Null when the ring cannot be read.
    TfmBriges* open(int ring);
    TfmBriges* window(int ring) const;

    // Whether the engine can write a matrix (it has the script builder of the matrix write). Until then
    // "Запись в оборудование" stays disabled.
    bool writeAvailable() const { return m_write; }
    void setWriteAvailable(bool available);

    // The link assignment window of a cell ("...") and the VC-3 switch window ("Коммутатор VC-3"); their
    // buttons stay disabled until they are set.
    void setLinkWindowOpener(CellWindowOpener opener);
    void setVc3SwitchWindowOpener(MatrixWindowOpener opener);
    const CellWindowOpener& linkWindowOpener() const { return m_linkWindow; }
    const MatrixWindowOpener& vc3SwitchWindowOpener() const { return m_vc3Window; }

    // The activity of the monitoring engine (LinkMode), for the windows that must not start a write while it
    // is busy with another exchange.
    int engineActivity() const;

    // A window saved its ring: the ring window checks the ring again (the membership is stored).
    void matrixSaved(TfmBriges& window);
    // A window is going: the ring window checks the ring.
    void matrixClosed(int ring);

signals:
    void openersChanged();

private:
    void takeRecord(const rc::link::WindowRecord& record);

    rc::shell::ShellContext& m_ctx;
    rc::ring::RingWindowManager& m_rings;
    bool m_write = false;
    CellWindowOpener m_linkWindow;
    MatrixWindowOpener m_vc3Window;
};

} // namespace rc::config
