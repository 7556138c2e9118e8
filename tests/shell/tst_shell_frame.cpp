/*
 * Tests the control centre's frame and the shell around it: start-up in the tray, hiding on close
 * and the journalled exit, logins with and without a tray, the status bar's link indicator and
 * panels, menus and tool bar, the small dialogs, and what the frame hands to the monitoring
 * thread. Each slot builds a ShellFixture, which points settings at a temporary folder, makes the
 * shell on a fresh data folder and, unless told otherwise, starts it. The scripted prompt answers
 * logins and the recording message service answers questions. A modal dialog runs its own event
 * loop, so what the operator does inside one is armed from a timer before the call that opens it.
 */
#include "ShellFixture.h"
#include "db/Database.h"
#include "db/SchemaUpkeep.h"
#include "shell/FrameStatusBar.h"
#include "shell/KeptWindows.h"
#include "shell/MonitoringThread.h"
#include "shell/ProgramSettings.h"
#include "shell/RightsService.h"
#include "shell/SmallWindows.h"
#include "shell/TfmFrameForm.h"
#include "shell/TfmGetPswd.h"
#include "shell/TfmUsers.h"
#include "shell/UserStore.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSettings>
#include <QTimer>
#include <QToolBar>
#include <QtTest>
#include <functional>
#include <memory>

using namespace rc::shell;

namespace {

// A child window that notes when it is closed.
class NotingChild : public QLabel
{
public:
    // Holds a reference to the caller's list, so the list must outlive the child; every close
    // appends to it.
    NotingChild(const QString& name, QStringList& log)
        : QLabel(name)
        , m_log(log)
    {}

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // Notes the text before passing the event on, so the log order is the order in which the
        // frame closed its children.
        m_log << text();
        QLabel::closeEvent(event);
    }

private:
    QStringList& m_log;
};

// A fixture whose database holds the user "Оператор" (password "op", right 2), not started yet, for a
// desktop without a tray.
void addOperatorAndRecreate(ShellFixture& f)
{
    // The insert goes through the started shell's database; terminating and recreating on the same
    // data folder makes the next start find a non-empty user table. Start is left to the caller,
    // so prompts and timers can be set up first.
    f.ctx().users->insert("Оператор", "op", UserStore::rightsText({2}));
    f.shell->terminate();
    // Replaces the shell, destroying the old one; create() also hands the fixture's prompt to the
    // new shell.
    f.create(false, false);
}

// Runs `action` once `condition` holds (checked every few milliseconds, for at most 10 s), also
// while a dialog runs its own event loop.
void whenTrue(std::function<bool()> condition, std::function<void()> action)
{
    // The timer has no parent and deletes itself once it stops; its timeouts are still delivered
    // inside a dialog's nested event loop.
    auto* timer = new QTimer;
    timer->setInterval(5);
    // Shared so every copy of the lambda sees one deadline, 10000 ms from this call.
    auto deadline = std::make_shared<QDeadlineTimer>(10000);
    QObject::connect(timer, &QTimer::timeout, [timer, condition, action, deadline] {
        // Keeps polling only while the condition is false and time remains; either outcome stops
        // the timer.
        if (!condition() && !deadline->hasExpired())
            return;
        timer->stop();
        timer->deleteLater();
        // On expiry the action is skipped, so it never runs at the wrong moment; the test then
        // finds its flag unset.
        if (!deadline->hasExpired())
            action();
    });
    timer->start();
}

// A shown frame that hides the rings and refuses the ring commands.
bool locked(const TfmFrameForm* frame)
{
    // All four must hold; a hidden frame never counts as locked.
    return frame->isVisible() && !frame->mdiArea()->isVisible() &&
           !frame->mainMenu()->menuAction()->isEnabled() && !frame->TBFrameForm()->isEnabled();
}

// Hidden actions are dropped and separators become "-", so expected lists show what the operator
// sees, in menu order.
QStringList visibleTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* a : menu->actions())
        if (a->isVisible())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

} // namespace

class FrameTest : public QObject
{
    Q_OBJECT
private slots:
    // With a tray available the started frame stays hidden behind the icon; the kept windows
    // TfmUsers and TfmBreak already exist, and the settings folder is fresh, so shapeRed is its
    // default.
    void startUp()
    {
        ShellFixture f;
        TfmFrameForm* frame = f.shell->frame();
        // One row after start; its user field is 0, the value currentUser() holds with nobody
        // logged in.
        QCOMPARE(f.journal(), QStringList{"66::0"});
        QVERIFY(!frame->isVisible()); // the program starts in the tray
        QVERIFY(frame->trayIconShown());
        QCOMPARE(frame->windowTitle(),
                 QStringLiteral("Центр управления \"Магистраль-N4\" - <Работа с оптическими кольцами>"));
        QVERIFY(f.ctx().monitoring->isRunning());
        QVERIFY(f.ctx().monitoring->connectionOpen());
        QCOMPARE(f.ctx().monitoring->thread()->priority(), QThread::LowestPriority);
        QVERIFY(f.ctx().windows->existing<TfmUsers>());
        QVERIFY(f.ctx().windows->existing<TfmBreak>());
        QCOMPARE(f.ctx().settings->shapeRed(), QColor(255, 0, 255));
        QVERIFY(f.messages.shown.isEmpty());
    }

    void closeHidesAndExitJournalsInOrder()
    {
        ShellFixture f;
        TfmFrameForm* frame = f.shell->frame();
        // With an empty user table this shows the frame without asking for a password.
        QVERIFY(frame->workWithRings());
        QVERIFY(frame->isVisible());
        QVERIFY(!frame->trayIconShown()); // the icon goes while the frame shows

        QStringList closedOrder;
        // addChildWindow returns the sub-window, whose title is set; LoopForm(2) then finds the
        // second child by its number.
        frame->addChildWindow(new NotingChild("first", closedOrder), ChildKind::Loops, 1)
            ->setWindowTitle("[A]");
        frame->addChildWindow(new NotingChild("second", closedOrder), ChildKind::Loops, 2)
            ->setWindowTitle("[B]");
        QVERIFY(f.ctx().children->LoopForm(2));
        // The window menu is filled on aboutToShow, so the signal is emitted by hand; "&2 [B]" is
        // the second child with its accelerator.
        emit frame->windowMenu()->aboutToShow();
        QVERIFY(visibleTexts(frame->windowMenu()).contains("&2 [B]"));

        // close() returns false because the frame ignores the event and hides instead; the tray
        // icon comes back.
        QVERIFY(!frame->close()); // the close button only hides
        QVERIFY(!frame->isVisible());
        QVERIFY(frame->trayIconShown());
        // Of the two exit actions only actExit asks and ends the program; actExit1 leaves the
        // shell running here.
        frame->actExit1->trigger();
        QVERIFY(!f.shell->isFinished());

        // Answers are queued in the message service; "No" keeps the program and adds no journal
        // row.
        f.messages.answers = {Answer::No};
        frame->actExit->trigger();
        QCOMPARE(f.messages.lastText(), QStringLiteral("Выйти из программы?"));
        QCOMPARE(f.messages.shown.last().caption, QStringLiteral("Завершение работы"));
        QVERIFY(!f.shell->isFinished());
        QCOMPARE(f.journal().size(), 1);

        // Set before exit so the value saved on the way out can be read back from the native key
        // afterwards: QColor(0x11, 0x22, 0x33) reads back as 0x332211, red in the low byte.
        ctxSettingsColour(f);
        QSignalSpy finished(f.shell.get(), &ShellApplication::finished);
        f.messages.answers = {Answer::Yes};
        frame->actExit->trigger();
        QCOMPARE(finished.size(), 1);
        // Children close in the reverse of the order they were added.
        QCOMPARE(closedOrder, (QStringList{"second", "first"}));
        // Exit adds two rows; here the user field is -1 after the empty-table login, while a
        // termination with no login writes 0.
        QCOMPARE(f.journal(), (QStringList{"66::0", "68:Завершение работы пользователя:-1", "67::-1"}));
        QVERIFY(!f.ctx().monitoring->isRunning());
        QVERIFY(f.ctx().monitoring->exiting());
        QSettings key(QSettings::NativeFormat, QSettings::UserScope, "N4Shell");
        QCOMPARE(key.value("ShapeGreen").toLongLong(), 0x332211LL);
    }

    // terminate() asks nothing and writes the same two rows as an answered exit.
    void terminationNeedsNoAnswer()
    {
        ShellFixture f;
        f.shell->terminate();
        QVERIFY(f.shell->isFinished());
        QVERIFY(f.messages.shown.isEmpty());
        QCOMPARE(f.journal(), (QStringList{"66::0", "68:Завершение работы пользователя:0", "67::0"}));
    }

    void withoutTrayFrameShowsAfterLogin()
    {
        // Not started by the fixture, so the test sees start() itself; the frame is shown from the
        // event loop, hence QTRY.
        ShellFixture f(false, false, false);
        f.shell->start(); // empty Users: no login needed
        TfmFrameForm* frame = f.shell->frame();
        QTRY_VERIFY(frame->isVisible()); // once the event loop runs
        QVERIFY(!locked(frame));
        QVERIFY(frame->menuBar()->actions().contains(frame->PopupMenu1()->menuAction()));
        frame->close();
        // Without a tray there is no icon to restore from, so close minimises.
        QVERIFY(frame->isMinimized()); // never hidden beyond reach

        // Next start with users: a login with right 2 shows the frame.
        f.ctx().users->insert("Оператор", "op", UserStore::rightsText({2}));
        f.ctx().users->insert("Гость", "guest", UserStore::rightsText({5}));
        f.shell->terminate();
        f.create(false, false);
        // "guest" belongs to a user with right 5 only and is refused once; "op" with right 2 is
        // accepted on the second ask.
        f.prompt.passwords = {"guest", "op"};
        f.shell->start();
        // The login prompt is deferred until the event loop runs.
        QCOMPARE(f.prompt.asked, 0); // not before the event loop runs
        QTRY_VERIFY(f.shell->frame()->isVisible());
        QCOMPARE(f.prompt.asked, 2);
        QCOMPARE(f.messages.texts().count(RightsService::refusalText()), 1);
        QVERIFY(!locked(f.shell->frame()));
        f.shell->terminate();
    }

    // Without a tray, a cancelled login leaves the program running with the frame shown and locked;
    // "Работа с оптическими кольцами" logs in and unlocks it; a log-out locks it again and asks for
    // the next login.
    void withoutTrayCancelledLoginKeepsTheProgram()
    {
        // The default fixture starts once with a tray; the helper then restarts without one. The
        // prompt's queue is empty, so the first login cancels.
        ShellFixture f;
        addOperatorAndRecreate(f);
        f.shell->start();
        TfmFrameForm* frame = f.shell->frame();
        QTRY_COMPARE(f.prompt.asked, 1);
        QTRY_VERIFY(frame->isVisible());
        QVERIFY(!f.shell->isFinished());
        QVERIFY(f.ctx().monitoring->isRunning());
        QVERIFY(locked(frame));
        // The tray menu's entry stays enabled while locked, so a login can still be reached.
        QVERIFY(frame->PopupMenu1()->menuAction()->isEnabled());
        // What needs a right asks for a login and refuses without one.
        QSignalSpy journal(frame, &TfmFrameForm::statisticsRequested);
        // A protected item asks for a login first; the cancelled prompt leads to the refusal
        // message and no signal.
        frame->actStatisticsFree->trigger();
        QCOMPARE(f.prompt.asked, 2);
        QCOMPARE(journal.size(), 0);
        QCOMPARE(f.messages.lastText(), RightsService::refusalText());

        // A second start asks this copy to come to the front: the frame is already shown.
        f.shell->activate();
        // activate() finds the frame shown and asks for nothing.
        QCOMPARE(f.prompt.asked, 2);

        f.prompt.passwords = {"op"};
        QVERIFY(frame->workWithRings());
        QVERIFY(!locked(frame));
        QVERIFY(frame->mdiArea()->isVisible());

        const int asked = f.prompt.asked;
        // Log-out locks at once; the next prompt comes later from the event loop, hence QTRY, and
        // cancels on the empty queue.
        frame->actCloseUser->trigger();
        QVERIFY(locked(frame));
        QTRY_COMPARE(f.prompt.asked, asked + 1); // cancelled again: stays locked, program runs
        QVERIFY(frame->isVisible());
        QVERIFY(!f.shell->isFinished());
        // The log-out row carries the code of the user who left; the termination row below carries
        // 0, nobody being logged in.
        QCOMPARE(f.journal().last(), QStringLiteral("68:Завершение работы пользователя:1"));
        f.shell->terminate();
        QCOMPARE(f.journal().last(), QStringLiteral("67::0"));
    }

    // The real "Пароль" window: after a log-out it has the keyboard, and an orderly exit while it is
    // open closes it and ends the program.
    void passwordWindowAfterLogoutAndAtExit()
    {
        ShellFixture f;
        addOperatorAndRecreate(f);
        // With no scripted prompt the shell falls back to its own TfmGetPswd window.
        f.shell->setPasswordPrompt(nullptr); // the program's own window
        auto* prompt = f.ctx().windows->get<TfmGetPswd>();
        // The prompt runs its own event loop: what the operator does there is done from a timer.
        auto promptHasKeyboard = [prompt] {
            return QApplication::activeModalWidget() == prompt && QApplication::activeWindow() == prompt &&
                   QApplication::focusWidget() == prompt->passwordField();
        };
        bool typed = false;
        // Armed before start(), because the login runs in the prompt's nested loop and control
        // does not return here until it ends.
        whenTrue(promptHasKeyboard, [&typed] {
            QTest::keyClicks(QApplication::focusWidget(), "op");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            typed = true;
        });
        f.shell->start();
        TfmFrameForm* frame = f.shell->frame();
        QTRY_VERIFY(typed);
        QTRY_VERIFY(frame->isVisible() && !locked(frame));

        // After a log-out the prompt has the keyboard; SIGTERM (or SIGINT) arrives while it is open.
        QSignalSpy finished(f.shell.get(), &ShellApplication::finished);
        bool hadKeyboard = false;
        // Armed before the log-out, terminate() then runs from inside the prompt's nested loop;
        // the checks below require that the prompt is closed and no modal widget remains.
        whenTrue(promptHasKeyboard, [&] {
            hadKeyboard = true;
            f.shell->terminate();
        });
        frame->actCloseUser->trigger();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(hadKeyboard);
        QVERIFY(!prompt->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(f.journal().mid(f.journal().size() - 2),
                 (QStringList{"68:Завершение работы пользователя:0", "67::0"}));
    }

    void frameOnlyMode()
    {
        // Frame-only mode also turns on the splash in the fixture; TfmBreak is not made at start,
        // TfmUsers is.
        ShellFixture f(true, true);
        QVERIFY(f.shell->splash());
        QVERIFY(f.shell->splash()->isVisible()); // the splash stays while the frame is not shown
        QVERIFY(f.shell->splash()->position() > 0);
        QVERIFY(!f.ctx().windows->existing<TfmBreak>());
        QVERIFY(f.ctx().windows->existing<TfmUsers>());
        QTRY_VERIFY(f.shell->frame()->isVisible()); // shown after the (empty) login
        QVERIFY(!f.shell->splash()->isVisible());   // and the splash has gone with it
        QVERIFY(!f.shell->frame()->trayIconShown());
        // A window the mode left out is made when it is first needed.
        TfmBreak* reset = f.ctx().windows->get<TfmBreak>();
        QVERIFY(reset);
        QCOMPARE(f.ctx().windows->get<TfmBreak>(), reset);
    }

    void linkIndicator()
    {
        ShellFixture f;
        FrameStatusBar* bar = f.shell->frame()->statusBar1();
        LinkIndicator* link = bar->linkIndicator();
        bar->setPanelText(2, "Опт.кольцо: Север");
        // State 2 with an address shows "Подключено" in green and puts the address into panel 1.
        bar->setLinkState(2, "192.168.154.1");
        QCOMPARE(link->shownText(), QStringLiteral("Подключено"));
        QCOMPARE(link->color(), QColor(0, 255, 0));
        QCOMPARE(bar->panelText(1), QStringLiteral("192.168.154.1"));

        // State 4 changes nothing at once; state 3 arriving meanwhile is ignored, and after the
        // wait panels 1 and 2 are cleared.
        bar->setLinkState(4);
        QCOMPARE(link->shownText(), QStringLiteral("Подключено")); // a lost link waits 500 ms
        bar->setLinkState(3); // other states do nothing, also when queued
        QTRY_COMPARE(link->shownText(), QStringLiteral("Нет сети"));
        QCOMPARE(link->color(), QColor(255, 0, 0));
        QCOMPARE(bar->panelText(1), QString());
        QCOMPARE(bar->panelText(2), QString());

        // State 0 blanks the indicator and returns its colour to the palette's button colour.
        bar->setLinkState(0);
        QCOMPARE(link->shownText(), QString());
        QCOMPARE(link->color(), QApplication::palette().color(QPalette::Button));

        // State 1 only notes "Нет сети"; the next state 4 then shows at once.
        bar->setLinkState(1);
        QCOMPARE(link->shownText(), QString());
        bar->setLinkState(4);
        QCOMPARE(link->shownText(), QStringLiteral("Нет сети"));

        // A reconnection reported during the wait is applied after it, in order.
        bar->setLinkState(2, "10.0.0.1");
        bar->setLinkState(4);
        bar->setLinkState(2, "10.0.0.2");
        QCOMPARE(link->shownText(), QStringLiteral("Подключено"));
        QCOMPARE(bar->panelText(1), QStringLiteral("10.0.0.1"));
        QTRY_COMPARE(bar->panelText(1), QStringLiteral("10.0.0.2"));
        QCOMPARE(link->shownText(), QStringLiteral("Подключено"));
    }

    void statusBarPanels()
    {
        ShellFixture f;
        TfmFrameForm* frame = f.shell->frame();
        frame->resize(1000, 600);
        frame->show();
        FrameStatusBar* bar = frame->statusBar1();
        // Widths per panel index; the progress bar lives in panel 4, inset 2 pixels, so its width
        // is 150 - 2 = 148.
        const int widths[] = {150, 100, 200, 200, 150, 50};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(bar->panel(i)->width(), widths[i]);
        QProgressBar* progress = bar->progressBar();
        QCOMPARE(progress->parentWidget(), bar->panel(4));
        QCOMPARE(progress->x(), 2);
        QCOMPARE(progress->y(), 2);
        QCOMPARE(progress->width(), 150 - 2);
        // setProgress(position, maximum): 3 of 12.
        frame->setProgress(3, 12);
        QCOMPARE(progress->maximum(), 12);
        QCOMPARE(progress->value(), 3);
    }

    void trayMenu()
    {
        ShellFixture f;
        TfmFrameForm* frame = f.shell->frame();
        // insert returns the new user's code, compared below with currentUser() and the journal
        // row.
        const int code = f.ctx().users->insert("Иванов", "pw", UserStore::rightsText({2}));
        // The tray menu is not rebuilt by the insert itself, so it is refreshed by hand.
        frame->updateTrayMenu();
        QCOMPARE(visibleTexts(frame->PopupMenu1()),
                 (QStringList{"Работа с оптическими кольцами", "-", "Статистика за период", "-",
                              "Cистемные настройки", "Пользователи и пароли", "-", "О программе", "-",
                              "Выход из программы"}));
        QVERIFY(!frame->actUpdate->isVisible());

        f.prompt.passwords = {"pw"};
        QVERIFY(frame->workWithRings());
        QCOMPARE(f.ctx().rights->currentUser(), code);
        // aboutToShow shows the log-out item and puts the logged-in user's name into its text.
        emit frame->PopupMenu1()->aboutToShow();
        QVERIFY(frame->actCloseUser->isVisible());
        QCOMPARE(frame->actCloseUser->text(), QStringLiteral("Завершение работы пользователя (Иванов)"));

        // Protected items refuse without their right and signal with it.
        QSignalSpy settings(frame, &TfmFrameForm::systemSettingsRequested);
        QSignalSpy journal(frame, &TfmFrameForm::statisticsRequested);
        frame->actSystem->trigger();
        frame->actStatistics->trigger();
        QCOMPARE(settings.size(), 0);
        QCOMPARE(journal.size(), 0);
        QCOMPARE(f.messages.texts().count(RightsService::refusalText()), 2);

        // Log-out resets the current user to 0, hides the item and journals the leaving user's
        // code.
        frame->actCloseUser->trigger();
        QCOMPARE(f.ctx().rights->currentUser(), 0);
        QVERIFY(!frame->actCloseUser->isVisible());
        QCOMPARE(f.journal().last(), QStringLiteral("68:Завершение работы пользователя:%1").arg(code));
    }

    void menusAndToolBar()
    {
        ShellFixture f;
        TfmFrameForm* frame = f.shell->frame();
        QCOMPARE(visibleTexts(frame->mainMenu()),
                 (QStringList{"Создать новое кольцо", "Открыть кольцо", "-", "Создать кольцо из файла",
                              "Сохранить кольцо в файл", "-", "Выход"}));
        QCOMPARE(visibleTexts(frame->windowMenu()).mid(0, 4),
                 (QStringList{"Каскад", "Горизонтально", "Вертикально", "Минимизировать все"}));
        QStringList tools;
        // Unlike visibleTexts, every tool bar action is listed, separators included.
        for (QAction* a : frame->TBFrameForm()->actions())
            tools << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(tools, (QStringList{"Создать новое кольцо", "Открыть кольцо", "-", "Статистика"}));
        QCOMPARE(frame->actTerminal->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
        QSignalSpy terminal(frame, &TfmFrameForm::terminalRequested);
        frame->actTerminal->trigger();
        QCOMPARE(terminal.size(), 1);
    }

    // The minimum size is the panel plus 10 pixels on each side; resized 200 by 100 larger, the
    // panel sits at half the extra, (100, 50).
    void centredPanelDialog()
    {
        TfmBreak dialog;
        dialog.setEntries({"Сброс ошибок C1.1", "Сброс ошибок C1.2"});
        dialog.show();
        const QSize panel = dialog.panel()->size();
        QCOMPARE(dialog.minimumSize(), panel + QSize(20, 20));
        dialog.resize(panel.width() + 200, panel.height() + 100);
        QCOMPARE(dialog.panel()->pos(), QPoint(100, 50));
        dialog.checkAll();
        QCOMPARE(dialog.checkedEntries().size(), 2);
        // New entries replace the old ones and start unchecked.
        dialog.setEntries({"x"});
        QVERIFY(dialog.checkedEntries().isEmpty());
    }

    void passwordWindow()
    {
        // Right edge at the pointer, bottom edge 20 pixels above it, kept on the screen.
        const QRect screen(0, 0, 1280, 800);
        // Pointer (500, 500), window 200x100: x = 500 - 200 = 300, y = 500 - 20 - 100 = 380. At
        // (50, 50) both come out negative (-150, -70) and are clamped to the screen's corner.
        QCOMPARE(TfmGetPswd::placement({500, 500}, {200, 100}, screen), QPoint(300, 380));
        QCOMPARE(TfmGetPswd::placement({50, 50}, {200, 100}, screen), QPoint(0, 0));

        TfmGetPswd window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Пароль"));
        QCOMPARE(window.passwordField()->echoMode(), QLineEdit::Password);
        // The single shot runs inside askPassword's nested loop, with the window as context.
        QTimer::singleShot(0, &window, [&] {
            QVERIFY(window.passwordField()->text().isEmpty()); // cleared when shown
            QTest::keyClicks(window.passwordField(), "Secret 1");
            QTest::keyClick(window.passwordField(), Qt::Key_Return);
        });
        QCOMPARE(window.askPassword(), std::optional<QString>("Secret 1"));
        QVERIFY(window.passwordField()->text().isEmpty()); // nothing stays behind
        // Rejecting yields no value even though the field holds text.
        QTimer::singleShot(0, &window, [&] {
            window.passwordField()->setText("x");
            window.reject();
        });
        QCOMPARE(window.askPassword(), std::nullopt);
    }

    void progressWindowBlocksFrame()
    {
        QWidget frame;
        frame.show();
        // While shown with the frame as parent it disables the frame; closing enables it again.
        TfmProgress progress(&frame);
        QCOMPARE(progress.windowTitle(), QStringLiteral("Загрузка идет"));
        progress.show();
        QVERIFY(!frame.isEnabled());
        progress.close();
        QVERIFY(frame.isEnabled());
    }

    void errorWindowEmptiesOnClose()
    {
        TfmErrors errors;
        errors.show();
        errors.append("Нет ответа");
        QCOMPARE(errors.text(), QStringLiteral("Нет ответа"));
        errors.close();
        QVERIFY(errors.text().isEmpty());
        QVERIFY(errors.windowFlags() & Qt::WindowStaysOnTopHint);
    }

    // The work list starts empty and is rebuilt from the ring and device tables on
    // DeviceRefreshMonitoring, which emits workListChanged once.
    void workListHandedToMonitoring()
    {
        ShellFixture f;
        MonitoringThread* monitoring = f.ctx().monitoring;
        QVERIFY(monitoring->workList().isEmpty());
        f.query("insert into namering (name, localserialnumber) values ('Север', '123456')");
        // Ring tables are made on the shell's own connection, as the device row inserted next
        // depends on them.
        rc::db::SchemaUpkeep(f.ctx().db()).createRingTables(1);
        f.query("insert into devices (loop, device, name, serialnumber, syncmon) values (1, 1, 'П1', "
                "'123456', true)");
        QSignalSpy changed(monitoring, &MonitoringThread::workListChanged);
        f.shell->frame()->DeviceRefreshMonitoring();
        QCOMPARE(changed.size(), 1);
        const rc::db::WorkList list = monitoring->workList();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().name, QStringLiteral("П1"));
        QVERIFY(list.first().monitoring);
    }

    void engineLivesInMonitoringThread()
    {
        ShellFixture f(true, false, false);
        QThread* engineThread = nullptr;
        QString connectionName;
        bool exitingAtDeletion = false;
        // Capturing locals by reference is sound because start() calls the factory and terminate()
        // deletes the engine before the slot returns.
        f.shell->setEngineFactory([&](rc::db::MonitoringDatabase& tmdm, MonitoringThread& host) {
            engineThread = QThread::currentThread();
            connectionName = tmdm.database().connectionName();
            auto* engine = new QObject;
            QObject::connect(engine, &QObject::destroyed,
                             [&host, &exitingAtDeletion] { exitingAtDeletion = host.exiting(); });
            return engine;
        });
        f.shell->start();
        MonitoringThread* monitoring = f.ctx().monitoring;
        // The factory ran in the monitoring thread, with the connection named "TMDM".
        QCOMPARE(engineThread, monitoring->thread());
        QCOMPARE(connectionName, QStringLiteral("TMDM"));
        QVERIFY(monitoring->engine());
        QCOMPARE(monitoring->engine()->thread(), monitoring->thread());
        // QPointer turns null when the engine is deleted, which proves deletion inside
        // terminate().
        QPointer<QObject> engine = monitoring->engine();
        f.shell->terminate();
        QVERIFY(engine.isNull()); // deleted in its thread before the thread ended
        QVERIFY(exitingAtDeletion);
    }

private:
    // Changes a setting through the context so the exit test can check that it is written out.
    static void ctxSettingsColour(ShellFixture& f)
    {
        f.ctx().settings->setShapeGreen(QColor(0x11, 0x22, 0x33));
    }
};

QTEST_MAIN(FrameTest)
#include "tst_shell_frame.moc"
