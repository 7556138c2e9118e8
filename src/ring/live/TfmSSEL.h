#pragma once

#include "link/monitor/RequestBoard.h"
#include "link/monitor/WindowRecord.h"
#include "ring/RingWindowManager.h"
#include "ring/live/model/SncpTable.h"

#include <QDialog>
#include <array>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;

namespace rc::shell {
struct ShellContext;
}

namespace rc::link::parse {
struct SncpRecord;
}

namespace rc::ring::live {

class MessagePanel;
class TfmOzid;

// "[half-set]-состояние SNCP" (modal): the protection mode and the selected path of every tract of a half-set
// that has a protection channel. On opening the engine reads the modes from the half-set; while the window is
// open it reads the selections of the page shown every little while. Every mode or selection the operator
// changes is sent at once and committed; "Запись в оборудование" has the half-set save, and closing without
// saving has it roll back ("rlbk": back to what it had saved, as before the window was opened). Once the
// half-set confirms the save, the table is stored into LinkSetup.
//
// Object name "fmSSEL"; the frame finds it with SSELForm (half-set id).
class TfmSSEL : public QDialog
{
    Q_OBJECT
public:
    TfmSSEL(rc::shell::ShellContext& ctx, QWidget* parent = nullptr);
    ~TfmSSEL() override;

    // Fills the window for the half-set, journals "Начало работы", builds the table and shows the window
    // modally; returns when it has closed.
    int open(const HalfSetRef& halfSet);
    // Builds the table from the database.
    void FillSncpTable();
    // Stores the table into LinkSetup (after the half-set has saved).
    void SaveSncpTable();

    // --- What the operator sees and does (tests) ---
    QComboBox* modeList(int board, int n) const;
    QComboBox* selectionList(int board, int n) const;
    QLabel* tractLabel(int board, int n) const;
    QPushButton* saveButton() const { return m_save; }
    QPushButton* closeButton() const { return m_close; }
    MessagePanel* status() const { return m_status; }
    QTabWidget* pages() const { return m_pages; }
    QProgressBar* progress() const { return m_progress; }
    TfmOzid* waiting() const { return m_waiting; }
    int modeMark(int board, int n) const { return m_modeMark[index(board, n)]; }
    int selectionMark(int board, int n) const { return m_selectionMark[index(board, n)]; }
    bool closeFlag() const { return m_closeFlag; }
    const HalfSetRef& halfSet() const { return m_halfSet; }

    // The operator chooses in a list (as the list's own signal does).
    void chooseMode(int board, int n, int modeIndex);
    void chooseSelection(int board, int n, int selectionIndex);
    // "Запись в оборудование".
    void save();
    // The selections of the page shown are due to be read again.
    void requestSelections();

public slots:
    void takeRecord(const rc::link::WindowRecord& record);

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static std::size_t index(int board, int n) { return std::size_t((board - 1) * 21 + (n - 1)); }
    static int columnOf(int board, int n);
    void buildPage(int board);
    void applyRecords(const QList<rc::link::parse::SncpRecord>& records);
    void setControlsEnabled(bool enabled);
    void setHighlight(QComboBox* list);
    void startSave(bool closing);
    void requestClose();
    void finish();
    template <class F> void modify(F&& change);
    void withdraw();
    bool isLoopBack(int board, int n) const;

    rc::shell::ShellContext& m_ctx;
    HalfSetRef m_halfSet;
    SncpTable m_table;
    QTabWidget* m_pages;
    MessagePanel* m_status;
    QProgressBar* m_progress;
    QPushButton* m_save;
    QPushButton* m_close;
    TfmOzid* m_waiting;
    QTimer* m_selections;
    std::array<QComboBox*, 63> m_modes{};
    std::array<QComboBox*, 63> m_selects{};
    std::array<QLabel*, 63> m_labels{};
    std::array<int, 63> m_modeMark{};
    std::array<int, 63> m_selectionMark{};
    QComboBox* m_highlighted = nullptr;
    bool m_closeFlag = false;
    bool m_closing = false;  // the closing protocol has started: the window waits for the half-set
    bool m_finished = false; // the window may close now
    bool m_readingModes = false;
    bool m_published = false;
    quint64 m_opening = 0;     // this opening's mark on the board, matched against the engine's records
    bool m_saveAnswer = false; // the answer to the last save question
};

} // namespace rc::ring::live
