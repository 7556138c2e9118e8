#pragma once

#include "link/Names.h"
#include "link/monitor/WindowRecord.h"
#include "link/monitor/control/ControlJobs.h"
#include "ring/RingWindowManager.h"
#include "shell/CenteredPanelDialog.h"

#include <QHash>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

namespace rc::shell {
struct ShellContext;
}

// The small modal windows of the control jobs on one half-set: reserve tract, reset, control channel
// restoration, half-set information, and the tract error reset dialog of the current-states window. Each
// keeps its content panel centred; the three command windows and the information window hand their job to the
// monitoring engine through the request board and show what its records say.
namespace rc::ring::live {

class MessagePanel;

// "Сброс ошибок по трактам": tracts on the left, error kinds on the right (usable once a tract is ticked),
// "Сброс" enabled only with a tract and a kind ticked.
class TfmBreakTrer : public rc::shell::CenteredPanelDialog
{
    Q_OBJECT
public:
    explicit TfmBreakTrer(QWidget* parent = nullptr);

    // Every entry unticked; the kinds list, its buttons and "Сброс" disabled.
    void fill(const QStringList& tracts, const QList<rc::link::TractErrorKind>& kinds);
    QStringList checkedTracts() const;
    QList<rc::link::TractErrorKind> checkedKinds() const;

    QListWidget* tracts() const { return m_tracts; }
    QListWidget* kinds() const { return m_kinds; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* allTracts() const { return m_allTracts; }
    QPushButton* noTracts() const { return m_noTracts; }
    QPushButton* allKinds() const { return m_allKinds; }
    QPushButton* noKinds() const { return m_noKinds; }

private:
    void applyRules();
    static void checkAll(QListWidget* list, bool checked);

    QListWidget* m_tracts;
    QListWidget* m_kinds;
    QPushButton* m_allTracts;
    QPushButton* m_noTracts;
    QPushButton* m_allKinds;
    QPushButton* m_noKinds;
    QPushButton* m_reset;
    QPushButton* m_close;
};

// What the command windows have in common: the half-set they act on, their entry on the request board and
// the engine's records for their kind.
class ControlDialog : public rc::shell::CenteredPanelDialog
{
    Q_OBJECT
public:
    ControlDialog(rc::shell::ShellContext& ctx, rc::link::WindowKind kind, QWidget* parent = nullptr);

    const HalfSetRef& halfSet() const { return m_halfSet; }
    MessagePanel* messagePanel() const { return m_panel; }
    int requestTag() const;

public slots:
    virtual void takeRecord(const rc::link::WindowRecord& record);

protected:
    void setHalfSet(const HalfSetRef& halfSet);
    // Sets the caption and sizes the panel so that the caption is not cut off.
    void setCaption(const QString& caption);
    // The dialog's entry on the board: showing, with the tag and payload given; raises the new-job flag for a
    // tag other than 0.
    void request(int tag, const rc::link::Script& payload = {});
    void withdraw();
    void done(int result) override;
    virtual void onRecord(const QString& what, const QVariantMap& values) = 0;

    rc::shell::ShellContext& m_ctx;
    rc::link::WindowKind m_kind;
    HalfSetRef m_halfSet;
    MessagePanel* m_panel;
};

// "Задание резервного тракта": the reserve tract of each board, read from the half-set on showing and written
// with "ОК".
class TfmTres : public ControlDialog
{
    Q_OBJECT
public:
    explicit TfmTres(rc::shell::ShellContext& ctx, QWidget* parent = nullptr);

    // Fills the window for the half-set (its lists from Devices.tresplate1..3) and shows it modally.
    int open(const HalfSetRef& halfSet);
    QComboBox* list(int board) const { return m_lists.value(board - 1); }
    QPushButton* okButton() const { return m_ok; }
    rc::link::control::ReserveTracts indexes() const;
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void onRecord(const QString& what, const QVariantMap& values) override;

private:
    void setEditable(bool editable);
    void retryRead();

    QList<QComboBox*> m_lists;
    QPushButton* m_ok;
    QPushButton* m_close;
    QTimer* m_retry;
};

// "Сброс полукомплекта": asks "Сбросить полукомплект <name>?" and resets it with "Сброс".
class TfmUnSet : public ControlDialog
{
    Q_OBJECT
public:
    explicit TfmUnSet(rc::shell::ShellContext& ctx, QWidget* parent = nullptr);

    int open(const HalfSetRef& halfSet);
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* closeButton() const { return m_close; }
    void reset();

protected:
    void onRecord(const QString& what, const QVariantMap& values) override;

private:
    QPushButton* m_reset;
    QPushButton* m_close;
};

// "Восстановление контроль управления": restores the control channel through the ring's local half-set.
class TfmUnSet1 : public ControlDialog
{
    Q_OBJECT
public:
    explicit TfmUnSet1(rc::shell::ShellContext& ctx, QWidget* parent = nullptr);

    int open(const HalfSetRef& localHalfSet);
    QLabel* question() const { return m_question; }
    QPushButton* restoreButton() const { return m_restore; }
    void restore();

protected:
    void onRecord(const QString& what, const QVariantMap& values) override;

private:
    QLabel* m_question;
    QPushButton* m_restore;
    QPushButton* m_close;
};

// "[ring]-[name]-Информация о полукомплекте": the boards and firmware versions the half-set reports.
class TfmDispDevice : public ControlDialog
{
    Q_OBJECT
public:
    explicit TfmDispDevice(rc::shell::ShellContext& ctx, QWidget* parent = nullptr);

    int open(const HalfSetRef& halfSet);
    QLineEdit* field(const QString& name) const { return m_fields.value(name); }
    QLabel* waitingPanel() const { return m_waiting; }
    bool ethernetRowVisible() const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    void onRecord(const QString& what, const QVariantMap& values) override;

private:
    QLineEdit* addField(const QString& name);

    QHash<QString, QLineEdit*> m_fields;
    QList<QWidget*> m_ethernetRow;
    QLabel* m_waiting;
    QPushButton* m_close;
    std::array<int, 3> m_kinds{-1, -1, -1};
};

} // namespace rc::ring::live
