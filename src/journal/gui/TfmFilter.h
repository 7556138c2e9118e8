#pragma once

#include "journal/JournalFilter.h"

#include <QDialog>

class QComboBox;
class QDateEdit;
class QGroupBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace rc::shell {
class MessageService;
}

namespace rc::journal {

// "Фильтр": the journal filter's four areas, each switched on by its box: "Пользователь" (the users that
// occur in the journal), "Дата" ("c", "по"), "Пункт связи" (the half-sets by ring, "Все", "Откл") and
// "Категория" / "Опции" (each with "Все" and "Откл"); "Установить", "Очистить все", "Отмена". The dialog
// edits a copy of the filter: "Отмена" (or Escape) leaves the filter as it was.
class TfmFilter : public QDialog
{
    Q_OBJECT
public:
    static QString reversedPeriodText()
    {
        return QStringLiteral("Дата начала интервала не может быть больше даты окончания интервала.");
    }

    explicit TfmFilter(rc::shell::MessageService& messages, QWidget* parent = nullptr);

    // Shows the filter and the users modally; on "Установить" the edited filter (switches settled) replaces
    // `filter` and true is returned.
    bool edit(JournalFilter& filter, const QList<JournalUser>& users);
    const JournalFilter& editing() const { return m_filter; }

    QGroupBox* userBox() const { return m_userBox; }
    QGroupBox* periodBox() const { return m_periodBox; }
    QGroupBox* pointsBox() const { return m_pointsBox; }
    QGroupBox* categoriesBox() const { return m_categoriesBox; }
    QComboBox* userCombo() const { return m_users; }
    QDateEdit* fromEdit() const { return m_from; }
    QDateEdit* toEdit() const { return m_to; }
    QTreeWidget* pointsTree() const { return m_points; }
    QListWidget* categoryList() const { return m_categories; }
    QListWidget* optionList() const { return m_options; }
    QPushButton* setButton() const { return m_set; }
    QPushButton* clearButton() const { return m_clear; }

    // The buttons "Все" / "Откл" of the three lists.
    void tickAllPoints(bool checked);
    void tickAllCategories(bool checked);
    void tickAllOptions(bool checked);
    // "Установить": false (a warning shown, the dialog stays) for a reversed period.
    bool settle();
    // "Очистить все".
    void clearAll();

private:
    void fill();
    void fillPoints();
    void fillCategories();
    void fillOptions();
    void warnIfReversed();
    void onPointChanged(QTreeWidgetItem* item);
    void onCategoryChanged(QListWidgetItem* item);
    void onOptionChanged(QListWidgetItem* item);

    rc::shell::MessageService& m_messages;
    JournalFilter m_filter;
    bool m_filling = false;
    QPair<QDate, QDate> m_warnedFor;
    QGroupBox* m_userBox;
    QGroupBox* m_periodBox;
    QGroupBox* m_pointsBox;
    QGroupBox* m_categoriesBox;
    QComboBox* m_users;
    QDateEdit* m_from;
    QDateEdit* m_to;
    QTreeWidget* m_points;
    QListWidget* m_categories;
    QListWidget* m_options;
    QPushButton* m_set;
    QPushButton* m_clear;
};

} // namespace rc::journal
