/*
 * Tests the user and rights layer of the shell: RightsService grants the numbered rights and asks
 * for passwords through the fixture's scripted prompt, while TfmUsers adds, edits and deletes
 * users behind confirmation boxes that the fixture's recording message service answers. Each test
 * builds its own ShellFixture, so no state passes between tests. Users are seeded either straight
 * through UserStore or through the window's buttons. The tests then check current user codes,
 * journal lines with codes 68 and 75, the count of rows with act set, and the password column,
 * which must hold a hash even for rows of an older database.
 */
#include "ShellFixture.h"
#include "db/Connection.h"
#include "db/SchemaUpkeep.h"
#include "shell/KeptWindows.h"
#include "shell/RightsService.h"
#include "shell/TfmUsers.h"
#include "shell/UserStore.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QtTest>

using namespace rc::shell;

namespace {
// The text of every refused demand; tests compare it with the last box shown and with the whole
// list of shown texts.
const QString refusal = QStringLiteral("У Вас нет доступа к этому ресурсу!");
}

class UsersTest : public QObject
{
    Q_OBJECT
private:
    // Seeds a user through the store, so the window's checks and confirmation are skipped; the
    // returned code is what currentUser and the journal lines are compared with.
    static int addUser(ShellFixture& f, const QString& name, const QString& password,
                       const QList<int>& rights)
    {
        return f.ctx().users->insert(name, password, UserStore::rightsText(rights));
    }
    // Gets the window from the fixture's kept windows and shows it, so that reject() can later be
    // checked by whether it stays visible.
    static TfmUsers* openUsers(ShellFixture& f)
    {
        auto* window = f.ctx().windows->get<TfmUsers>();
        window->show();
        return window;
    }
    // Fills the window in new or edit mode and presses "Запись" (answering "Да").
    static bool save(ShellFixture& f, TfmUsers* w, const QString& name, const QString& password,
                     const QList<int>& rights)
    {
        w->nameField()->setText(name);
        w->passwordField()->setText(password);
        // Every position from 1 to rightCount is set, so rights absent from the list are unticked
        // instead of kept from the user shown before.
        for (int position = 1; position <= RightsService::rightCount; ++position)
            w->setRightChecked(position, rights.contains(position));
        // Answers Yes to the save question; the result is what BtSaveClick returns, false when a
        // check refuses the input.
        f.messages.answers = {Answer::Yes};
        return w->BtSaveClick();
    }
    // Deleted users keep their row with act cleared, so live users are counted by act=true and not
    // by all rows.
    static int liveCount(ShellFixture& f)
    {
        return f.scalar("select count(*) from users where act=true").toInt();
    }

private slots:
    void rightsTable_data()
    {
        QTest::addColumn<int>("userRight"); // -1: no live user, 0: nobody logged in, k: a user with right k
        QTest::addColumn<QString>("granted");
        // With no live user every position is granted, including 9, which the test checks
        // separately.
        QTest::newRow("no live user") << -1 << "11111111";
        QTest::newRow("nobody logged in") << 0 << "00000000";
        // For k = 3 the expected string is "00100000": only the user's own right is set.
        for (int k = 1; k <= 8; ++k) {
            QString expected(8, '0');
            expected[k - 1] = '1';
            QTest::addRow("user with right %d", k) << k << expected;
        }
    }
    void rightsTable()
    {
        QFETCH(int, userRight);
        QFETCH(QString, granted);
        ShellFixture f;
        RightsService& rights = *f.ctx().rights;
        // Three set-ups: -1 leaves the table empty, so loginPrompt reports Everyone without
        // asking; k > 0 adds a user with right k and logs him in; 0 adds a user but never logs in.
        if (userRight == -1) {
            QCOMPARE(rights.loginPrompt(), RightsService::LoginResult::Everyone);
        } else if (userRight > 0) {
            addUser(f, "u", "pw", {userRight});
            f.prompt.passwords = {"pw"};
            QCOMPARE(rights.loginPrompt(), RightsService::LoginResult::LoggedIn);
        } else {
            addUser(f, "u", "pw", {1});
        }
        QString actual;
        for (int position = 1; position <= 8; ++position)
            actual += rights.isGranted(position) ? '1' : '0';
        QCOMPARE(actual, granted);
        QCOMPARE(rights.isGranted(9), userRight == -1); // positions past 8 are never granted to a user
    }

    void emptyUsersAllowEverythingWithoutLogin()
    {
        ShellFixture f;
        for (int position = 1; position <= 8; ++position)
            QVERIFY(f.ctx().rights->demand(position));
        QCOMPARE(f.prompt.asked, 0);
        // -1 is the code for "no live user"; once users exist and nobody is logged in the code is
        // 0 instead.
        QCOMPARE(f.ctx().rights->currentUser(), -1);
        QVERIFY(f.messages.shown.isEmpty());
    }

    void loginWithRightAndWrongPassword()
    {
        ShellFixture f;
        RightsService& rights = *f.ctx().rights;
        const int ivanov = addUser(f, "Иванов", "Пароль1", {2, 5});
        addUser(f, "Петров", "другой", {1});

        // Surrounding blanks are not part of the password.
        f.prompt.passwords = {"  Пароль1 "};
        // Nobody is logged in yet, so this demand prompts; the trimmed password matches Иванов,
        // who becomes current, and the 68 start line carries his code.
        QVERIFY(rights.demand(RightsService::ViewJournal));
        QCOMPARE(rights.currentUser(), ivanov);
        QCOMPARE(rights.userName(), QStringLiteral("Иванов"));
        QVERIFY(f.journal().contains(QStringLiteral("68:Начало работы пользователя:%1").arg(ivanov)));
        // Logged in: no further prompt; a right he lacks is refused.
        QVERIFY(!rights.demand(RightsService::UsersAndPasswords));
        // Still one prompt: a logged-in user is refused without being asked again.
        QCOMPARE(f.prompt.asked, 1);
        QCOMPARE(f.messages.lastText(), refusal);
        QCOMPARE(f.messages.shown.last().caption, QStringLiteral("Ошибка"));
        QCOMPARE(f.messages.shown.last().icon, MessageIcon::Error);

        // Users still exist, so logging out gives 0 rather than -1, and the 68 end line is
        // journalled.
        rights.logout();
        QCOMPARE(rights.currentUser(), 0);
        QCOMPARE(f.journal().last(), QStringLiteral("68:Завершение работы пользователя:%1").arg(ivanov));

        // A wrong password (the case counts) or a cancelled prompt: only the refusal box.
        for (const QStringList& typed : {QStringList{"пароль1"}, QStringList{}}) {
            f.messages.clear();
            f.prompt.passwords = typed;
            QVERIFY(!rights.demand(RightsService::ViewScheme));
            QCOMPARE(rights.currentUser(), 0);
            QCOMPARE(f.messages.texts(), QStringList{refusal});
        }
    }

    void firstUserSwitchesToLogins()
    {
        ShellFixture f;
        // No user exists yet, so the right is granted without a prompt.
        QVERIFY(f.ctx().rights->demand(RightsService::UsersAndPasswords));
        TfmUsers* w = openUsers(f);
        w->BtNewClick();
        QCOMPARE(w->mode(), TfmUsers::Mode::New);
        QVERIFY(!w->userList()->isEnabled());
        // The blanks around the name are dropped before storing, as the list item shows.
        QVERIFY(save(f, w, "  Иванов  ", "секрет", {1, 2}));
        QCOMPARE(f.messages.shown.last().text, QStringLiteral("Сохранить информацию о пользователе?"));
        QCOMPARE(f.messages.shown.last().caption, QStringLiteral("Сохранить"));
        QCOMPARE(w->mode(), TfmUsers::Mode::Browse);
        QCOMPARE(w->userList()->count(), 1);
        QCOMPARE(w->userList()->item(0)->text(), QStringLiteral("Иванов"));
        // The -1 in the journal line matches currentUser, which stays -1 until the window closes.
        QVERIFY(f.journal().last().startsWith("75:Добавление нового пользователя: Иванов:-1"));
        QCOMPARE(f.ctx().rights->currentUser(), -1); // still everything allowed while the window is open

        // Closing the window ends the no-login state: the code becomes 0 and the next demand
        // prompts once.
        w->reject();
        QVERIFY(!w->isVisible());
        QCOMPARE(f.ctx().rights->currentUser(), 0);
        f.prompt.passwords = {"секрет"};
        QVERIFY(f.ctx().rights->demand(RightsService::ViewScheme));
        QCOMPARE(f.prompt.asked, 1);
    }

    // Closing is refused while no live user holds the users right; Оператор only has position 2.
    void closingRefusedWithoutUsersRight()
    {
        ShellFixture f;
        addUser(f, "Оператор", "pw", {2});
        TfmUsers* w = openUsers(f);
        w->reject();
        QVERIFY(w->isVisible());
        QCOMPARE(f.messages.lastText(),
                 QStringLiteral("Нет пользователей с правом изменения пользователей и паролей!"));
        QCOMPARE(f.messages.shown.last().caption, QStringLiteral("Ошибка"));
        // Giving him the right lets the window close.
        w->selectUser(f.scalar("select users from users").toInt());
        w->BtEditClick();
        // Edited with an empty password the stored one is kept and only the rights change, adding
        // the position that lets the window close.
        QVERIFY(save(f, w, "Оператор", "", {1, 2}));
        w->reject();
        QVERIFY(!w->isVisible());
    }

    void deletingLoggedInAndLastUser()
    {
        ShellFixture f;
        RightsService& rights = *f.ctx().rights;
        const int a = addUser(f, "Алексеев", "a", {1});
        const int b = addUser(f, "Борисов", "b", {1});
        f.prompt.passwords = {"a"};
        QVERIFY(rights.demand(RightsService::UsersAndPasswords));
        TfmUsers* w = openUsers(f);

        w->selectUser(a);
        // Answering No leaves both users live.
        f.messages.answers = {Answer::No};
        w->BtDeleteClick();
        QCOMPARE(liveCount(f), 2);
        QCOMPARE(f.messages.lastText(), QStringLiteral("Удалить запись?"));
        QCOMPARE(f.messages.shown.last().caption, QStringLiteral("Удаление"));

        // Deleting a, who is logged in, logs him out and clears act on his row rather than
        // removing it.
        f.messages.answers = {Answer::Yes};
        w->BtDeleteClick();
        QCOMPARE(rights.currentUser(), 0); // deleting the logged-in user logs him out
        QCOMPARE(liveCount(f), 1);
        QCOMPARE(f.scalar("select act from users where users=?", {a}).toInt(), 0); // marked, not removed
        QCOMPARE(f.journal().last(), QStringLiteral("75:Удаление пользователя: Алексеев:%1").arg(a));

        w->selectUser(b);
        f.messages.answers = {Answer::Yes};
        // Deleting the last live user returns the code to -1, and the window then closes because
        // nobody is left who would need the users right.
        w->BtDeleteClick();
        QCOMPARE(rights.currentUser(), -1); // the last user gone: everything allowed again
        QCOMPARE(w->userList()->count(), 0);
        QVERIFY(w->nameField()->text().isEmpty());
        w->reject();
        QVERIFY(!w->isVisible());
        QCOMPARE(rights.currentUser(), -1);
    }

    void validation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QList<int>>("rights");
        QTest::addColumn<QString>("message");
        // Blanks alone count as an empty name or password; a name or password equal to the seeded
        // Иванов/пароль except for case counts as taken.
        QTest::newRow("empty name") << "   "
                                    << "x" << QList<int>{1} << "Имя пользователя не может быть пустым!";
        QTest::newRow("empty password") << "Новый"
                                        << "  " << QList<int>{1} << "Пароль не может быть пустым!";
        QTest::newRow("no right") << "Новый"
                                  << "x" << QList<int>{} << "Не назначено никакого доступа!";
        QTest::newRow("name, other case") << "иВАНОВ"
                                          << "x" << QList<int>{1} << "Такое имя уже используется в системе!";
        QTest::newRow("password, other case")
            << "Новый"
            << "ПАРОЛЬ" << QList<int>{1} << "Такой пароль уже используется в системе!";
    }
    void validation()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QList<int>, rights);
        QFETCH(QString, message);
        ShellFixture f;
        addUser(f, "Иванов", "пароль", {1});
        TfmUsers* w = openUsers(f);
        w->BtNewClick();
        QVERIFY(!save(f, w, name, password, rights));
        QCOMPARE(f.messages.lastText(), message);
        QCOMPARE(f.messages.shown.last().caption, QStringLiteral("Ошибка"));
        QCOMPARE(f.messages.shown.last().icon, MessageIcon::Error);
        // A refused save adds nothing and leaves New mode, so the operator can correct the fields
        // and press "Запись" again.
        QCOMPARE(liveCount(f), 1);
        QCOMPARE(w->mode(), TfmUsers::Mode::New); // the operator can correct and save again
    }

    void quotesAndEditKeepingPassword()
    {
        ShellFixture f;
        RightsService& rights = *f.ctx().rights;
        addUser(f, "Admin", "root", {1});
        TfmUsers* w = openUsers(f);
        w->BtNewClick();
        // Apostrophes in both name and password must pass through the store and later match at
        // login.
        QVERIFY(save(f, w, "O'Brien", "it's 'x'", {2, 4}));
        const int code = f.scalar("select users from users where name=?", {"O'Brien"}).toInt();
        QVERIFY(code > 0);
        f.prompt.passwords = {"it's 'x'"};
        QVERIFY(rights.demand(RightsService::CurrentStates));
        QCOMPARE(rights.currentUser(), code);

        // Editing the current user: an empty password keeps his password; his rights change at once.
        w->selectUser(code);
        QVERIFY(w->passwordField()->text().isEmpty()); // the password is never shown
        w->BtEditClick();
        // Rights {2, 7} replace {2, 4} for the logged-in user at once: ResetErrors becomes granted
        // and CurrentStates is lost without a new login.
        QVERIFY(save(f, w, "O'Brien", "", {2, 7}));
        QVERIFY(f.journal().last().startsWith("75:Изменение пользователя: O'Brien:"));
        QVERIFY(rights.isGranted(RightsService::ResetErrors));
        QVERIFY(!rights.isGranted(RightsService::CurrentStates));
        rights.logout();
        f.prompt.passwords = {"it's 'x'"};
        QCOMPARE(rights.loginPrompt(), RightsService::LoginResult::LoggedIn);
        QCOMPARE(rights.currentUser(), code);

        // His own password typed again is not "taken".
        w->BtEditClick();
        QVERIFY(save(f, w, "O'Brien", "it's 'x'", {2, 7}));
    }

    void passwordNeverInDatabaseFile()
    {
        ShellFixture f;
        TfmUsers* w = openUsers(f);
        w->BtNewClick();
        // Both the first and the changed password are searched for, in every file of the data
        // folder and in every shown message.
        QVERIFY(save(f, w, "Сидоров", "Qwerty-Секрет-42", {1}));
        w->BtEditClick();
        QVERIFY(save(f, w, "Сидоров", "Другой-Секрет-43", {1}));
        const QString psw = f.scalar("select psw from users").toString();
        QVERIFY(PasswordHash::isHash(psw));
        for (const QString& file : QDir(f.ctx().dataFolder).entryList(QDir::Files)) {
            QFile data(QDir(f.ctx().dataFolder).filePath(file));
            QVERIFY(data.open(QIODevice::ReadOnly));
            const QByteArray bytes = data.readAll();
            QVERIFY2(!bytes.contains("Qwerty"), qPrintable(file));
            QVERIFY2(!bytes.contains("Секрет"), qPrintable(file));
        }
        for (const RecordingMessageService::Shown& shown : f.messages.shown)
            QVERIFY(!shown.text.contains("Секрет"));
    }

    void clearPasswordsOfOlderDataAreHashedAtStart()
    {
        ShellFixture f(true, false, false);
        {
            QDir().mkpath(f.dir.filePath("Data"));
            rc::db::Connection connection(f.dir.filePath("Data"), "older");
            rc::db::SchemaUpkeep(connection.database()).checkAll();
            rc::db::execOrThrow(connection.database(),
                                "insert into users (name, psw, rights) values ('Старый', 'old', ?)",
                                {UserStore::rightsText({2})});
        }
        // start() replaces the clear password with a hash, and the old password still logs in
        // afterwards.
        f.shell->start();
        QVERIFY(PasswordHash::isHash(f.scalar("select psw from users").toString()));
        f.prompt.passwords = {"old"};
        QVERIFY(f.ctx().rights->demand(RightsService::ViewScheme));
    }
};

QTEST_MAIN(UsersTest)
#include "tst_shell_users.moc"
