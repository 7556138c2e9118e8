#pragma once

#include "config/model/PortMatrix.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace rc::link {
struct WindowRecord;
}
namespace rc::shell {
struct ShellContext;
}

namespace rc::config {

class PortMatrixWindows;
class TfmCCE;
class TfmOfficial;
class TfmPurpose;
class WriteProgressPanel;

// "Матрица портов": the cross-connect plan of one ring (caption "[" ring "]-матрица потоков"), an MDI child
// registered as ChildKind::Briges with the ring code as key.
//
// A square grid over the ring's half-sets; a cell holds the number of port links requested between its two
// half-sets (typed, or stepped with the small buttons on the selected cell or the keys + and -), painted with
// the program's green colour when the links are made and its red colour when not. The window is thin: the
// cells, the automatic assignment, "Очистить", the save and the plan are PortMatrix's, on the ring's working
// copies; nothing permanent changes before "Сохранить". "Запись в оборудование" hands the working copies to
// the monitoring engine (activity 2, PortMatrixState on the request board) and shows the engine's progress.
//
// The link assignment windows work on the same working copies: they open from the "..." button of a cell
// (PortMatrixWindows::setLinkWindowOpener) and call back recount() and setModified() here.
class TfmBriges : public QWidget
{
    Q_OBJECT
public:
    static QString caption(const QString& ring)
    {
        return QStringLiteral("[") + ring + QStringLiteral("]-матрица потоков");
    }
    static constexpr int CellSize = 60;

    TfmBriges(rc::shell::ShellContext& ctx, PortMatrixWindows& owner, int ring, QWidget* parent = nullptr);
    ~TfmBriges() override;

    // Builds the working copies and fills the grid; false (after a message) when the ring cannot be read.
    bool load();

    int ringCode() const { return m_ring; }
    PortMatrix& matrix() { return *m_matrix; }
    const PortMatrix& matrix() const { return *m_matrix; }

    // --- for the windows that edit the working copies ---
    // Reads the working copy again and repaints (the link window after it closed).
    void recount();
    // There are unsaved changes: "Сохранить" is enabled.
    void setModified(bool modified = true);
    bool isModified() const { return m_modified; }
    // The ring settings the window holds (written back on save).
    void setSettings(const RingSettings& settings);
    // The half-sets of the selected cell (row, column ids; 0 when no cell is selected).
    std::pair<int, int> selectedPair() const;

    // --- what the ring window tells ---
    // The ring is closed (grid and buttons enabled) or not (disabled, the grid silver).
    void setRingClosed(bool closed);
    bool ringClosed() const { return m_ringClosed; }

    // --- operations (buttons) ---
    void actClearExecute();
    void actAutoPortExecute();
    // "Сохранить": asks, then saves; `closing` when the window closes (No then discards). True when the
    // window may go on (saved, or nothing to save, or discarded while closing).
    bool save(bool closing = false);
    void actPrintExecute();
    void actEthernetExecute();
    void actControlExecute();
    template <class Window> void askRingSettings(Window* window);
    void actVc3Execute();
    void actLinkExecute();
    void stepUp();
    void stepDown();
    // The typed value of the cell being edited is checked now (Enter, leaving the grid, another cell).
    void validatePending();

    // --- writing into the equipment ---
    void setWriteAvailable(bool available);
    void startWrite();
    void stopWrite();
    int writeTag() const;
    bool inTemporaryStorage() const { return m_temporaryStorage; }
    void takeRecord(const rc::link::WindowRecord& record);

    // --- parts, for tests ---
    QTableWidget* grid() const { return m_grid; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* assignButton() const { return m_assign; }
    QPushButton* ethernetButton() const { return m_ethernet; }
    QPushButton* controlButton() const { return m_control; }
    QPushButton* vc3Button() const { return m_vc3; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* printButton() const { return m_print; }
    QPushButton* writeButton() const { return m_write; }
    QPushButton* stopButton() const { return m_stop; }
    QPushButton* closeButton() const { return m_close; }
    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }
    QToolButton* linkButton() const { return m_link; }
    QProgressBar* progressBar() const { return m_progress; }
    WriteProgressPanel* writePanel() const { return m_writePanel; }
    TfmPurpose* purposeWindow();
    TfmOfficial* ethernetWindow();
    TfmCCE* controlWindow();
    // The text a cell shows.
    QString cellText(int row, int column) const;

signals:
    // The ring's saved state changed (after a save).
    void saved();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillGrid();
    void paintCells();
    void paintCell(int row, int column);
    void placeCellButtons();
    void updateButtons();
    void applyChange(int row, int column, const PortMatrix::Change& change);
    void mirrorTyped(int row, int column, const QString& text);
    void beginEdit(int row, int column);
    void showNotice(const PortMatrix::Notice& notice);
    void reportDbError(const QString& message);
    void setProgress(int value, int maximum);
    void publishWrite(int tag, bool withRows);
    void refreshWriteRows();
    void afterWrite(const QVariantMap& values);
    void dropWorkingCopies();

    rc::shell::ShellContext& m_ctx;
    PortMatrixWindows& m_owner;
    int m_ring;
    std::unique_ptr<PortMatrix> m_matrix;
    bool m_modified = false;
    bool m_ringClosed = true;
    bool m_writeAvailable = false;
    bool m_published = false;
    bool m_temporaryStorage = false;
    bool m_closeRequested = false;
    bool m_unsavedAtWrite = false;
    bool m_closing = false;
    int m_editRow = -1;
    int m_editColumn = -1;
    QString m_editText; // what was typed into the cell being edited (null: nothing)
    bool m_editorOpen = false;
    QString m_gateway;

    QTableWidget* m_grid;
    QWidget* m_cellButtons;
    QToolButton* m_up;
    QToolButton* m_down;
    QToolButton* m_link;
    QWidget* m_buttonPanel;
    QPushButton* m_clear;
    QPushButton* m_assign;
    QPushButton* m_ethernet;
    QPushButton* m_control;
    QPushButton* m_vc3;
    QPushButton* m_save;
    QPushButton* m_print;
    QPushButton* m_write;
    QPushButton* m_stop;
    QPushButton* m_close;
    QLabel* m_greenShape;
    QLabel* m_redShape;
    QProgressBar* m_progress;
    WriteProgressPanel* m_writePanel;
    QPointer<TfmPurpose> m_purpose;
    QPointer<TfmOfficial> m_official;
    QPointer<TfmCCE> m_cce;
};

} // namespace rc::config
