#pragma once

#include "shell/UserStore.h"

#include <QObject>
#include <QString>

namespace rc::db {
class CurrentUser;
}

namespace rc::shell {

class MessageService;
class PasswordPrompt;
class UserJournal;

// Users' rights and the current user. Every protected action asks `demand(position)` first:
//
//     if (!ctx.rights->demand(RightsService::ViewJournal))
//         return;               // refused: the refusal box has been shown
//
// The current user is 0 (nobody logged in), -1 (no live user exists: everything is allowed) or
// the code of the logged-in user; it lives in rc::db::CurrentUser so the monitoring side can read
// it. A user's rights text has "1" at each granted position (1-based).
class RightsService : public QObject
{
    Q_OBJECT
public:
    enum Right
    {
        UsersAndPasswords = 1, // "Пользователи и пароли"
        ViewScheme = 2,        // "Просмотр схемы организации связи"
        EditScheme = 3,        // "Редактирование схемы организации связи"
        CurrentStates = 4,     // "Просмотр текущего состояния"
        ViewJournal = 5,       // "Просмотр журнала статистики"
        CleanJournal = 6,      // "Чистка журнала статистики"
        ResetErrors = 7,       // "Сброс ошибок"
        SystemSettings = 8,    // "Редактирование системных настроек"
    };
    static constexpr int rightCount = 8;
    static constexpr int nobody = 0;
    static constexpr int everyone = -1;

    // The name of a right as the users window shows it; empty outside 1..8.
    static QString rightName(int position);
    static QString refusalText() { return QStringLiteral("У Вас нет доступа к этому ресурсу!"); }
    static QString refusalCaption() { return QStringLiteral("Ошибка"); }

    enum class LoginResult
    {
        Everyone,        // no live user: everything is allowed (current user -1)
        AlreadyLoggedIn, // a user was logged in already
        LoggedIn,        // the password matched a user
        WrongPassword,   // no user has the password (current user 0, no message)
        Cancelled,       // the operator cancelled the prompt
    };

    RightsService(UserStore& store, rc::db::CurrentUser& current, UserJournal& journal,
                  MessageService& messages, PasswordPrompt* prompt = nullptr, QObject* parent = nullptr);

    void setPasswordPrompt(PasswordPrompt* prompt) { m_prompt = prompt; }

    int currentUser() const;
    QString userName() const { return m_name; }
    QString userRights() const { return m_rights; }
    bool isLoggedIn() const { return currentUser() > 0; }

    // Granted when the current user is -1, or a logged-in user has "1" at the position.
    bool isGranted(int position) const;

    // Asks for the password unless no live user exists or a user is logged in; a matching
    // password logs that user in and journals it.
    LoginResult loginPrompt();

    // The check before a protected action: asks for a login while nobody is logged in, then
    // checks the right; a refusal shows the refusal box. True = go ahead.
    bool demand(int position);
    // Shows the refusal box.
    void refuse();

    // Journals the end of the user's work and sets the current user to 0.
    void logout();

    // Changes made by the users window.
    void setUser(const UserRecord& user);
    void setNobody();
    void setEveryone();

signals:
    void currentUserChanged();

private:
    void setCurrent(int code, const QString& name, const QString& rights);

    UserStore& m_store;
    rc::db::CurrentUser& m_current;
    UserJournal& m_journal;
    MessageService& m_messages;
    PasswordPrompt* m_prompt;
    QString m_name;
    QString m_rights;
};

} // namespace rc::shell
