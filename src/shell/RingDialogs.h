#pragma once

#include "shell/CenteredPanelDialog.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace rc::shell {

struct ShellContext;
class RingGrid;

// Caption of the plain message boxes of the ring list and the half-set window.
QString plainCaption();

// "Создать новое кольцо": the name of a new ring (at most 100 characters).
class TfmNew : public CenteredPanelDialog
{
    Q_OBJECT
public:
    explicit TfmNew(QWidget* parent = nullptr);

    // Empties the field and shows the window modally; the name typed, or nothing on "Отмена".
    std::optional<QString> askName();
    QLineEdit* nameEdit() const { return m_name; }

private:
    QLineEdit* m_name;
};

// "Удалить пункт связи": a question with "Удалить" and "Отмена".
class TfmDeleteInformation : public CenteredPanelDialog
{
    Q_OBJECT
public:
    explicit TfmDeleteInformation(QWidget* parent = nullptr);

    // Shows the question modally; true on "Удалить".
    bool ask(const QString& question);
    QLabel* label() const { return m_label; }

private:
    QLabel* m_label;
};

// "Название кольца": another name for a ring whose name is taken.
class TfmGetRingName : public CenteredPanelDialog
{
    Q_OBJECT
public:
    static QString text()
    {
        return QStringLiteral(
            "Название кольца, указанное в файле, уже используется. Укажите другое название.");
    }

    explicit TfmGetRingName(QWidget* parent = nullptr);

    // Shows the proposed name in the field; the name on "Сохранить", nothing on "Отмена" or Escape.
    std::optional<QString> askName(const QString& proposed);
    QLineEdit* nameEdit() const { return m_name; }

private:
    QLineEdit* m_name;
};

// "Внимание": another serial number (or name) for a half-set read from a file.
class TfmSerNum : public CenteredPanelDialog
{
    Q_OBJECT
public:
    static QString defaultText()
    {
        return QStringLiteral(
            "Серийный номер устройства, указанное в файле, уже используется. Укажите другой "
            "серийный номер.");
    }

    explicit TfmSerNum(QWidget* parent = nullptr);

    // While the maximum length is 6 only the digits are taken; any other length takes every key.
    void setMaxLength(int length);
    // Shows `text` (the default text when empty) and `value`; the value on "Сохранить", nothing on
    // "Отмена" or Escape.
    std::optional<QString> ask(const QString& value, int maxLength, const QString& text = {});
    QLineEdit* valueEdit() const { return m_value; }
    QLabel* label() const { return m_label; }

private:
    QLabel* m_label;
    QLineEdit* m_value;
};

// "Добавить пункт связи": the name and serial number of a half-set just drawn into a ring's diagram.
// Shown without being modal while the main frame is disabled. Closed without "Добавить" it deletes
// the half-set's row again and says so, so that the ring window removes the block.
class TfmNewDevice : public QDialog
{
    Q_OBJECT
public:
    explicit TfmNewDevice(ShellContext& ctx, QWidget* parent = nullptr);

    // Disables the main frame and shows the window for half-set `id` of ring `ring`.
    void showFor(int ring, int id);

    int ring() const { return m_ring; }
    int deviceId() const { return m_id; }
    bool added() const { return m_added; }
    QLineEdit* nameEdit() const { return m_name; }
    QLineEdit* serialEdit() const { return m_serial; }
    QPushButton* addButton() const { return m_add; }

    // "Добавить".
    void BtAddClick();

    void done(int result) override;

signals:
    void halfSetAdded(int ring, int id, const QString& name, const QString& serial);
    // The half-set was not named: its row is gone.
    void halfSetDropped(int ring, int id);

private:
    // The ring window that asked comes back to the front, with the keyboard where it was.
    void giveBackTheFront();

    ShellContext& m_ctx;
    QLineEdit* m_name;
    QLineEdit* m_serial;
    QPushButton* m_add;
    QPointer<QWidget> m_asking;
    QPointer<QWidget> m_frameFocus;
    int m_ring = 0;
    int m_id = 0;
    bool m_added = false;
    bool m_open = false;
};

// "Открыть кольцо": the live rings, opened with "Открыть" (or a double click), renamed in the grid,
// deleted. A rename is stored when its edit is confirmed (Enter, moving to another row, "Открыть",
// or another button of the list); an edit still open when the list is left with "Отмена" is
// discarded.
class TfmOpen : public QDialog
{
    Q_OBJECT
public:
    explicit TfmOpen(ShellContext& ctx, QWidget* parent = nullptr);

    // Reloads the live rings, keeping the current ring when it is still there.
    void refresh();
    // The ring of the current row; 0 when the list is empty.
    int currentRing() const;
    bool selectRing(int kod);
    int rowCount() const;

    QTableView* grid() const;
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* renameButton() const { return m_rename; }
    QPushButton* openButton() const { return m_open; }

    // The rename button: puts the current row into edit mode.
    void renameCurrent();
    // The delete button: asks, then deletes the current ring.
    void deleteCurrent();
    // Stores an edited name that is still pending; true when there was one.
    bool storePendingRename();

    void accept() override;
    void reject() override;

protected:
    // Every opening starts on the grid with "Открыть" as the default button.
    void showEvent(QShowEvent* event) override;

private:
    friend class RingGrid;
    void storeRename(int kod, const QString& name);
    void dropPendingRename();

    ShellContext& m_ctx;
    RingGrid* m_grid;
    QStandardItemModel* m_model;
    QPushButton* m_delete;
    QPushButton* m_rename;
    QPushButton* m_open;
    QPushButton* m_cancel;
    bool m_loading = false;
    int m_pendingKod = 0;
    QString m_pendingName;
};

// The frame's ring commands "Создать новое кольцо" and "Открыть кольцо".
class RingCommands
{
public:
    explicit RingCommands(ShellContext& ctx)
        : m_ctx(ctx)
    {}

    // Asks the name, creates the ring with its tables, journals it and opens its empty window.
    // Returns the new ring's code, 0 when nothing was created.
    int createRing();
    // Shows the ring list; opens the chosen ring (or brings its window forward). Returns its code,
    // 0 when none was opened.
    int openRing();

private:
    ShellContext& m_ctx;
};

} // namespace rc::shell
