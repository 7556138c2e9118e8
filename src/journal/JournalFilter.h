#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

namespace rc::journal {

// A WHERE condition with its values bound in order. An empty text means "no condition".
struct SqlClause
{
    QString sql;
    QVariantList values;

    bool isEmpty() const { return sql.isEmpty(); }
};

// A half-set offered by the filter, grouped by its ring.
struct FilterPoint
{
    int kod = 0; // Devices.id
    QString name;
    int ring = 0; // Devices.loop
    QString ringName;
    bool checked = false;
};

// An option of a category as the filter offers it.
struct FilterOption
{
    int kod = 0; // OptionsName.kod
    QString name;
    bool checked = false;
};

// A category with the options of its option group. A category is ticked, unticked or in the third
// state (some of its options ticked).
struct FilterCategory
{
    int kod = 0; // CategName.kod
    QString name;
    int kodOptions = 0;
    Qt::CheckState checked = Qt::Unchecked;
    QList<FilterOption> options;
};

// A user that occurs in the journal.
struct JournalUser
{
    int code = 0; // Users.Users
    QString name;
};

// One row of the report's description of the period and the half-sets.
struct PointDescription
{
    QString date;
    QString optic;
    QString device;
    bool operator==(const PointDescription&) const = default;
};

// One row of the report's description of the categories and options.
struct CategoryDescription
{
    QString category;
    QString option;
    bool operator==(const CategoryDescription&) const = default;
};

// The journal filter: four switches (user, period, half-sets, categories), the user chosen, the period, the
// half-sets and the categories with their options, and the condition they make. It lives for the whole run;
// the filter dialog edits a copy and hands it back on "Установить".
//
// The condition holds bound values only: the user, the day numbers, the half-sets and the options of a
// category go in as parameters, lists as "IN (?, ?, ...)".
class JournalFilter
{
public:
    // How the condition lets the database choose its index.
    enum class Plan
    {
        // Any index: for counting, and for filters that keep few rows.
        Indexed,
        // Only the journal's date index: rows come in date order without sorting, for filters that keep
        // many rows.
        Ordered,
        // No index at all: for conditions joined with a range of keys (rows added since a known key).
        Keyed,
    };

    bool userOn = false;
    bool periodOn = false;
    bool pointsOn = false;
    bool categoriesOn = false;
    int user = 0; // Users.Users
    QDate from;
    QDate to;
    QList<FilterPoint> points;
    QList<FilterCategory> categories;

    // The filter as the program starts: every switch off, both dates today, every half-set (deleted ones
    // too) and every category with the options of its group, all unticked; the user is the current one.
    // Throws rc::db::DbError.
    static JournalFilter initial(const QSqlDatabase& db, int currentUser, const QDate& today);

    // Rebuilds the half-sets as the dialog offers them: those the journal names, then every live half-set
    // not listed; the ticks are kept by half-set code. Throws rc::db::DbError.
    void reloadPoints(const QSqlDatabase& db);
    // The users that occur in the journal, by name. Throws rc::db::DbError.
    static QList<JournalUser> journalUsers(const QSqlDatabase& db);

    // --- ticking ---
    // A click on a category: the category row only.
    void setCategoryChecked(int category, bool checked);
    // "Все" / "Откл" under "Категория": every category and every option.
    void setAllCategories(bool checked);
    // "Все" / "Откл" under "Опции": every option of the category and the category itself.
    void setAllOptions(int category, bool checked);
    // An option: the category follows (ticked when all its options are, unticked when none is, else the
    // third state).
    void setOptionChecked(int category, int option, bool checked);
    void setAllPoints(bool checked);
    void setPointChecked(int kod, bool checked);
    // "Очистить все": the four switches, every half-set and every category unticked.
    void clearAll();
    // "Установить": the half-set switch goes off when no half-set is ticked, the category switch when no
    // category is ticked or in the third state.
    void settle();

    bool anyPointChecked() const;
    bool anyCategorySelected() const;
    QList<int> checkedPoints() const;

    // The condition of the switches that are on, in the order user, period, half-sets, categories, joined
    // with "and"; empty when no switch contributes. `alias` prefixes the journal's fields ("s" -> "s.polz").
    SqlClause where(Plan plan = Plan::Indexed, const QString& alias = QStringLiteral("s")) const;
    bool isSet() const { return !where().isEmpty(); }
    // "Нет фильтра" or "Есть фильтр".
    QString buttonCaption() const;

    // The report's two descriptions of the filter.
    QList<PointDescription> pointDescription() const;
    QList<CategoryDescription> categoryDescription() const;

    // Day texts as the journal and the report write them: "dd.MM.yyyy".
    static QString dateText(const QDate& date);
};

} // namespace rc::journal
