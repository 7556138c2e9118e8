/*
 * Tracks who is logged in and checks rights positions against that user's rights text. The current
 * code lives in the shared CurrentUser object, while the name and the rights text are kept here.
 * setCurrent() is the single writer and emits currentUserChanged() only when something differs.
 * loginPrompt() chooses between the everyone mode, an existing login and a password lookup in the
 * UserStore. demand() joins it with isGranted() and the refusal box for protected actions.
 */
#include "shell/RightsService.h"

#include "db/Journal.h"
#include "shell/MessageService.h"
#include "shell/PasswordPrompt.h"
#include "shell/UserJournal.h"

namespace rc::shell {

QString RightsService::rightName(int position)
{
    switch (position) {
    case UsersAndPasswords:
        return QStringLiteral("Пользователи и пароли");
    case ViewScheme:
        return QStringLiteral("Просмотр схемы организации связи");
    case EditScheme:
        return QStringLiteral("Редактирование схемы организации связи");
    case CurrentStates:
        return QStringLiteral("Просмотр текущего состояния");
    case ViewJournal:
        return QStringLiteral("Просмотр журнала статистики");
    case CleanJournal:
        return QStringLiteral("Чистка журнала статистики");
    case ResetErrors:
        return QStringLiteral("Сброс ошибок");
    case SystemSettings:
        return QStringLiteral("Редактирование системных настроек");
    default:
        return {};
    }
}

RightsService::RightsService(UserStore& store, rc::db::CurrentUser& current, UserJournal& journal,
                             MessageService& messages, PasswordPrompt* prompt, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_current(current)
    , m_journal(journal)
    , m_messages(messages)
    , m_prompt(prompt)
{}

int RightsService::currentUser() const
{
    return m_current.code();
}

bool RightsService::isGranted(int position) const
{
    const int user = currentUser();
    // The everyone code grants every position, even ones outside 1..8.
    if (user == everyone)
        return true;
    // The rights text is 1-based: position 3 reads character index 2, and a text shorter than the
    // position denies it.
    if (user <= 0 || position < 1 || position > m_rights.size())
        return false;
    return m_rights.at(position - 1) == u'1';
}

void RightsService::setCurrent(int code, const QString& name, const QString& rights)
{
    // Compared before the assignments below overwrite the old values.
    const bool changed = code != currentUser() || name != m_name || rights != m_rights;
    m_current.setCode(code);
    m_name = name;
    m_rights = rights;
    if (changed)
        emit currentUserChanged();
}

void RightsService::setUser(const UserRecord& user)
{
    setCurrent(user.code, user.name.trimmed(), user.rights);
}

void RightsService::setNobody()
{
    setCurrent(nobody, {}, {});
}

void RightsService::setEveryone()
{
    setCurrent(everyone, {}, {});
}

RightsService::LoginResult RightsService::loginPrompt()
{
    if (!m_store.hasLiveUsers()) {
        setEveryone();
        return LoginResult::Everyone;
    }
    if (isLoggedIn())
        return LoginResult::AlreadyLoggedIn;
    // Without a prompt the call counts as cancelled.
    const std::optional<QString> typed = m_prompt ? m_prompt->askPassword() : std::nullopt;
    if (!typed)
        return LoginResult::Cancelled;
    // The store is asked again after the prompt returns, so a store that has no live users by then
    // still yields the everyone mode.
    if (!m_store.hasLiveUsers()) {
        setEveryone();
        return LoginResult::Everyone;
    }
    // A failed attempt leaves nobody logged in; the typed text is trimmed before the lookup.
    setNobody();
    const std::optional<UserRecord> user = m_store.findByPassword(typed->trimmed());
    if (!user)
        return LoginResult::WrongPassword;
    setUser(*user);
    m_journal.write(UserJournal::Registration, QStringLiteral("Начало работы пользователя"));
    return LoginResult::LoggedIn;
}

bool RightsService::demand(int position)
{
    // The login result is not inspected: isGranted() below decides, so a cancel or a wrong
    // password ends in the refusal box.
    if (currentUser() == nobody)
        loginPrompt();
    if (isGranted(position))
        return true;
    refuse();
    return false;
}

void RightsService::refuse()
{
    m_messages.error(refusalText(), refusalCaption());
}

void RightsService::logout()
{
    // Journalled before the user is cleared.
    m_journal.write(UserJournal::Registration, QStringLiteral("Завершение работы пользователя"));
    setNobody();
}

} // namespace rc::shell
