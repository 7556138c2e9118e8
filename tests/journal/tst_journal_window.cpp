// The journal windows in the running control centre: the demo ring's alarms appear in an open journal window
// as they happen and mark their half-sets on the diagram; the view follows the newest row while
// "Автообновление" is ticked and keeps the operator's place otherwise; the filter dialog; the cleaning
// carried out by the monitoring engine; the report; the free window and the frame actions.
#include "../shell/ShellFixture.h"
#include "DemoSimulator.h"
#include "Programs.h"
#include "db/Database.h"
#include "journal/gui/EventsChart.h"
#include "journal/gui/JournalWindows.h"
#include "journal/gui/TfmFilter.h"
#include "journal/gui/TfmSelectDate.h"
#include "journal/gui/TfmStatistics.h"
#include "link/monitor/RequestBoard.h"
#include "ring/ConnectionCommand.h"
#include "ring/RingWindowManager.h"
#include "ring/TfmLoops.h"
#include "ring/model/DemoRing.h"
#include "shell/EngineBridge.h"
#include "shell/TfmFrameForm.h"
#include "shell/UserJournal.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace rc::journal;

namespace {

// The control centre as the program makes it: shell, engine, ring windows and journal windows.
struct Centre
{
    rc::link::RequestBoard board;
    ShellFixture f{true, false, false};
    std::unique_ptr<rc::shell::EngineBridge> engine;
    rc::ring::RingWindowManager* rings = nullptr;
    JournalWindows* journal = nullptr;

    explicit Centre(bool withEngine, quint16 telnetPort = 23)
    {
        if (withEngine) {
            rc::shell::EngineBridge::Options options;
            options.telnetPort = telnetPort;
            engine = std::make_unique<rc::shell::EngineBridge>(*f.shell, board, options);
        }
        rings = new rc::ring::RingWindowManager(f.ctx(), f.shell.get());
        f.shell->setRingWindows(rings);
        rc::ring::installConnectionParameters(*rings);
        journal = new JournalWindows(*f.shell, engine.get(), f.shell.get());
    }
    void start()
    {
        f.shell->start();
        rings->attachEngine();
    }
    QString dataFolder() const { return f.dir.filePath(QStringLiteral("Data")); }
    void write(const QString& text) { QVERIFY(f.ctx().journal->write(rc::shell::UserJournal::Rings, text)); }
};

// The texts of a window's rows.
QStringList texts(TfmStatistics* window)
{
    QStringList out;
    for (int i = 0; i < window->model()->rowCount(); ++i)
        out << window->model()->rowAt(i).event;
    return out;
}

bool anyRow(TfmStatistics* window, const std::function<bool(const JournalRow&)>& match)
{
    for (int i = 0; i < window->model()->rowCount(); ++i)
        if (match(window->model()->rowAt(i)))
            return true;
    return false;
}

// Runs `act` once the modal dialog shows.
void whenShown(QWidget* dialog, std::function<void()> act)
{
    QTimer::singleShot(0, dialog, [dialog, act = std::move(act)] {
        QTRY_VERIFY(dialog->isVisible());
        act();
    });
}

} // namespace

class JournalWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void demoAlarmsAppearAndMarkTheDiagram();
    void viewFollowsOrKeepsThePlace();
    void filterDialog();
    void cleaningByTheEngine();
    void report();
    void freeWindowAndFrameActions();
};

void JournalWindowTest::demoAlarmsAppearAndMarkTheDiagram()
{
    rc::ringsim::Simulator sim;
    quint16 port = 0;
    QVERIFY(rc::testing::startDemoSimulator(sim, port));
    Centre c(true, port);
    int kod = 0;
    {
        rc::db::Database seeding(c.dataFolder(), QStringLiteral("seed"));
        kod = rc::ring::DemoRing{}.seed(seeding);
    }
    c.start();
    auto* ring = qobject_cast<rc::ring::TfmLoops*>(c.rings->openRing(kod));
    QVERIFY(ring);
    TfmStatistics* window = c.journal->openJournal(true);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Статистика за период"));
    QVERIFY(window->autoRefresh()->isChecked());
    QVERIFY(!window->refreshButton()->isEnabled());
    QCOMPARE(window->filterButton()->text(), QStringLiteral("Нет фильтра"));

    // The wrong J0 identifier of 100003 and the lost west signal of 100004 arrive while the window is open.
    QTRY_VERIFY_WITH_TIMEOUT(anyRow(window,
                                    [](const JournalRow& r) {
                                        return r.category ==
                                                   QStringLiteral("Ошибки маркера оптического потока") &&
                                               r.device == QStringLiteral("Узел 3") &&
                                               r.event.startsWith(QStringLiteral("Маркер пропал"));
                                    }),
                             30000);
    QTRY_VERIFY_WITH_TIMEOUT(anyRow(window,
                                    [](const JournalRow& r) {
                                        return r.device == QStringLiteral("Узел 4") &&
                                               r.option == QStringLiteral("Запад") &&
                                               r.event.contains(QStringLiteral("пропал"));
                                    }),
                             30000);
    QVERIFY(window->atLastRow()); // an auto-refreshing view follows the newest row

    // The diagram marks the two half-sets, with the alarms in their tooltips; the others stay unmarked
    // unless their error bursts are recent.
    auto blockOf = [&](const QString& serial) -> rc::ring::HalfSetBlock* {
        for (rc::ring::HalfSetBlock* b : ring->scene()->blocks())
            if (b->serial() == serial)
                return b;
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!blockOf("100003")->alarms().isEmpty(), 10000);
    QVERIFY(blockOf("100003")->toolTip().contains(QStringLiteral("J0 Восток: Маркер пропал")));
    QTRY_VERIFY_WITH_TIMEOUT(!blockOf("100004")->alarms().isEmpty(), 10000);
    QVERIFY2(blockOf("100004")->alarms().join('|').contains(
                 QStringLiteral("Ошибки по оптике, Запад: оптический поток пропал")),
             qPrintable(blockOf("100004")->alarms().join('|')));
    QVERIFY(blockOf("100002")->alarms().join('|').indexOf(QStringLiteral("пропал")) < 0);

    // The plot of the events per day counts what the view holds.
    window->pages()->setCurrentWidget(window->chart());
    QVERIFY(!window->chart()->counts().isEmpty());
    QCOMPARE(window->chart()->counts().days.size(), 1);
    QVERIFY(window->chart()->counts().total <= window->model()->rowCount());
}

void JournalWindowTest::viewFollowsOrKeepsThePlace()
{
    Centre c(false);
    c.start();
    for (int i = 0; i < 700; ++i)
        c.write(QStringLiteral("r%1").arg(i));
    TfmStatistics* window = c.journal->openJournal(true);
    const int before = window->model()->rowCount();
    QVERIFY(before >= 701);
    QVERIFY(window->atLastRow());

    // With "Автообновление" ticked, new rows take the view to the last row, from wherever the operator was;
    // also when a row dated before the newest ones rebuilds the view.
    const auto currentEvent = [window] {
        return window->model()->rowAt(window->grid()->currentIndex().row()).event;
    };
    window->grid()->setCurrentIndex(window->model()->index(10, 0));
    c.write(QStringLiteral("new 1"));
    QTRY_COMPARE_WITH_TIMEOUT(window->model()->rowCount(), before + 1, 5000);
    QTRY_COMPARE(currentEvent(), QStringLiteral("new 1"));
    window->grid()->setCurrentIndex(window->model()->index(10, 0));
    c.f.query(QStringLiteral("insert into statistics (command, ntract, event, eventdate, eventdatefloat) "
                             "values (15, 70, 'early', '2000-01-01T00:00:00.000', 36526)"));
    c.write(QStringLiteral("new 2"));
    QTRY_COMPARE_WITH_TIMEOUT(window->model()->rowCount(), before + 3, 5000);
    QCOMPARE(window->model()->rowAt(0).event, QStringLiteral("early"));
    QTRY_COMPARE(currentEvent(), QStringLiteral("new 2"));
    QVERIFY(window->atLastRow());

    // Without "Автообновление" the view stands still until "Обновить", which keeps the operator's row
    // through the rebuild an earlier-dated row brings.
    window->autoRefresh()->setChecked(false);
    QVERIFY(window->refreshButton()->isEnabled());
    window->grid()->setCurrentIndex(window->model()->index(10, 0));
    const qint64 kept = window->model()->rowAt(10).kod;
    c.f.query(QStringLiteral("insert into statistics (command, ntract, event, eventdate, eventdatefloat) "
                             "values (15, 70, 'earlier', '1999-01-01T00:00:00.000', 36161)"));
    c.write(QStringLiteral("new 3"));
    QTest::qWait(2 * TfmStatistics::refreshDelayMs);
    QCOMPARE(window->model()->rowCount(), before + 3);
    window->refreshButton()->click();
    QCOMPARE(window->model()->rowCount(), before + 5);
    QCOMPARE(texts(window).last(), QStringLiteral("new 3"));
    QCOMPARE(window->model()->rowAt(0).event, QStringLiteral("earlier"));
    QCOMPARE(window->model()->rowAt(window->grid()->currentIndex().row()).kod, kept);
}

void JournalWindowTest::filterDialog()
{
    Centre c(false);
    c.start();
    const int ring =
        c.f.query(QStringLiteral("insert into namering (name) values ('Кольцо')")).lastInsertId().toInt();
    const int a =
        c.f.query(QStringLiteral("insert into devices (loop, name, serialnumber) values (?, 'А', '100001')"),
                  {ring})
            .lastInsertId()
            .toInt();
    c.f.query(QStringLiteral("insert into devices (loop, name, serialnumber) values (?, 'Б', '100002')"),
              {ring});
    c.f.ctx().journal->write(rc::shell::UserJournal::Devices, QStringLiteral("про А"), a, ring);
    c.write(QStringLiteral("общее"));
    TfmStatistics* window = c.journal->openJournal(true);
    TfmFilter* dialog = c.journal->filterDialog();
    const int all = window->model()->rowCount();

    // Half-set "А" ticked and "Установить".
    whenShown(dialog, [dialog] {
        dialog->pointsBox()->setChecked(true);
        QTreeWidgetItem* ringItem = dialog->pointsTree()->topLevelItem(0);
        QCOMPARE(ringItem->text(0), QStringLiteral("Кольцо"));
        QCOMPARE(ringItem->childCount(), 2);
        ringItem->child(0)->setCheckState(0, Qt::Checked);
        dialog->setButton()->click();
    });
    window->filterButton()->click();
    QCOMPARE(window->filterButton()->text(), QStringLiteral("Есть фильтр"));
    QCOMPARE(texts(window), QStringList{"про А"});

    // Ticks changed and "Отмена": the filter stays as it was.
    whenShown(dialog, [dialog] {
        QVERIFY(dialog->pointsBox()->isChecked());
        dialog->pointsTree()->topLevelItem(0)->child(0)->setCheckState(0, Qt::Unchecked);
        dialog->pointsTree()->topLevelItem(0)->child(1)->setCheckState(0, Qt::Checked);
        dialog->reject();
    });
    window->filterButton()->click();
    QVERIFY(c.journal->filter().checkedPoints() == QList<int>{a});
    QCOMPARE(texts(window), QStringList{"про А"});

    // A reversed period is refused with the warning; the dialog stays open.
    whenShown(dialog, [dialog, &c] {
        dialog->periodBox()->setChecked(true);
        dialog->fromEdit()->setDate(QDate(2024, 5, 2));
        dialog->toEdit()->setDate(QDate(2024, 5, 1));
        c.f.messages.clear();
        dialog->setButton()->click();
        QVERIFY(dialog->isVisible());
        QCOMPARE(c.f.messages.lastText(), TfmFilter::reversedPeriodText());
        // "Очистить все": every switch off; the view then shows everything.
        dialog->clearButton()->click();
        QVERIFY(!dialog->pointsBox()->isChecked());
        dialog->setButton()->click();
    });
    window->filterButton()->click();
    QCOMPARE(window->filterButton()->text(), QStringLiteral("Нет фильтра"));
    QCOMPARE(window->model()->rowCount(), all);
}

void JournalWindowTest::cleaningByTheEngine()
{
    Centre c(true, rc::testing::freePort());
    c.start();
    for (int i = 0; i < 20; ++i)
        c.write(QStringLiteral("r%1").arg(i));
    TfmStatistics* window = c.journal->openJournal(true);
    QVERIFY(window->model()->rowCount() >= 21);

    window->cleanButton()->click();
    TfmSelectDate* cleaning = c.journal->cleaningWindow();
    QTRY_VERIFY(cleaning->isVisible());
    QCOMPARE(cleaning->windowTitle(),
             QStringLiteral("Центр управления \"Магистраль-N4\" - <Очистка журнала событий>"));
    QVERIFY(cleaning->allButton()->isChecked());
    QVERIFY(!cleaning->fromEdit()->isEnabled());
    QCOMPARE(cleaning->fromEdit()->date(), QDate::currentDate());

    // A reversed period is refused: nothing asked, nothing removed, nothing journalled.
    cleaning->periodButton()->setChecked(true);
    QVERIFY(cleaning->fromEdit()->isEnabled());
    c.f.messages.clear();
    cleaning->fromEdit()->setDate(QDate::currentDate().addDays(1));
    QCOMPARE(c.f.messages.lastText(), TfmFilter::reversedPeriodText()); // said when the date is picked
    cleaning->clean();
    QCOMPARE(c.f.messages.shown.size(), 2);
    QVERIFY(!cleaning->isPending());
    // Typed keys change no date.
    const QDate picked = cleaning->toEdit()->date();
    QTest::keyClicks(cleaning->toEdit(), QStringLiteral("01012020"));
    QCOMPARE(cleaning->toEdit()->date(), picked);

    // The whole journal, confirmed: the engine cleans it and the window closes.
    cleaning->allButton()->setChecked(true);
    c.f.messages.answers << rc::shell::Answer::Yes;
    cleaning->cleanButton()->click();
    QCOMPARE(c.f.messages.shown.last().text, QStringLiteral("Хотите очистить?"));
    QCOMPARE(c.f.messages.shown.last().caption, QStringLiteral("Подтверждение"));
    QTRY_VERIFY_WITH_TIMEOUT(!cleaning->isVisible(), 10000);
    QCOMPARE(c.f.scalar(QStringLiteral("select count(*) from statistics")).toInt(), 1);
    QCOMPARE(c.f.journal(), QStringList{"76:Очистил весь журнал:-1"});
    QTRY_COMPARE(window->model()->rowCount(), 1);
    QCOMPARE(window->model()->rowAt(0).option, QStringLiteral("Чистка журнала статистики"));
    QVERIFY(!c.board.find<rc::link::JournalCleaningState>(1));
}

void JournalWindowTest::report()
{
    Centre c(false);
    c.start();
    for (int i = 0; i < 50; ++i)
        c.write(QStringLiteral("r%1").arg(i));
    TfmStatistics* window = c.journal->openJournal(true);
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("Статистика.xlsx"));
    c.f.messages.fileNames << path;
    c.f.messages.answers << rc::shell::Answer::No; // not opened
    QSignalSpy printed(window, &TfmStatistics::printed);
    window->printButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(printed.size(), 1, 20000);
    QCOMPARE(printed.first().at(0).toString(), path);
    QCOMPARE(printed.first().at(1).toLongLong(), window->model()->rowCount());
    QCOMPARE(printed.first().at(2).toString(), QString());
    QVERIFY(QFileInfo(path).size() > 0);
    QVERIFY(QFileInfo(out.filePath(QStringLiteral("Статистика.png"))).size() > 0);
    QVERIFY(c.f.messages.lastText().endsWith(QStringLiteral("Открыть его?")));
    QCOMPARE(window->progressBar()->value(), 0);
    QVERIFY(window->printButton()->isEnabled());
}

void JournalWindowTest::freeWindowAndFrameActions()
{
    Centre c(false);
    c.start();
    rc::shell::TfmFrameForm* frame = c.f.shell->frame();
    // The update check is not part of the program: its item is disabled.
    QVERIFY(!frame->actUpdate->isEnabled());
    QVERIFY(frame->actStatistics->isEnabled());
    QVERIFY(frame->actSystem->isEnabled());

    // "Статистика": an MDI child; pressed again, the same window.
    frame->actStatistics->trigger();
    QCOMPARE(c.journal->windows().size(), 1);
    QVERIFY(qobject_cast<QMdiSubWindow*>(c.journal->windows().first()->parentWidget()));
    frame->actStatistics->trigger();
    QCOMPARE(c.journal->windows().size(), 1);

    // "Статистика за период": the child closes, a free window opens and the tray icon hides meanwhile.
    QVERIFY(frame->trayIconShown());
    frame->actStatisticsFree->trigger();
    QTRY_COMPARE(c.journal->windows().size(), 1);
    TfmStatistics* free = c.journal->windows().first();
    QVERIFY(!free->parentWidget());
    QVERIFY(free->isVisible());
    QVERIFY(!frame->trayIconShown());
    free->close();
    QTRY_VERIFY(c.journal->windows().isEmpty());
    QVERIFY(frame->trayIconShown());
}

QTEST_MAIN(JournalWindowTest)
#include "tst_journal_window.moc"
