#pragma once

#include "config/model/LinkAssignment.h"
#include "shell/CenteredPanelDialog.h"

#include <QDialog>
#include <QHash>
#include <array>
#include <memory>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace rc::shell {
class MessageService;
struct ShellContext;
} // namespace rc::shell

// The link assignment windows of the port matrix: "Назначение связей" of a cell ("..."), its partner and
// channel choosers, and "Коммутатор VC-3". They edit the matrix's working copies through LinkAssignment
// and the matrix's ring settings; nothing is permanent before the matrix's "Сохранить".
namespace rc::config {

class PortMatrixWindows;
class TfmBriges;

// The partner chooser: B's free ports that fit, grouped by slot; "ОК" (default) and "Отмена".
class TfmDeviceFrom : public rc::shell::CenteredPanelDialog
{
    Q_OBJECT
public:
    explicit TfmDeviceFrom(QWidget* parent = nullptr);

    void setup(const QString& nameB, const QList<PartnerCandidate>& candidates);
    // The selected candidate's row (0 when none is selected).
    int selected() const;
    void select(int kod);
    // Modal: nothing on "Отмена", else the selected row (0 for none).
    std::optional<int> ask(const QString& nameB, const QList<PartnerCandidate>& candidates);

    QTreeWidget* list() const { return m_list; }
    QPushButton* okButton() const { return m_ok; }

private:
    QTreeWidget* m_list;
    QPushButton* m_ok;
};

// The channel chooser of one tract end: "Запад" and "Восток", the none button "..." and the 63 channels in
// three blocks of 21 (rows of 11 and 10). Every click is applied to the working copy at once.
class TfmJoinRes : public rc::shell::CenteredPanelDialog
{
    Q_OBJECT
public:
    explicit TfmJoinRes(QWidget* parent = nullptr);

    void setup(LinkAssignment& cell, const ChooserSetup& setup);
    // What the operator does: a channel (0 = none) or a direction.
    void clickChannel(int channel);
    void clickDirection(Side side);
    // Modal; a database failure closes it and comes back as its text.
    QString run(LinkAssignment& cell, const ChooserSetup& setup);

    QAbstractButton* channelButton(int channel) const; // 0 = none
    QToolButton* westButton() const { return m_west; }
    QToolButton* eastButton() const { return m_east; }
    Side direction() const;

private:
    void refresh();
    void applyPressed();

    LinkAssignment* m_cell = nullptr;
    ChooserSetup m_setup;
    QToolButton* m_west;
    QToolButton* m_east;
    QButtonGroup* m_channels;
    QHash<int, QToolButton*> m_buttons;
    QString m_error;
};

// "Назначение связей": every port of A with its partner in B, the channels and protection modes of both
// ends. The partner column's cell opens the partner chooser, the channel cells the channel chooser, the
// mode cells a list of modes (double click, Enter or F4); Delete and Backspace remove the current link.
class TfmLinkSetup : public QDialog
{
    Q_OBJECT
public:
    enum Column
    {
        PortA,
        WorkingA,
        ProtectionA,
        ModeA,
        PortB,
        WorkingB,
        ProtectionB,
        ModeB,
        ColumnCount
    };

    TfmLinkSetup(rc::shell::MessageService& messages, QWidget* parent = nullptr);

    // Opens the cell's assignment and fills the tree.
    void setup(std::unique_ptr<LinkAssignment> cell);
    LinkAssignment& cell() { return *m_cell; }

    // The actions of the cells (the node is the tree's current one when 0).
    void choosePartner(int node = 0);
    void chooseChannel(LinkEnd end, ChannelField field, int node = 0);
    void chooseMode(LinkEnd end, const QString& mode, int node = 0);
    void removeCurrentLink();

    QTreeWidget* tree() const { return m_tree; }
    QLabel* statusLabel() const { return m_status; }
    QTreeWidgetItem* item(int node) const { return m_items.value(node); }
    void setCurrent(int node);
    TfmDeviceFrom* partnerWindow();
    TfmJoinRes* channelWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fill();
    void paint(QTreeWidgetItem* item, const LinkEntry& e);
    void activate(QTreeWidgetItem* item, int column);
    int currentNode() const;
    void reportDbError(const QString& message);

    rc::shell::MessageService& m_messages;
    std::unique_ptr<LinkAssignment> m_cell;
    QLabel* m_bandA;
    QLabel* m_bandB;
    QTreeWidget* m_tree;
    QLabel* m_status;
    QHash<int, QTreeWidgetItem*> m_items;
    TfmDeviceFrom* m_partner = nullptr;
    TfmJoinRes* m_channel = nullptr;
};

// "Коммутатор VC-3": the ring's VC-3 switches "100", "200", "300" with a mark on each group in use;
// switching a group in use asks first and clears what collides with it at once. "ОК" gives the three
// states.
class TfmCommutVC3 : public rc::shell::CenteredPanelDialog
{
    Q_OBJECT
public:
    TfmCommutVC3(rc::shell::ShellContext& ctx, QWidget* parent = nullptr);

    // Presets the boxes from the matrix's settings and marks the groups in use.
    void setup(TfmBriges& matrix);
    // A click on a box (as the operator makes it).
    void clickBox(int group);
    std::array<bool, 3> states() const;
    bool marked(int group) const { return m_inUse[std::size_t(group - 1)]; }
    // Modal; on "ОК" the states go into the matrix's settings.
    void run(TfmBriges& matrix);

    QCheckBox* box(int group) const { return m_boxes[std::size_t(group - 1)]; }
    QPushButton* okButton() const { return m_ok; }

private:
    void showMarks();
    void boxToggled(int group);

    rc::shell::ShellContext& m_ctx;
    TfmBriges* m_matrix = nullptr;
    std::array<QCheckBox*, 3> m_boxes{};
    std::array<QLabel*, 3> m_marks{};
    std::array<bool, 3> m_inUse{};
    std::array<bool, 3> m_previous{};
    QPushButton* m_ok;
    bool m_updating = false;
};

// Sets the matrix windows' openers of "..." and "Коммутатор VC-3" to these windows.
void installLinkWindows(PortMatrixWindows& matrices, rc::shell::ShellContext& ctx);

} // namespace rc::config
