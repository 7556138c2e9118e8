#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QListWidget;
class QPushButton;

namespace rc::shell {

struct ShellContext;

// "Сохранение кольцо в файл": the live rings as a check list with "Все" (tick all), "Откл" (untick all),
// "Сохранить" (enabled while a ring is ticked) and "Отмена".
class TfmExportFile : public QDialog
{
    Q_OBJECT
public:
    explicit TfmExportFile(ShellContext& ctx, QWidget* parent = nullptr);

    // Reloads the live rings by name, all unticked.
    void refresh();
    // The ticked rings (code and name), in list order.
    QList<std::pair<int, QString>> checkedRings() const;
    void checkAll(bool checked);

    QListWidget* list() const { return m_list; }
    QPushButton* saveButton() const { return m_save; }

private:
    void updateButtons();

    ShellContext& m_ctx;
    QListWidget* m_list;
    QPushButton* m_save;
};

// The frame's "Сохранить кольцо в файл" and "Создать кольцо из файла".
class RingFileCommands
{
public:
    explicit RingFileCommands(ShellContext& ctx)
        : m_ctx(ctx)
    {}

    // The export dialog, then a file for each ticked ring. Returns the number of rings saved.
    int exportRings();
    // Asks the file name for one ring (proposed: its name in the folder "Loop") and writes the ring
    // into it; a file that exists is replaced only after the question. False when nothing was written.
    bool saveRing(int ring, const QString& name);

    // Asks for a ring file and creates a ring from it. Returns the new ring's code, 0 when nothing was
    // created.
    int importRing();
    // Creates a ring from the file: the ring's name (asked again while a live ring has it), then the
    // rows in one transaction by a worker while the progress window shows, then the ring's window.
    int importFile(const QString& path);

private:
    ShellContext& m_ctx;
};

} // namespace rc::shell
