// A data folder with the schema and dictionaries and a small journal written row by row with bound values.
#pragma once

#include "db/Database.h"
#include "db/DbTime.h"
#include "db/SqlUtil.h"
#include "journal/JournalFilter.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// dir must be declared before database, since the constructor's initializer uses dir.path() and
// members are built in declaration order; database is then destroyed before the folder.
struct JournalFixture
{
    QTemporaryDir dir;
    std::unique_ptr<rc::db::Database> database;

    explicit JournalFixture(const QString& connection = QStringLiteral("journal-test"))
        : database(std::make_unique<rc::db::Database>(dir.path(), connection))
    {}

    QSqlDatabase db() const { return database->database(); }

    QSqlQuery exec(const QString& sql, const QVariantList& values = {}) const
    {
        return rc::db::execOrThrow(db(), sql, values);
    }
    QVariant scalar(const QString& sql, const QVariantList& values = {}) const
    {
        QSqlQuery q = exec(sql, values);
        // The first column of the first row, or an invalid QVariant when the query returns no
        // rows.
        return q.next() ? q.value(0) : QVariant();
    }
    QStringList column(const QString& sql, const QVariantList& values = {}) const
    {
        QStringList out;
        QSqlQuery q = exec(sql, values);
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

    int addRing(const QString& name, bool visible = true) const
    {
        // lastInsertId gives the new ring's kod, which then names its per-ring tables.
        const int kod =
            exec(QStringLiteral("insert into namering (name, visible) values (?, ?)"), {name, visible})
                .lastInsertId()
                .toInt();
        database->createRingTables(kod);
        return kod;
    }
    int addDevice(int ring, const QString& name, const QString& serial, bool visible = true) const
    {
        return exec(QStringLiteral(
                        "insert into devices (loop, name, serialnumber, visible) values (?, ?, ?, ?)"),
                    {ring, name, serial, visible})
            .lastInsertId()
            .toInt();
    }
    int addUser(const QString& name, bool active = true) const
    {
        return exec(QStringLiteral("insert into users (name, act) values (?, ?)"), {name, active})
            .lastInsertId()
            .toInt();
    }
    // One journal row; the text doubles as the row's tag in the tests.
    qint64 event(const QString& text, const QDateTime& moment, int device = 0, int category = 1,
                 int option = 0, int ring = 0, int user = 0) const
    {
        // The moment is stored twice: as DbTime text in eventdate and as a day number in
        // eventdatefloat; the category goes to command and the option to ntract.
        return exec(QStringLiteral(
                        "insert into statistics (koddevice,command,ntract,event,eventdate,eventdatefloat,"
                        "kodloop,polz) values (?,?,?,?,?,?,?,?)"),
                    {device, category, option, text, rc::db::DbTime::toText(moment),
                     rc::db::DbTime::dayNumber(moment.date()), ring, user})
            .lastInsertId()
            .toLongLong();
    }

    // The texts of the rows a filter keeps, in date order (the plain reference for the model's pages).
    QStringList kept(const rc::journal::JournalFilter& filter,
                     rc::journal::JournalFilter::Plan plan = rc::journal::JournalFilter::Plan::Indexed) const
    {
        // The filter's own values are bound to its SQL, and rows are ordered by date with kod
        // breaking ties.
        const rc::journal::SqlClause where = filter.where(plan);
        return column(QStringLiteral("select s.event from Statistics s") +
                          (where.isEmpty() ? QString() : QStringLiteral(" where ") + where.sql) +
                          QStringLiteral(" order by s.eventdate, s.kod"),
                      where.values);
    }
};
