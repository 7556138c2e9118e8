#pragma once

#include <QString>
#include <functional>

namespace rc::db {
class CurrentUser;
class GeneralJournalWriter;
} // namespace rc::db

namespace rc::shell {

// The journal of operator actions (category 15) as windows use it: the user is the current user
// unless given. A failed write is reported through the failure handler (the program shows the
// standard error box) and returned as false; the action that wrote it goes on.
class UserJournal
{
public:
    enum Option
    {
        ProgramStart = 66,    // "Старт программы"
        ProgramEnd = 67,      // "Завершение работы программы"
        Registration = 68,    // "Регистрация пользователя"
        SystemSettings = 69,  // "Изменение системных настроек"
        Rings = 70,           // "Работа с оптическими кольцами"
        Devices = 71,         // "Работа с пунктами связи"
        Matrix = 72,          // "Работа с матрицей потоков"
        HalfSetInfo = 73,     // "Просмотр информации о полукомплекте"
        Sncp = 74,            // "Работа с SNCP"
        UserSettings = 75,    // "Настройки пользователей"
        JournalCleaning = 76, // "Чистка журнала статистики"
        ControlRestored = 77, // "Восстановление контроля управления"
        ReserveTract = 78,    // "Задание резервного тракта"
        HalfSetReset = 79,    // "Сброс полукомплекта"
        ErrorReset = 80,      // "Сброс ошибок"
    };

    UserJournal(rc::db::GeneralJournalWriter& writer, const rc::db::CurrentUser& user);

    // One row for the current user.
    bool write(int option, const QString& text = {}, int device = 0, int ring = 0);
    // One row for the given user code (0 = none).
    bool writeFor(int user, int option, const QString& text = {}, int device = 0, int ring = 0);

    void setFailureHandler(std::function<void(const QString& message)> handler)
    {
        m_onFailure = std::move(handler);
    }

private:
    rc::db::GeneralJournalWriter& m_writer;
    const rc::db::CurrentUser& m_user;
    std::function<void(const QString&)> m_onFailure;
};

} // namespace rc::shell
