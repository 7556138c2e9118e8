/*
 * Holds the journal filter: a user, a period, ticked half-sets and ticked categories with their
 * options, each part with its own on switch. It loads its lists from the database and turns its
 * state into an SQL condition with bound values, and into the text descriptions the export writes.
 * initial builds a fresh filter, reloadPoints refreshes the half-set list while keeping the ticks,
 * and the set methods keep each category's three-state tick in step with its options. where
 * assembles its clauses in a fixed order so the values line up with the ? marks.
 */
#include "journal/JournalFilter.h"

#include "db/DbTime.h"
#include "db/SqlUtil.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>

namespace rc::journal {

using rc::db::DbTime;
using rc::db::execOrThrow;

namespace {

// Gives "?,?,?" for a count of 3. A count of 0 gives an empty string, which callers avoid by
// skipping empty lists.
QString marks(qsizetype count)
{
    QString text;
    text.reserve(count * 2);
    for (qsizetype i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return text;
}

// True for a category with no options, since all_of over an empty list holds.
bool allOptionsChecked(const FilterCategory& c)
{
    return std::all_of(c.options.cbegin(), c.options.cend(), [](const FilterOption& o) { return o.checked; });
}

// Half-sets in the order the dialog groups them: by ring name, then by name.
void sortPoints(QList<FilterPoint>& points)
{
    // Stable, so equal entries keep their query order. Ring numbers break ties between rings that
    // share a name, so their half-sets are not mixed together.
    std::stable_sort(points.begin(), points.end(), [](const FilterPoint& a, const FilterPoint& b) {
        const int ring = QString::compare(a.ringName, b.ringName, Qt::CaseInsensitive);
        if (ring != 0)
            return ring < 0;
        if (a.ring != b.ring)
            return a.ring < b.ring;
        return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
}

// Maps ring number to name. A half-set whose ring is not listed gets an empty ring name from
// value().
QHash<int, QString> ringNames(const QSqlDatabase& db)
{
    QHash<int, QString> names;
    QSqlQuery q = execOrThrow(db, QStringLiteral("select kod, name from namering"));
    while (q.next())
        names.insert(q.value(0).toInt(), q.value(1).toString());
    return names;
}

} // namespace

QString JournalFilter::dateText(const QDate& date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

// The period is set to today through today. Every devices row is loaded unticked, whatever its
// visible flag, and each category loads its options with its own query.
JournalFilter JournalFilter::initial(const QSqlDatabase& db, int currentUser, const QDate& today)
{
    JournalFilter f;
    f.user = currentUser;
    f.from = today;
    f.to = today;
    const QHash<int, QString> rings = ringNames(db);
    {
        QSqlQuery q = execOrThrow(db, QStringLiteral("select name, id, loop from devices order by name"));
        while (q.next()) {
            const int ring = q.value(2).toInt();
            f.points << FilterPoint{q.value(1).toInt(), q.value(0).toString(), ring, rings.value(ring),
                                    false};
        }
    }
    sortPoints(f.points);
    QSqlQuery categories =
        execOrThrow(db, QStringLiteral("select name, kod, kodoptions from categname order by kod"));
    while (categories.next()) {
        FilterCategory c;
        c.name = categories.value(0).toString();
        c.kod = categories.value(1).toInt();
        c.kodOptions = categories.value(2).toInt();
        // Options are looked up by the category's kodOptions, not by its kod.
        QSqlQuery options =
            execOrThrow(db, QStringLiteral("select name, kod from optionsname where kodcateg=? order by kod"),
                        {c.kodOptions});
        while (options.next())
            c.options << FilterOption{options.value(1).toInt(), options.value(0).toString(), false};
        f.categories << c;
    }
    return f;
}

void JournalFilter::reloadPoints(const QSqlDatabase& db)
{
    // Ticks are remembered by kod so they survive the reload. A ticked half-set that neither query
    // returns any more disappears along with its tick.
    QSet<int> ticked;
    for (const FilterPoint& p : std::as_const(points))
        if (p.checked)
            ticked.insert(p.kod);
    const QHash<int, QString> rings = ringNames(db);
    QList<FilterPoint> fresh;
    QSet<int> listed;
    // listed stops a half-set found by both queries from appearing twice; the row from the first
    // query is the one kept.
    auto add = [&](QSqlQuery& q) {
        while (q.next()) {
            const int kod = q.value(0).toInt();
            if (listed.contains(kod))
                continue;
            listed.insert(kod);
            const int ring = q.value(2).toInt();
            fresh << FilterPoint{kod, q.value(1).toString(), ring, rings.value(ring), ticked.contains(kod)};
        }
    };
    // Half-sets the journal names (the journal's index on kodDevice answers each look-up), then the live
    // ones not listed yet.
    QSqlQuery named =
        execOrThrow(db, QStringLiteral("select d.id, d.name, d.loop from devices d where exists "
                                       "(select 1 from statistics s where s.koddevice=d.id)"));
    add(named);
    QSqlQuery live = execOrThrow(db, QStringLiteral("select id, name, loop from devices where visible=true"));
    add(live);
    sortPoints(fresh);
    points = fresh;
}

// Lists only the users named by at least one journal row, sorted by name.
QList<JournalUser> JournalFilter::journalUsers(const QSqlDatabase& db)
{
    QList<JournalUser> users;
    QSqlQuery q = execOrThrow(db, QStringLiteral("select u.users, u.name from users u where exists "
                                                 "(select 1 from statistics s where s.polz=u.users) "
                                                 "order by u.name"));
    while (q.next())
        users << JournalUser{q.value(0).toInt(), q.value(1).toString()};
    return users;
}

// An index out of range is ignored. Only the category's own state changes and its options stay as
// they were, which is how a category can end up unticked while all its options are ticked.
void JournalFilter::setCategoryChecked(int category, bool checked)
{
    if (category >= 0 && category < categories.size())
        categories[category].checked = checked ? Qt::Checked : Qt::Unchecked;
}

void JournalFilter::setAllCategories(bool checked)
{
    for (FilterCategory& c : categories) {
        c.checked = checked ? Qt::Checked : Qt::Unchecked;
        for (FilterOption& o : c.options)
            o.checked = checked;
    }
}

void JournalFilter::setAllOptions(int category, bool checked)
{
    if (category < 0 || category >= categories.size())
        return;
    FilterCategory& c = categories[category];
    for (FilterOption& o : c.options)
        o.checked = checked;
    c.checked = checked ? Qt::Checked : Qt::Unchecked;
}

// Recomputes the category's state from its options: with 4 options, 4 ticked gives Checked, 0
// gives Unchecked and 2 gives PartiallyChecked.
void JournalFilter::setOptionChecked(int category, int option, bool checked)
{
    if (category < 0 || category >= categories.size())
        return;
    FilterCategory& c = categories[category];
    if (option < 0 || option >= c.options.size())
        return;
    c.options[option].checked = checked;
    const auto ticked =
        std::count_if(c.options.cbegin(), c.options.cend(), [](const FilterOption& o) { return o.checked; });
    c.checked = ticked == c.options.size() ? Qt::Checked : ticked == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
}

void JournalFilter::setAllPoints(bool checked)
{
    for (FilterPoint& p : points)
        p.checked = checked;
}

void JournalFilter::setPointChecked(int kod, bool checked)
{
    for (FilterPoint& p : points)
        if (p.kod == kod)
            p.checked = checked;
}

void JournalFilter::clearAll()
{
    // Turns off all four switches and unticks every half-set and category; the options keep their
    // ticks.
    userOn = periodOn = pointsOn = categoriesOn = false;
    setAllPoints(false);
    for (FilterCategory& c : categories)
        c.checked = Qt::Unchecked;
}

// Turns off a switch whose list has nothing ticked, so an "on" part that selects nothing adds no
// condition.
void JournalFilter::settle()
{
    if (!anyPointChecked())
        pointsOn = false;
    if (!anyCategorySelected())
        categoriesOn = false;
}

bool JournalFilter::anyPointChecked() const
{
    return std::any_of(points.cbegin(), points.cend(), [](const FilterPoint& p) { return p.checked; });
}

bool JournalFilter::anyCategorySelected() const
{
    return std::any_of(categories.cbegin(), categories.cend(),
                       [](const FilterCategory& c) { return c.checked != Qt::Unchecked; });
}

QList<int> JournalFilter::checkedPoints() const
{
    QList<int> kods;
    for (const FilterPoint& p : points)
        if (p.checked)
            kods << p.kod;
    return kods;
}

// The plan decides which indexes the database may use. Indexed leaves field names bare; other
// plans prefix them with "+". Keyed also prefixes eventdate, so under Keyed no date index is used
// either.
SqlClause JournalFilter::where(Plan plan, const QString& alias) const
{
    const QString prefix = alias.isEmpty() ? QString() : alias + QLatin1Char('.');
    // A unary "+" keeps the database from using a field's index.
    auto field = [&](const char* name) {
        return (plan == Plan::Indexed ? QString() : QStringLiteral("+")) + prefix + QLatin1String(name);
    };
    const QString date =
        (plan == Plan::Keyed ? QStringLiteral("+") : QString()) + prefix + QStringLiteral("eventdate");

    QStringList clauses;
    SqlClause out;
    if (userOn) {
        clauses << field("polz") + QStringLiteral("=?");
        out.values << user;
    }
    if (periodOn && from.isValid() && to.isValid()) {
        // The day numbers decide; the same days as a range of the date index let the database find them
        // without reading the whole journal.
        clauses << field("eventdatefloat") + QStringLiteral(">=? and ") + field("eventdatefloat") +
                       QStringLiteral("<=? and ") + date + QStringLiteral(">=? and ") + date +
                       QStringLiteral("<?");
        // The order is both day numbers, then the start of `from` and the start of the day after
        // `to`. When from equals to, this gives a half-open range covering exactly that one day.
        out.values << DbTime::dayNumber(from) << DbTime::dayNumber(to) << DbTime::startOfDay(from)
                   << DbTime::startOfDay(to.addDays(1));
    }
    if (pointsOn) {
        const QList<int> kods = checkedPoints();
        // With the switch on but nothing ticked, no clause is added, so every half-set is kept.
        if (!kods.isEmpty()) {
            clauses << field("kodDevice") + QStringLiteral(" in (") + marks(kods.size()) + u')';
            for (int kod : kods)
                out.values << kod;
        }
    }
    if (categoriesOn) {
        // Left out only when it would keep every event of every category: every category and every
        // option ticked. A category unticked while all its options stay ticked is filtered out too.
        const bool everything =
            std::all_of(categories.cbegin(), categories.cend(), [](const FilterCategory& c) {
                return c.checked == Qt::Checked && allOptionsChecked(c);
            });
        QStringList parts;
        QVariantList values;
        // Each ticked or partly ticked category gives (command=?) when none or all of its options
        // are ticked, otherwise (command=? and ntract in (...)). The parts are joined with "or":
        // category 3 with options 7 and 9 ticked out of 4 gives values 3, 7, 9.
        if (!everything) {
            for (const FilterCategory& c : categories) {
                if (c.checked == Qt::Unchecked)
                    continue;
                QList<int> ticked;
                for (const FilterOption& o : c.options)
                    if (o.checked)
                        ticked << o.kod;
                values << c.kod;
                if (ticked.isEmpty() || ticked.size() == c.options.size()) {
                    parts << u'(' + field("command") + QStringLiteral("=?)");
                } else {
                    parts << u'(' + field("command") + QStringLiteral("=? and ") + field("ntract") +
                                 QStringLiteral(" in (") + marks(ticked.size()) + QStringLiteral("))");
                    for (int kod : ticked)
                        values << kod;
                }
            }
        }
        // When every category is unticked, no parts are built and no category clause is added.
        // Otherwise the category values follow those of the earlier clauses, matching the order of
        // their marks.
        if (!parts.isEmpty()) {
            clauses << parts.join(QStringLiteral(" or "));
            out.values << values;
        }
    }
    // Each clause is wrapped in parentheses and joined with "and": "(a) and (b)". An unset filter
    // gives empty SQL and no values.
    for (qsizetype i = 0; i < clauses.size(); ++i)
        out.sql += (i == 0 ? QStringLiteral("(") : QStringLiteral(" and (")) + clauses[i] + u')';
    return out;
}

QString JournalFilter::buttonCaption() const
{
    return isSet() ? QStringLiteral("Есть фильтр") : QStringLiteral("Нет фильтра");
}

QList<PointDescription> JournalFilter::pointDescription() const
{
    // The period text is built once and repeated in every row. It depends only on periodOn, not on
    // whether the dates are valid.
    const QString date = periodOn
                             ? QStringLiteral("c ") + dateText(from) + QStringLiteral(" по ") + dateText(to)
                             : QStringLiteral("весь интервал");
    QList<PointDescription> rows;
    if (pointsOn) {
        // Rows go from the last half-set in the list to the first. With nothing ticked, or the
        // switch off, a single "all" row is returned, so the list is never empty.
        for (qsizetype i = points.size() - 1; i >= 0; --i)
            if (points[i].checked)
                rows << PointDescription{date, points[i].ringName, points[i].name};
    }
    if (rows.isEmpty())
        rows << PointDescription{date, QStringLiteral("все кольца"), QStringLiteral("все устройства")};
    return rows;
}

QList<CategoryDescription> JournalFilter::categoryDescription() const
{
    QList<CategoryDescription> rows;
    if (categoriesOn) {
        // Categories and their options are both walked from last to first, giving one row per
        // ticked option. With no categories selected, the single "all" row is returned instead.
        for (qsizetype c = categories.size() - 1; c >= 0; --c) {
            const FilterCategory& category = categories[c];
            if (category.checked == Qt::Unchecked)
                continue;
            bool named = false;
            for (qsizetype o = category.options.size() - 1; o >= 0; --o) {
                if (category.options[o].checked) {
                    rows << CategoryDescription{category.name, category.options[o].name};
                    named = true;
                }
            }
            // A category ticked without any option ticked (or without options) keeps all its events.
            if (!named)
                rows << CategoryDescription{category.name, QString()};
        }
    }
    if (rows.isEmpty())
        rows << CategoryDescription{QStringLiteral("все категории"), QStringLiteral("все опции")};
    return rows;
}

} // namespace rc::journal
