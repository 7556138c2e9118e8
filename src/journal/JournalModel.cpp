/*
 * Builds the journal's read statements and serves a filtered, date-ordered view of Statistics to
 * Qt views page by page. JournalQueries::scope fixes a key ceiling (lastKod), counts what the
 * filter keeps and picks a plan; every later statement is bounded by that ceiling, so counts and
 * pages agree. JournalModel keeps the scope and reads pages through rows() wrapped by withNames(),
 * caching up to keptPages of them in m_pages with m_recent as their most-recent-first order.
 * update() compares the newest key with the ceiling to append rows or rebuild through setFilter().
 * Database errors are caught and left in m_lastError.
 */
#include "journal/JournalModel.h"

#include "db/DbTime.h"
#include "db/SqlUtil.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace rc::journal {

using rc::db::DbError;
using rc::db::execOrThrow;

namespace {

// The journal fields of an inner statement, in the order withNames() expects to join and select
// them.
const QString innerFields =
    QStringLiteral("s.kod, s.eventdate, s.polz, s.kodloop, s.kodDevice, s.command, s.ntract, s.event");

// A read transaction, so that several statements see one state of the database; when one cannot be begun
// (a transaction is open already) the statements run as they are.
class ReadSnapshot
{
public:
    // m_open is set only when BEGIN succeeds, so the destructor never commits a transaction that
    // someone else opened.
    explicit ReadSnapshot(const QSqlDatabase& db)
        : m_db(db)
    {
        QSqlQuery begin(m_db);
        m_open = begin.exec(QStringLiteral("BEGIN"));
    }
    // COMMIT is tried first; ROLLBACK runs only when it fails, so the connection always leaves the
    // transaction.
    ~ReadSnapshot()
    {
        if (m_open) {
            // Never leave the connection inside a transaction: its later writes would not be committed.
            QSqlQuery end(m_db);
            if (!end.exec(QStringLiteral("COMMIT")))
                end.exec(QStringLiteral("ROLLBACK"));
        }
    }
    // Not copyable: a copy would end the same transaction a second time.
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    QSqlDatabase m_db;
    bool m_open = false;
};

// The first column of the first row as an integer; 0 when there is no row or the value is null, so
// max(kod) on an empty journal gives 0.
qint64 scalar(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery q = execOrThrow(db, sql, values);
    return q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace

// --- JournalQueries -------------------------------------------------------------------------------------

QString JournalQueries::withNames(const QString& innerSql, const QString& orderBy)
{
    // Left joins keep rows whose user, ring, device, category or option has no name; those names
    // read back empty. The order is applied to the outer statement because the joins need not keep
    // the inner statement's order.
    return QStringLiteral(
               "select s.kod, s.eventdate, u.Name, r.Name, d.Name, c.Name, o.Name, s.event from (") +
           innerSql +
           QStringLiteral(") s left join Users u on u.Users=s.polz left join NameRing r on r.kod=s.kodloop "
                          "left join Devices d on d.id=s.kodDevice left join CategName c on c.kod=s.command "
                          "left join OptionsName o on o.kod=s.ntract") +
           (orderBy.isEmpty() ? QString() : QStringLiteral(" order by ") + orderBy);
}

// Appends the ceiling and then the filter's values to `values`, in the order of their
// placeholders; the caller must append the values of `extra` and `orderAndLimit` after these. The
// unary plus turns the key bound into an expression, so it does not choose the key index and the
// plan's condition decides it.
QString JournalQueries::rows(const JournalScope& scope, JournalFilter::Plan plan, const QString& extra,
                             const QString& orderAndLimit, QVariantList& values)
{
    const SqlClause where = scope.filter.where(plan);
    QString sql =
        QStringLiteral("select ") + innerFields + QStringLiteral(" from Statistics s where +s.kod<=?");
    values << scope.lastKod;
    if (!where.isEmpty()) {
        sql += QStringLiteral(" and ") + where.sql;
        values << where.values;
    }
    if (!extra.isEmpty())
        sql += QStringLiteral(" and ") + extra;
    if (!orderAndLimit.isEmpty())
        sql += u' ' + orderAndLimit;
    return sql;
}

// The same rows and names as a model view, read in one statement in the model's order (date, then
// key), with the plan stored in the scope.
QString JournalQueries::allRows(const JournalScope& scope, QVariantList& values)
{
    const SqlClause where = scope.filter.where(scope.plan);
    values << scope.lastKod << where.values;
    return QStringLiteral(
               "select s.kod, s.eventdate, u.Name, r.Name, d.Name, c.Name, o.Name, s.event from Statistics s "
               "left join Users u on u.Users=s.polz left join NameRing r on r.kod=s.kodloop "
               "left join Devices d on d.id=s.kodDevice left join CategName c on c.kod=s.command "
               "left join OptionsName o on o.kod=s.ntract where +s.kod<=?") +
           (where.isEmpty() ? QString() : QStringLiteral(" and ") + where.sql) +
           QStringLiteral(" order by s.eventdate, s.kod");
}

// Column positions match the select lists of withNames() and allRows().
JournalRow JournalQueries::read(const QSqlQuery& q)
{
    JournalRow row;
    row.kod = q.value(0).toLongLong();
    row.eventdate = q.value(1).toString();
    row.user = q.value(2).toString();
    row.ring = q.value(3).toString();
    row.device = q.value(4).toString();
    row.category = q.value(5).toString();
    row.option = q.value(6).toString();
    row.event = q.value(7).toString();
    return row;
}

// Example: 1,000 rows kept of about 100,000 gives 50,000 < 100,000, so Indexed; 3,000 kept gives
// 150,000, not below, so Ordered. No filter is always Ordered.
JournalFilter::Plan JournalQueries::planFor(const JournalFilter& filter, qint64 count, qint64 total)
{
    if (filter.where().isEmpty())
        return JournalFilter::Plan::Ordered;
    // A filter that keeps few rows is served by its own indexes (the few rows are sorted); one that keeps
    // many is read along the date index, which needs no sorting and stops after a page.
    return count * 50 < total ? JournalFilter::Plan::Indexed : JournalFilter::Plan::Ordered;
}

// The count uses the Indexed plan whatever plan is chosen afterwards; inside the snapshot the
// maximum key and the count see the same rows.
JournalScope JournalQueries::scope(const QSqlDatabase& db, const JournalFilter& filter)
{
    JournalScope scope;
    scope.filter = filter;
    const SqlClause where = filter.where(JournalFilter::Plan::Indexed);
    ReadSnapshot snapshot(db);
    // Two statements: each alone is answered from an end of the key; together they would read every row.
    scope.lastKod = scalar(db, QStringLiteral("select max(kod) from statistics"));
    // The key span stands for the row total; deleted rows make it larger than the true count. An
    // empty journal gives 0 - 0 + 1 = 1.
    const qint64 first = scalar(db, QStringLiteral("select min(kod) from statistics"));
    scope.count = scalar(db,
                         QStringLiteral("select count(*) from Statistics s") +
                             (where.isEmpty() ? QString() : QStringLiteral(" where ") + where.sql),
                         where.values);
    // The plan is fixed here for every page the view later reads.
    scope.plan = planFor(filter, scope.count, scope.lastKod - first + 1);
    return scope;
}

// --- JournalModel ---------------------------------------------------------------------------------------

JournalModel::JournalModel(const QSqlDatabase& db, QObject* parent)
    : QAbstractTableModel(parent)
    , m_db(db)
{}

// An empty caption for any number outside the columns.
QString JournalModel::columnCaption(int column)
{
    switch (column) {
    case UserColumn:
        return QStringLiteral("Пользователь");
    case RingColumn:
        return QStringLiteral("Оптическое кольцо");
    case DeviceColumn:
        return QStringLiteral("Пункт связи");
    case CategoryColumn:
        return QStringLiteral("Категория");
    case OptionColumn:
        return QStringLiteral("Опции");
    case EventColumn:
        return QStringLiteral("Событие");
    case DateColumn:
        return QStringLiteral("Дата");
    default:
        return {};
    }
}

// Only digits and separator positions are checked, so values such as month 13 still parse; a text
// of any other length or layout gives false, and `parts` may then be partly written.
bool JournalModel::dateParts(const QString& stored, int (&parts)[7])
{
    // yyyy-MM-ddTHH:mm:ss.zzz
    static constexpr int starts[7] = {0, 5, 8, 11, 14, 17, 20};
    static constexpr int lengths[7] = {4, 2, 2, 2, 2, 2, 3};
    if (stored.size() != 23 || stored[4] != u'-' || stored[7] != u'-' || stored[10] != u'T' ||
        stored[13] != u':' || stored[16] != u':' || stored[19] != u'.')
        return false;
    for (int p = 0; p < 7; ++p) {
        int value = 0;
        for (int i = starts[p]; i < starts[p] + lengths[p]; ++i) {
            const char16_t c = stored[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        parts[p] = value;
    }
    return true;
}

// Rearranges substrings of the stored text without building a date, dropping the milliseconds;
// text not in the stored layout is shown unchanged.
QString JournalModel::dateText(const QString& stored)
{
    int p[7];
    if (!dateParts(stored, p))
        return stored;
    // dd.MM.yyyy hh:mm:ss
    return stored.mid(8, 2) + u'.' + stored.mid(5, 2) + u'.' + stored.left(4) + u' ' + stored.mid(11, 8);
}

// Text without line breaks takes the short path. "\r\n" is replaced before the single characters
// so that a pair becomes one space, not two.
QString JournalModel::oneLine(const QString& text)
{
    if (!text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text.trimmed();
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line.trimmed();
}

// The new scope is computed before the reset, so a refused condition leaves the model, its count
// and its pages as they were.
bool JournalModel::setFilter(const JournalFilter& filter)
{
    JournalScope fresh;
    try {
        fresh = JournalQueries::scope(m_db, filter);
    } catch (const DbError& e) {
        m_lastError = e.message();
        return false;
    }
    beginResetModel();
    m_scope = fresh;
    // Cached pages and the last date belong to the old scope and would show wrong rows after the
    // reset.
    m_pages.clear();
    m_recent.clear();
    m_lastDate.clear();
    endResetModel();
    emit rebuilt();
    return true;
}

bool JournalModel::reload()
{
    return setFilter(m_scope.filter);
}

// Three cases follow: fewer keys than before (rebuild), no new key (nothing to do) and new keys
// (append or rebuild).
bool JournalModel::update()
{
    try {
        const qint64 newest = scalar(m_db, QStringLiteral("select max(kod) from statistics"));
        if (newest < m_scope.lastKod)
            return reload(); // rows were removed (the journal was cleaned)
        if (newest == m_scope.lastKod)
            return true;
        // The rows added since the last look, found by their keys alone.
        const SqlClause where = m_scope.filter.where(JournalFilter::Plan::Keyed);
        // The Keyed plan bounds the rows by key range only, so this reads just the rows added
        // since the ceiling.
        QSqlQuery added = execOrThrow(
            m_db,
            QStringLiteral(
                "select count(*), min(s.eventdate), max(s.eventdate) from Statistics s where s.kod>? "
                "and s.kod<=?") +
                (where.isEmpty() ? QString() : QStringLiteral(" and ") + where.sql),
            QVariantList{m_scope.lastKod, newest} + where.values);
        // An aggregate always yields one row; finish() releases the statement before another query
        // runs.
        added.next();
        const qint64 count = added.value(0).toLongLong();
        const QString earliest = added.value(1).toString();
        const QString latest = added.value(2).toString();
        added.finish();
        // New keys that the filter drops still move the ceiling, so the next look does not count
        // them again.
        if (count == 0) {
            m_scope.lastKod = newest;
            return true;
        }
        // Dates compare as strings because the stored layout has fixed-width fields, largest unit
        // first. A new row with the same date as the last shown still sorts after it, since its
        // key is larger than every shown key.
        if (m_scope.count > 0 && earliest < lastDate())
            return reload(); // a row dated before the last one shown: the order changes inside the view
        // The page holding the old end may be short, so it is dropped and read again with the new
        // rows. Example: count 300 gives first 300 and page 1 (rows 256 to 299) dropped.
        const int first = int(m_scope.count);
        dropPagesFrom(first / pageSize);
        beginInsertRows({}, first, int(m_scope.count + count - 1));
        m_scope.count += count;
        m_scope.lastKod = newest;
        m_lastDate = latest;
        endInsertRows();
        return true;
    } catch (const DbError& e) {
        m_lastError = e.message();
        return false;
    }
}

// After a reset m_lastDate is empty, so the last row is read, which may read its page; an empty
// view gives an empty text.
QString JournalModel::lastDate() const
{
    if (m_lastDate.isEmpty() && m_scope.count > 0)
        return rowAt(int(m_scope.count - 1)).eventdate;
    return m_lastDate;
}

// Removes each dropped page from both m_pages and m_recent so the two stay in step.
void JournalModel::dropPagesFrom(int number)
{
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (it.key() >= number) {
            m_recent.remove(it.key());
            it = m_pages.erase(it);
        } else {
            ++it;
        }
    }
}

// Example: count 600, page 2 gives first 512 and size 88. A neighbouring page lets the read start
// from its edge key; otherwise an offset is counted from the nearer end.
bool JournalModel::readPage(int number, QList<JournalRow>& rows) const
{
    const qint64 first = qint64(number) * pageSize;
    const qint64 size = std::min<qint64>(pageSize, m_scope.count - first);
    if (size <= 0)
        return true;
    const JournalFilter::Plan plan = m_scope.plan;
    QVariantList values;
    QString inner;
    const auto before = m_pages.constFind(number - 1);
    const auto after = m_pages.constFind(number + 1);
    if (before != m_pages.constEnd() && !before->isEmpty()) {
        // Right after the page before: from its last key on.
        inner = JournalQueries::rows(m_scope, plan, QStringLiteral("(s.eventdate, s.kod) > (?, ?)"),
                                     QStringLiteral("order by s.eventdate, s.kod limit ?"), values);
        values << before->last().eventdate << before->last().kod << size;
    } else if (after != m_pages.constEnd() && !after->isEmpty()) {
        // Read backwards from the page after's first row; the outer order of withNames() turns the
        // rows ascending again.
        inner = JournalQueries::rows(m_scope, plan, QStringLiteral("(s.eventdate, s.kod) < (?, ?)"),
                                     QStringLiteral("order by s.eventdate desc, s.kod desc limit ?"), values);
        values << after->first().eventdate << after->first().kod << size;
    } else if (first <= m_scope.count - (first + size)) {
        inner = JournalQueries::rows(m_scope, plan, {},
                                     QStringLiteral("order by s.eventdate, s.kod limit ? offset ?"), values);
        values << size << first;
    } else {
        // Nearer the end: counted from the last row backwards.
        inner = JournalQueries::rows(m_scope, plan, {},
                                     QStringLiteral("order by s.eventdate desc, s.kod desc limit ? offset ?"),
                                     values);
        values << size << (m_scope.count - first - size);
    }
    try {
        QSqlQuery q =
            execOrThrow(m_db, JournalQueries::withNames(inner, QStringLiteral("s.eventdate, s.kod")), values);
        rows.reserve(size);
        while (q.next())
            rows << JournalQueries::read(q);
    } catch (const DbError& e) {
        m_lastError = e.message();
        return false;
    }
    // Counts successful reads only.
    ++m_pagesRead;
    return true;
}

// Puts the page first in the recent order and evicts the least recently used pages beyond
// keptPages.
void JournalModel::keepPage(int number, QList<JournalRow> rows) const
{
    m_pages.insert(number, std::move(rows));
    m_recent.remove(number);
    m_recent.push_front(number);
    while (int(m_recent.size()) > keptPages) {
        m_pages.remove(m_recent.back());
        m_recent.pop_back();
    }
}

// The returned pointer points into m_pages; callers copy what they need before another page is
// kept, since keeping or evicting pages can remove or move the entry.
const QList<JournalRow>* JournalModel::page(int number) const
{
    auto it = m_pages.constFind(number);
    if (it != m_pages.constEnd()) {
        // A page found in m_pages is always listed in m_recent, so front() is valid here.
        if (m_recent.front() != number) {
            m_recent.remove(number);
            m_recent.push_front(number);
        }
        return &it.value();
    }
    QList<JournalRow> rows;
    // A failed read is not cached, so the next call tries again.
    if (!readPage(number, rows))
        return nullptr;
    keepPage(number, std::move(rows));
    return &m_pages.constFind(number).value();
}

// Example: row 600 is on page 2 at position 88. A page shorter than expected gives an empty row.
JournalRow JournalModel::rowAt(int row) const
{
    if (row < 0 || row >= m_scope.count)
        return {};
    const QList<JournalRow>* rows = page(row / pageSize);
    const int at = row % pageSize;
    return rows && at < rows->size() ? rows->at(at) : JournalRow{};
}

// First checks that the key lies inside the view (filter kept and at most the ceiling); its
// position is then the count of rows that sort before it by (date, key).
int JournalModel::rowOfKod(qint64 kod) const
{
    try {
        const SqlClause where = m_scope.filter.where(m_scope.plan);
        const QString filter = where.isEmpty() ? QString() : QStringLiteral(" and ") + where.sql;
        QSqlQuery own = execOrThrow(
            m_db, QStringLiteral("select s.eventdate from Statistics s where s.kod=? and +s.kod<=?") + filter,
            QVariantList{kod, m_scope.lastKod} + where.values);
        if (!own.next())
            return -1;
        const QString date = own.value(0).toString();
        own.finish();
        return int(scalar(
            m_db,
            QStringLiteral("select count(*) from Statistics s where +s.kod<=? and (s.eventdate, s.kod) "
                           "< (?, ?)") +
                filter,
            QVariantList{m_scope.lastKod, date, kod} + where.values));
    } catch (const DbError& e) {
        m_lastError = e.message();
        return -1;
    }
}

int JournalModel::rowCount(const QModelIndex& parent) const
{
    // Counts beyond the int range are capped at the largest int.
    return parent.isValid() ? 0 : int(std::min<qint64>(m_scope.count, std::numeric_limits<int>::max()));
}

int JournalModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// The tooltip shows the full event with its line breaks turned into "\n"; the grid shows it on one
// line.
QVariant JournalModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const JournalRow row = rowAt(index.row());
    if (role == Qt::ToolTipRole) {
        if (index.column() != EventColumn)
            return {};
        QString text = row.event;
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return text;
    }
    switch (index.column()) {
    case UserColumn:
        return row.user;
    case RingColumn:
        return row.ring;
    case DeviceColumn:
        return row.device;
    case CategoryColumn:
        return row.category;
    case OptionColumn:
        return row.option;
    case EventColumn:
        return oneLine(row.event);
    case DateColumn:
        return dateText(row.eventdate);
    default:
        return {};
    }
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return columnCaption(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags JournalModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace rc::journal
