#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace rc::shell {

// A live user as the program may see it: never the password.
struct UserRecord
{
    int code = 0;   // Users.Users
    QString name;   // trimmed
    QString rights; // 100 characters, "1" = granted
};

// The Users table. Passwords are kept only as salted slow hashes: `Psw` holds the hash of the
// password, `PswFold` the hash of the case-folded password (to keep two users from sharing a
// password that differs only in case). Every statement binds its values. Failures throw DbError.
class UserStore
{
public:
    static constexpr int rightsLength = 100;

    explicit UserStore(const QSqlDatabase& db);

    bool hasLiveUsers() const;
    // Live users sorted by name, ignoring case.
    QList<UserRecord> liveUsers() const;
    std::optional<UserRecord> liveUser(int code) const;
    // The rights texts of every live user.
    QStringList liveRights() const;

    // The live user whose password is `password` (exact, checked against every live user's hash).
    std::optional<UserRecord> findByPassword(const QString& password) const;
    // Another live user (code other than `exceptCode`) has this name, ignoring case.
    bool nameTaken(const QString& name, int exceptCode) const;
    // Another live user has this password, ignoring case.
    bool passwordTaken(const QString& password, int exceptCode) const;

    // Adds a live user; returns its code.
    int insert(const QString& name, const QString& password, const QString& rights);
    // Changes a user; an empty `password` keeps the current one.
    void update(int code, const QString& name, const QString& password, const QString& rights);
    // Marks the user deleted (Act = false).
    void remove(int code);

    // Replaces passwords still stored in clear (rows from an older installation) by their hashes.
    // Returns the number of rows changed.
    int hashClearPasswords();

    // A rights text of 100 characters with "1" at each given position (1-based).
    static QString rightsText(const QList<int>& positions);

private:
    struct Row
    {
        UserRecord user;
        QString psw;
        QString pswFold;
    };
    QList<Row> liveRows() const;

    QSqlDatabase m_db;
};

} // namespace rc::shell
