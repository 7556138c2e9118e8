/*
 * Reads and writes the users table through execOrThrow, treating only rows with act true as live.
 * Most reads build on liveRows, one query that loads codes, names, rights and both password
 * hashes. Lookups by password and the uniqueness checks scan those rows in memory and compare
 * hashes with PasswordHash::verify. Writes store a hash of the password and a hash of its
 * case-folded form. Removal only clears act, so a removed row keeps its code and disappears from
 * every live query.
 */
#include "shell/UserStore.h"

#include "db/SqlUtil.h"
#include "shell/PasswordHash.h"

#include <QCollator>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

namespace rc::shell {

using rc::db::execOrThrow;

UserStore::UserStore(const QSqlDatabase& db)
    : m_db(db)
{}

QList<UserStore::Row> UserStore::liveRows() const
{
    QList<Row> rows;
    QSqlQuery query = execOrThrow(
        m_db,
        QStringLiteral("select users,name,rights,psw,pswfold from users where act=true order by users"));
    while (query.next()) {
        Row row;
        row.user.code = query.value(0).toInt();
        // Names are trimmed when read, so the comparisons in nameTaken and the list shown never
        // see padding.
        row.user.name = query.value(1).toString().trimmed();
        row.user.rights = query.value(2).toString();
        row.psw = query.value(3).toString();
        row.pswFold = query.value(4).toString();
        rows.append(row);
    }
    return rows;
}

bool UserStore::hasLiveUsers() const
{
    QSqlQuery query = execOrThrow(m_db, QStringLiteral("select 1 from users where act=true limit 1"));
    return query.next();
}

QList<UserRecord> UserStore::liveUsers() const
{
    QList<UserRecord> users;
    for (const Row& row : liveRows())
        users.append(row.user);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The stable sort keeps users with equal names, ignoring case, in the query's code order.
    std::stable_sort(users.begin(), users.end(), [&](const UserRecord& a, const UserRecord& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return users;
}

std::optional<UserRecord> UserStore::liveUser(int code) const
{
    QSqlQuery query = execOrThrow(
        m_db, QStringLiteral("select users,name,rights from users where act=true and users=?"), {code});
    // A code that is absent, removed or 0 yields nullopt.
    if (!query.next())
        return std::nullopt;
    return UserRecord{query.value(0).toInt(), query.value(1).toString().trimmed(), query.value(2).toString()};
}

QStringList UserStore::liveRights() const
{
    QStringList result;
    QSqlQuery query = execOrThrow(m_db, QStringLiteral("select rights from users where act=true"));
    while (query.next())
        result.append(query.value(0).toString());
    return result;
}

std::optional<UserRecord> UserStore::findByPassword(const QString& password) const
{
    for (const Row& row : liveRows())
        if (PasswordHash::verify(password, row.psw))
            return row.user;
    return std::nullopt;
}

bool UserStore::nameTaken(const QString& name, int exceptCode) const
{
    const QString wanted = name.trimmed();
    for (const Row& row : liveRows())
        if (row.user.code != exceptCode && QString::compare(row.user.name, wanted, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool UserStore::passwordTaken(const QString& password, int exceptCode) const
{
    // The candidate is folded once and checked against each stored folded hash, so passwords that
    // differ only in case count as taken.
    const QString folded = PasswordHash::caseFolded(password);
    for (const Row& row : liveRows())
        if (row.user.code != exceptCode && PasswordHash::verify(folded, row.pswFold))
            return true;
    return false;
}

int UserStore::insert(const QString& name, const QString& password, const QString& rights)
{
    QSqlQuery query = execOrThrow(
        m_db, QStringLiteral("insert into users (name,psw,pswfold,rights) values (?,?,?,?)"),
        {name, PasswordHash::make(password), PasswordHash::make(PasswordHash::caseFolded(password)), rights});
    return query.lastInsertId().toInt();
}

void UserStore::update(int code, const QString& name, const QString& password, const QString& rights)
{
    // An empty password leaves both stored hashes untouched.
    if (password.isEmpty()) {
        execOrThrow(m_db, QStringLiteral("update users set name=?, rights=? where users=?"),
                    {name, rights, code});
        return;
    }
    execOrThrow(m_db, QStringLiteral("update users set name=?, psw=?, pswfold=?, rights=? where users=?"),
                {name, PasswordHash::make(password), PasswordHash::make(PasswordHash::caseFolded(password)),
                 rights, code});
}

void UserStore::remove(int code)
{
    execOrThrow(m_db, QStringLiteral("update users set act=false where users=?"), {code});
}

int UserStore::hashClearPasswords()
{
    struct Clear
    {
        int code;
        QString password;
    };
    QList<Clear> clear;
    // Reads every row, inactive ones included, so removed users' clear passwords are hashed too.
    QSqlQuery query = execOrThrow(m_db, QStringLiteral("select users,psw from users"));
    while (query.next()) {
        const QString psw = query.value(1).toString();
        // An empty password matches nothing and stays as it is.
        if (!psw.isEmpty() && !PasswordHash::isHash(psw))
            clear.append(Clear{query.value(0).toInt(), psw.trimmed()});
    }
    // Releases the read query before the updates run on the same connection.
    query.finish();
    for (const Clear& c : clear)
        execOrThrow(m_db, QStringLiteral("update users set psw=?, pswfold=? where users=?"),
                    {PasswordHash::make(c.password), PasswordHash::make(PasswordHash::caseFolded(c.password)),
                     c.code});
    // For example, two rows holding clear passwords and one already-hashed row give 2.
    return static_cast<int>(clear.size());
}

QString UserStore::rightsText(const QList<int>& positions)
{
    QString text(rightsLength, u'0');
    for (int position : positions)
        if (position >= 1 && position <= rightsLength)
            text[position - 1] = u'1';
    return text;
}

} // namespace rc::shell
