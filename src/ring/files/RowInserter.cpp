/*
 * Collects the column/value pairs of one row and inserts them with prepared statements cached per
 * column list. RowValues keeps columns and values as parallel lists. RowInserter::insert reuses
 * the last statement while the column list stays the same. Otherwise it takes or prepares one
 * keyed by the joined column names, binds the values in order and returns lastInsertId.
 */
#include "ring/files/RowInserter.h"

#include "db/Schema.h"
#include "db/SqlUtil.h"

namespace rc::files {

using rc::db::Schema;

void RowValues::set(const QString& column, const QVariant& value)
{
    // Matches regardless of case, so setting "device" replaces a "Device" column copied from a
    // file, and the column list never holds both.
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns.at(i).compare(column, Qt::CaseInsensitive) == 0) {
            values[i] = value;
            return;
        }
    }
    columns << column;
    values << value;
}

// Appends without checking for columns already present; a later set replaces one of them.
void RowValues::addAllExcept(const FileRow& row, std::initializer_list<const char*> skipped)
{
    for (const FieldValue& v : row.values) {
        bool skip = false;
        for (const char* name : skipped)
            if (v.field->name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                skip = true;
        if (!skip) {
            columns << v.field->name;
            values << v.value;
        }
    }
}

RowInserter::RowInserter(QSqlDatabase db, QString table)
    : m_db(std::move(db))
    , m_table(std::move(table))
{}

qint64 RowInserter::insert(const RowValues& row)
{
    // Rows of one file carry the same fields one after the other: their statement is kept at hand.
    if (!m_last || row.columns != m_lastColumns) {
        // Keyed by the joined names, so the same columns in a different order get their own
        // statement. operator[] creates the empty slot that is filled just below.
        std::shared_ptr<QSqlQuery>& query = m_prepared[row.columns.join(QLatin1Char(','))];
        if (!query) {
            QStringList names;
            for (const QString& column : row.columns)
                names << Schema::quoteIdentifier(column);
            // SQL cannot have an empty column list, so a row without columns inserts the table's
            // defaults.
            const QString sql =
                row.columns.isEmpty()
                    ? QStringLiteral("insert into %1 default values").arg(Schema::quoteIdentifier(m_table))
                    : QStringLiteral("insert into %1 (%2) values (%3)")
                          .arg(Schema::quoteIdentifier(m_table), names.join(QLatin1Char(',')),
                               QStringList(row.columns.size(), QStringLiteral("?")).join(QLatin1Char(',')));
            query = std::make_shared<QSqlQuery>(m_db);
            if (!query->prepare(sql))
                rc::db::throwQueryError(*query, QStringLiteral("SQL error"));
        }
        m_last = query;
        m_lastColumns = row.columns;
    }
    for (const QVariant& value : row.values)
        m_last->addBindValue(value);
    if (!m_last->exec())
        rc::db::throwQueryError(*m_last, QStringLiteral("SQL error"));
    // The inserted row's id is what callers take as the new code of Devices and NameRing.
    return m_last->lastInsertId().toLongLong();
}

} // namespace rc::files
