#include "ring/files/RowInserter.h"

#include "db/Schema.h"
#include "db/SqlUtil.h"

namespace rc::files {

using rc::db::Schema;

void RowValues::set(const QString& column, const QVariant& value)
{
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns.at(i).compare(column, Qt::CaseInsensitive) == 0) {
            values[i] = value;
            return;
        }
    }
    columns << column;
    values << value;
}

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
    const QString key = row.columns.join(QLatin1Char(','));
    std::shared_ptr<QSqlQuery>& query = m_prepared[key];
    if (!query) {
        QStringList names;
        for (const QString& column : row.columns)
            names << Schema::quoteIdentifier(column);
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
    for (qsizetype i = 0; i < row.values.size(); ++i)
        query->bindValue(int(i), row.values.at(i));
    if (!query->exec())
        rc::db::throwQueryError(*query, QStringLiteral("SQL error"));
    return query->lastInsertId().toLongLong();
}

ReferenceUpdater::ReferenceUpdater(const QSqlDatabase& db, const QString& table, const QStringList& columns,
                                   const QString& key)
    : m_query(db)
{
    QStringList sets;
    for (const QString& column : columns)
        sets << Schema::quoteIdentifier(column) + QStringLiteral("=?");
    if (!m_query.prepare(QStringLiteral("update %1 set %2 where %3=?")
                             .arg(Schema::quoteIdentifier(table), sets.join(QLatin1Char(',')),
                                  Schema::quoteIdentifier(key))))
        rc::db::throwQueryError(m_query, QStringLiteral("SQL error"));
}

void ReferenceUpdater::update(const QVariantList& values, qint64 key)
{
    int i = 0;
    for (const QVariant& v : values)
        m_query.bindValue(i++, v);
    m_query.bindValue(i, key);
    if (!m_query.exec())
        rc::db::throwQueryError(m_query, QStringLiteral("SQL error"));
}

} // namespace rc::files
