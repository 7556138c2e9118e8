#pragma once

#include "journal/JournalFilter.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <list>

namespace rc::journal {

// One row of the journal as the viewer shows it, with the names looked up.
struct JournalRow
{
    qint64 kod = 0;
    QString eventdate; // as stored: "yyyy-MM-ddTHH:mm:ss.zzz"
    QString user;      // Users.Name (deleted users too); empty for none
    QString ring;      // NameRing.Name
    QString device;    // Devices.Name
    QString category;  // CategName.Name; empty for a category the dictionary does not know (-1)
    QString option;    // OptionsName.Name
    QString event;
};

// What a view of the journal covers: the rows the filter keeps whose key is at most `lastKod`.
struct JournalScope
{
    JournalFilter filter;
    qint64 lastKod = 0;
    qint64 count = 0;
    // The condition chosen for reading the rows in date order: the filter's indexes when it keeps few
    // rows, the date index otherwise.
    JournalFilter::Plan plan = JournalFilter::Plan::Ordered;
};

// The statements that read the journal with its names, shared by the viewer, the report and the command
// line, so that all of them show the same rows.
class JournalQueries
{
public:
    // "select <fields> from (<journal rows>) s left join <names>": the names looked up for the rows
    // the inner statement gives (fields kod, eventdate, polz, kodloop, kodDevice, command, ntract, event).
    static QString withNames(const QString& innerSql, const QString& orderBy);
    // The inner statement over Statistics s for a scope, with an extra condition and an order.
    static QString rows(const JournalScope& scope, JournalFilter::Plan plan, const QString& extra,
                        const QString& orderAndLimit, QVariantList& values);
    // Every row of a scope with its names, in date order (for reports).
    static QString allRows(const JournalScope& scope, QVariantList& values);
    // Reads one row of withNames() and allRows().
    static JournalRow read(const class QSqlQuery& query);
    // Chooses the plan for a filter that keeps `count` rows of about `total`.
    static JournalFilter::Plan planFor(const JournalFilter& filter, qint64 count, qint64 total);
    // Counts what a filter keeps now and fixes the scope (a consistent reading). Throws rc::db::DbError.
    static JournalScope scope(const QSqlDatabase& db, const JournalFilter& filter);
};

// The journal view: every event the filter keeps, in date order (eventdate, then key), with the names of
// user, ring, half-set, category and option looked up. It fetches on demand: the rows are counted, and only
// the pages the view shows are read (256 rows each, a few dozen kept), from the neighbouring page's last key
// when there is one, else from the nearer end. Opening it costs the same on a journal of a million rows as
// on one of a thousand, apart from counting.
//
// Rows added later are taken by update(): when they all sort after the rows shown (the usual case) they are
// appended; otherwise the view is rebuilt. Rows are never inserted or removed through the model.
class JournalModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        UserColumn,     // "Пользователь"
        RingColumn,     // "Оптическое кольцо"
        DeviceColumn,   // "Пункт связи"
        CategoryColumn, // "Категория"
        OptionColumn,   // "Опции"
        EventColumn,    // "Событие"
        DateColumn,     // "Дата"
        ColumnCount
    };
    static constexpr int pageSize = 256;
    static constexpr int keptPages = 64;

    explicit JournalModel(const QSqlDatabase& db, QObject* parent = nullptr);

    static QString columnCaption(int column);
    // The date as the grid shows it: "dd.MM.yyyy hh:mm:ss".
    static QString dateText(const QString& stored);
    // The parts of a stored date ("yyyy-MM-ddTHH:mm:ss.zzz"): year, month, day, hour, minute, second,
    // millisecond; false for any other text. Much cheaper than parsing a QDateTime, for reports of many rows.
    static bool dateParts(const QString& stored, int (&parts)[7]);
    // The event text on one line (its line breaks become spaces).
    static QString oneLine(const QString& text);

    // Shows what `filter` keeps. False when the database refuses the condition (lastError()); the model
    // then keeps what it showed.
    bool setFilter(const JournalFilter& filter);
    const JournalFilter& filter() const { return m_scope.filter; }
    // Reads everything again (count and rows).
    bool reload();
    // Takes the rows added since the last look: appended when they sort after every row shown, else the
    // model is rebuilt (a reset). False on a database error.
    bool update();

    const JournalScope& scope() const { return m_scope; }
    // The row at a position (read when not at hand); an empty row (kod 0) outside the model or on error.
    JournalRow rowAt(int row) const;
    // The position of the row with a key, or -1 when the view does not hold it.
    int rowOfKod(qint64 kod) const;
    QString lastError() const { return m_lastError; }
    // Pages read from the database so far (for tests and benchmarks).
    int pagesRead() const { return m_pagesRead; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The view was rebuilt (not appended to).
    void rebuilt();

private:
    const QList<JournalRow>* page(int number) const;
    bool readPage(int number, QList<JournalRow>& rows) const;
    void keepPage(int number, QList<JournalRow> rows) const;
    void dropPagesFrom(int number);
    QString lastDate() const;

    QSqlDatabase m_db;
    JournalScope m_scope;
    QString m_lastDate; // eventdate of the last row of the view, when known
    mutable QString m_lastError;
    mutable QHash<int, QList<JournalRow>> m_pages;
    mutable std::list<int> m_recent; // page numbers, most recently used first
    mutable int m_pagesRead = 0;
};

} // namespace rc::journal
