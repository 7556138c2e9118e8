#pragma once

#include "ring/files/ConfigFile.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

namespace rc::files {

// The columns and values of one row to insert, collected field by field.
struct RowValues
{
    QStringList columns;
    QVariantList values;

    void set(const QString& column, const QVariant& value);
    // Every value of a file row except the named fields (compared without regard to case).
    void addAllExcept(const FileRow& row, std::initializer_list<const char*> skipped);
};

// Inserts rows into one table with statements prepared once per set of columns (rows of an older
// file may carry fewer fields). Values are bound; column names come from the schema only.
class RowInserter
{
public:
    RowInserter(QSqlDatabase db, QString table);
    // Inserts the row and returns its new key. Throws rc::db::DbError.
    qint64 insert(const RowValues& row);

private:
    QSqlDatabase m_db;
    QString m_table;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_prepared;
    QStringList m_lastColumns; // the columns of the last row and their statement
    std::shared_ptr<QSqlQuery> m_last;
};

} // namespace rc::files
