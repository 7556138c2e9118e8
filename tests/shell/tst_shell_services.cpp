/*
 * Unit tests for the program's shell services, run inside one widget application. Each test builds
 * its service directly and drives it: queued answers for the recording message service, a timer
 * that presses Return in real message boxes, settings isolated in a temporary folder, and the
 * command-line parser fed with argument lists. The timing-dependent parts wait with the event loop
 * running. These are the update pacer, the single-instance guard's activation request and the
 * termination signals. Those results are delivered through queued events, not inside the call that
 * caused them.
 */
#include "ShellFixture.h"
#include "shell/CenteredPanelDialog.h"
#include "shell/ChildWindowRegistry.h"
#include "shell/CommandLine.h"
#include "shell/MessageService.h"
#include "shell/PasswordHash.h"
#include "shell/ProgramSettings.h"
#include "shell/SingleInstanceGuard.h"
#include "shell/TerminationSignals.h"
#include "shell/UpdatePacer.h"
#include "shell/WidgetMessageService.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtTest>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace rc::shell;

class ServicesTest : public QObject
{
    Q_OBJECT
private slots:
    void recordingMessagesAnswerInOrder()
    {
        // Answers are handed out in queue order, and every call is recorded in shown, including
        // plain errors. Once the queue is empty the answer is No.
        RecordingMessageService m;
        m.answers = {Answer::Yes, Answer::No};
        QVERIFY(m.confirm("Сохранить?", "Сохранить"));
        QVERIFY(!m.confirm("Удалить?", "Удаление"));
        QVERIFY(!m.confirm("again", "x")); // default answer: No
        m.error("Ошибка!", "Ошибка");
        QCOMPARE(m.shown.size(), 4);
        QCOMPARE(m.shown[0].caption, QStringLiteral("Сохранить"));
        QVERIFY(m.shown[0].question);
        QCOMPARE(m.shown[3].icon, MessageIcon::Error);
        QVERIFY(!m.shown[3].question);
        // Yes/No/Cancel keeps Cancel; Yes/No maps it to No.
        m.answers = {Answer::Cancel, Answer::Cancel};
        // The same queued Cancel gives Cancel when the box has a Cancel button, and No when it has
        // only Yes and No.
        QCOMPARE(m.ask("q", "c", MessageIcon::Question, Buttons::YesNoCancel), Answer::Cancel);
        QCOMPARE(m.ask("q", "c", MessageIcon::Question, Buttons::YesNo), Answer::No);
        m.fileNames = {"/tmp/a.n4lp"};
        QCOMPARE(m.openFileName("c", "", ""), QStringLiteral("/tmp/a.n4lp"));
        // The single queued file name was used up by openFileName, so the save dialog gets an
        // empty string.
        QVERIFY(m.saveFileName("c", "", "", "n4lp").isEmpty());
    }

    // The program's boxes, operated with the keyboard: Enter on a fresh question answers with its
    // negative button, and every box is wide enough for its caption.
    void widgetBoxesDefaultToNoAndShowTheirCaption_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("expected");
        QTest::newRow("Да/Нет") << int(Buttons::YesNo) << int(Answer::No);
        QTest::newRow("Да/Нет/Отмена") << int(Buttons::YesNoCancel) << int(Answer::Cancel);
        QTest::newRow("ОК/Отмена") << int(Buttons::OkCancel) << int(Answer::Cancel);
        // A plain message with -1 in both columns: show is called instead of ask, and no answer is
        // compared.
        QTest::newRow("message") << -1 << -1;
    }
    void widgetBoxesDefaultToNoAndShowTheirCaption()
    {
        QFETCH(int, buttons);
        QFETCH(int, expected);
        const QString caption = QStringLiteral("Центр управления \"Магистраль-N4\"");
        WidgetMessageService service;
        int boxWidth = 0;
        QString defaultText;
        // Enter goes where the keyboard focus is, once the box has it.
        QTimer poll;
        poll.setInterval(5);
        // The modal box runs its own event loop, so this timer still fires while show or ask is
        // blocked. It acts only once the active modal box also holds the focus. It then records
        // the width and the default button and presses Return on the focused widget.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QWidget* focus = QApplication::focusWidget();
            if (!box || !focus || focus->window() != box)
                return;
            poll.stop();
            boxWidth = box->width();
            if (box->defaultButton())
                defaultText = box->defaultButton()->text();
            QTest::keyClick(focus, Qt::Key_Return);
        });
        poll.start();
        if (buttons < 0) {
            service.show(QStringLiteral("Удалить?"), caption, MessageIcon::None);
        } else {
            QCOMPARE(int(service.ask(QStringLiteral("Удалить?"), caption, MessageIcon::Question,
                                     Buttons(buttons))),
                     expected);
            // An empty text means the box had no default button, so Return was not set to pick the
            // negative one.
            QVERIFY2(!defaultText.isEmpty(), "no default button");
        }
        // The caption in a bold title font, the window's icon and its three title buttons.
        QFont titleFont = QApplication::font();
        titleFont.setBold(true);
        // Title width plus 24 pixels for each of the three title buttons and 24 for the icon. For
        // example, a caption 250 pixels wide in bold needs at least 250 + 72 + 24 = 346.
        const int needed = QFontMetrics(titleFont).horizontalAdvance(caption) + 3 * 24 + 24;
        QVERIFY2(boxWidth >= needed, qPrintable(QStringLiteral("%1 < %2").arg(boxWidth).arg(needed)));
    }

    // The program's small dialogs are as wide as their caption needs, whether they size their panel
    // from its layout, from a width given to the panel, or explicitly; the panel stays centred.
    void smallDialogsShowTheirCaption_data()
    {
        QTest::addColumn<int>("sizing");
        QTest::newRow("layout") << 0;
        QTest::newRow("panel minimum width") << 1;
        QTest::newRow("explicit panel size") << 2;
    }
    void smallDialogsShowTheirCaption()
    {
        QFETCH(int, sizing);
        CenteredPanelDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Автоматическое назначение"));
        auto* layout = new QVBoxLayout(dialog.panel());
        layout->addWidget(new QPushButton(QStringLiteral("ОК"), dialog.panel()));
        if (sizing == 1)
            dialog.panel()->setMinimumWidth(420);
        // This panel is smaller than the caption needs, so the dialog must grow past the size it
        // was given.
        if (sizing == 2)
            dialog.setPanelSize(QSize(120, 60));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QFont titleFont = QApplication::font();
        titleFont.setBold(true);
        const int needed = QFontMetrics(titleFont).horizontalAdvance(dialog.windowTitle()) + 3 * 24 + 24;
        QVERIFY2(dialog.width() >= needed,
                 qPrintable(QStringLiteral("%1 < %2").arg(dialog.width()).arg(needed)));
        if (sizing == 1)
            QVERIFY(dialog.panel()->width() >= 420);
        const QRect panel = dialog.panel()->geometry();
        // QRect::right is left + width - 1, so the right margin is width - right - 1. With a
        // dialog 300 wide and a panel from 50 to 249, both margins are 50.
        QVERIFY(qAbs(panel.left() - (dialog.width() - panel.right() - 1)) <= 1);
    }

    void qtDialogsSpeakRussian()
    {
        QTranslator translator;
        // The Qt base translations must be installed for the standard buttons to be translated.
        QVERIFY2(installQtTranslations(translator), "qtbase_ru is missing (package qt6-translations-l10n)");
        QMessageBox box(QMessageBox::Question, "c", "t", QMessageBox::Yes | QMessageBox::No);
        QString yes = box.button(QMessageBox::Yes)->text();
        QString no = box.button(QMessageBox::No)->text();
        // The translator is removed before the comparisons, so a failure here cannot leave later
        // tests translated.
        QCoreApplication::removeTranslator(&translator);
        // The ampersand marks the keyboard mnemonic and is removed before comparing.
        QCOMPARE(yes.remove(u'&'), QStringLiteral("Да"));
        QCOMPARE(no.remove(u'&'), QStringLiteral("Нет"));
    }

    void passwordHashes()
    {
        // A lower iteration count is used for these checks. The count used for a hash is stored in
        // it, which is why verify still works after the change below.
        PasswordHash::setIterations(1000);
        const QString stored = PasswordHash::make("Секрет'1");
        QVERIFY(PasswordHash::isHash(stored));
        QVERIFY(!stored.contains("Секрет"));
        QVERIFY(PasswordHash::verify("Секрет'1", stored));
        // Verify is case sensitive: changing only the case of the first letter fails.
        QVERIFY(!PasswordHash::verify("секрет'1", stored));
        QVERIFY(!PasswordHash::verify("", stored));
        // Fresh salt every time.
        QVERIFY(PasswordHash::make("Секрет'1") != stored);
        // A hash made with another iteration count still verifies.
        PasswordHash::setIterations(700);
        QVERIFY(PasswordHash::verify("Секрет'1", stored));
        // Text that is not a stored hash never matches, not even itself.
        for (const QString& bad : {QString("secret"), QString("pbkdf2-sha256$0$AAAA$AAAA"),
                                   QString("pbkdf2-sha256$10$!!$AAAA"), QString()}) {
            QVERIFY(!PasswordHash::isHash(bad));
            QVERIFY(!PasswordHash::verify(bad, bad));
        }
        QCOMPARE(PasswordHash::caseFolded("ПаРоЛь"), PasswordHash::caseFolded("пароль"));
    }

    void registryLookups()
    {
        // The registry is declared before the objects, so it outlives them and is still present
        // when each of them is destroyed.
        ChildWindowRegistry registry;
        auto ring1 = std::make_unique<QObject>();
        auto ring1b = std::make_unique<QObject>();
        auto matrixUnbound = std::make_unique<QObject>();
        auto adjust = std::make_unique<QObject>();
        auto journal = std::make_unique<QObject>();
        registry.add(ring1.get(), ChildKind::Loops, 1);
        registry.add(ring1b.get(), ChildKind::Loops, 1);
        registry.add(matrixUnbound.get(), ChildKind::Briges, 0);
        // The adjust window is found by both numbers: 55 through AdjustForm and 1 through
        // AdjustFormKodloop.
        registry.add(adjust.get(), ChildKind::Adjust, 55, 1);
        registry.add(journal.get(), ChildKind::Statistics, 0);

        QCOMPARE(registry.LoopForm(1), ring1b.get()); // the last one wins
        QCOMPARE(registry.LoopForm(2), nullptr);
        QCOMPARE(registry.MatrixForm(0), nullptr); // an unbound matrix window is never found
        QCOMPARE(registry.AdjustForm(55), adjust.get());
        QCOMPARE(registry.AdjustForm(0), nullptr);
        QCOMPARE(registry.AdjustFormKodloop(1), adjust.get());
        QCOMPARE(registry.AdjustFormKodloop(0), nullptr);
        QCOMPARE(registry.StatisticsForm(0), journal.get()); // a journal window has key 0
        QCOMPARE(registry.DispForm(55), nullptr);            // kinds do not mix

        // Key 0 is treated as unbound for matrix windows, so a matrix window can be found only
        // after setKey gives it a real key.
        registry.setKey(matrixUnbound.get(), 1);
        QCOMPARE(registry.MatrixForm(1), matrixUnbound.get());
        // Destroying the newer ring window removes it from the registry, and the older window for
        // the same key is found again.
        ring1b.reset(); // a destroyed window leaves by itself
        QCOMPARE(registry.LoopForm(1), ring1.get());
        QCOMPARE(registry.windows(ChildKind::Loops).size(), 1);
    }

    void settingsPersistAndDefault()
    {
        QTemporaryDir dir;
        // Settings are redirected into the temporary folder, so the user's real settings are never
        // read or written.
        isolateSettings(dir.path());
        ProgramSettings fresh;
        fresh.load(); // no key yet: defaults
        QCOMPARE(fresh.shapeRed(), QColor(255, 0, 255));
        QCOMPARE(fresh.shapeGreen(), QColor(0, 255, 0));

        fresh.setShapeRed(QColor(0x12, 0x34, 0x56));
        fresh.save();
        QSettings key(QSettings::NativeFormat, QSettings::UserScope, "N4Shell");
        // The colour is stored as one integer with red in the lowest byte. Red 0x12, green 0x34
        // and blue 0x56 give 0x563412.
        QCOMPARE(key.value("ShapeRed").toLongLong(), 0x563412LL); // stored as 0x00BBGGRR
        QCOMPARE(key.value("ShapeGreen").toLongLong(), 0x00FF00LL);

        ProgramSettings again;
        again.load();
        QCOMPARE(again.shapeRed(), QColor(0x12, 0x34, 0x56));

        key.setValue("ShapeGreen", "not a colour");
        key.sync();
        ProgramSettings damaged;
        damaged.load();
        // Only the damaged entry falls back to its default; the other colours still load.
        QCOMPARE(damaged.shapeGreen(), QColor(0, 255, 0));

        // The polling pace: one second unless stored; a damaged or negative value keeps the default.
        QCOMPARE(ProgramSettings::pollIntervalMs(), 1000);
        // pollIntervalMs reads the stored value on each call, without load. Zero is a valid stored
        // value.
        ProgramSettings::setPollIntervalMs(0);
        QCOMPARE(ProgramSettings::pollIntervalMs(), 0);
        for (const QVariant& bad : {QVariant("soon"), QVariant(-2)}) {
            key.setValue("PollInterval", bad);
            key.sync();
            QCOMPARE(ProgramSettings::pollIntervalMs(), 1000);
        }
        // The value is stored in seconds and can have a fraction: 0.25 s becomes 250 ms.
        key.setValue("PollInterval", "0.25");
        key.sync();
        QCOMPARE(ProgramSettings::pollIntervalMs(), 250);
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("frameOnly");
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("error");
        QTest::newRow("none") << QStringList{} << false << "" << false;
        QTest::newRow("-a first") << QStringList{"-a", "--data", "/d"} << true << "/d" << false;
        // -a is recognised only as the first argument; anywhere else it is an error.
        QTest::newRow("-a not first") << QStringList{"--data", "/d", "-a"} << false << "/d" << true;
        // The =form takes everything after the equals sign, spaces included.
        QTest::newRow("--data=") << QStringList{"--data=/x y"} << false << "/x y" << false;
        QTest::newRow("--data without folder") << QStringList{"--data"} << false << "" << true;
        QTest::newRow("unknown") << QStringList{"--bogus"} << false << "" << true;
        QTest::newRow("--telnet-port")
            << QStringList{"--telnet-port", "2323", "--data", "/d"} << false << "/d" << false;
        QTest::newRow("--telnet-port=") << QStringList{"--telnet-port=2323"} << false << "" << false;
        QTest::newRow("--telnet-port without port") << QStringList{"--telnet-port"} << false << "" << true;
        // Port 0 and port 70000 are both rejected, while 2323 is accepted.
        QTest::newRow("--telnet-port 0") << QStringList{"--telnet-port", "0"} << false << "" << true;
        QTest::newRow("--telnet-port too big") << QStringList{"--telnet-port=70000"} << false << "" << true;
        QTest::newRow("--poll-interval") << QStringList{"--poll-interval", "0"} << false << "" << false;
        QTest::newRow("--poll-interval=") << QStringList{"--poll-interval=2.5"} << false << "" << false;
        QTest::newRow("--poll-interval negative") << QStringList{"--poll-interval=-1"} << false << "" << true;
        QTest::newRow("--poll-interval not a number")
            << QStringList{"--poll-interval", "x"} << false << "" << true;
        QTest::newRow("--poll-interval with --load-ring")
            << QStringList{"--load-ring", "f", "--poll-interval", "1"} << false << "" << true;
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, frameOnly);
        QFETCH(QString, data);
        QFETCH(bool, error);
        const CommandLine line = CommandLine::parse(QStringList{"ringcenter"} + args);
        QCOMPARE(line.error.isEmpty(), !error);
        if (!error) {
            QCOMPARE(line.frameOnly, frameOnly);
            QCOMPARE(line.dataOption, data);
        }
        QVERIFY(CommandLine::parse({"ringcenter", "--help"}).help);
        QCOMPARE(CommandLine::parse({"ringcenter"}).telnetPort, quint16(23));
        QCOMPARE(CommandLine::parse({"ringcenter", "--telnet-port=2323"}).telnetPort, quint16(2323));
        // -1 means the option was not given, so the stored program setting is used. An option of
        // 2.5 s gives 2500 ms.
        QCOMPARE(CommandLine::parse({"ringcenter"}).pollIntervalMs, -1); // the program setting holds
        QCOMPARE(CommandLine::parse({"ringcenter", "--poll-interval=2.5"}).pollIntervalMs, 2500);
        QCOMPARE(CommandLine::parse({"ringcenter", "--poll-interval", "0"}).pollIntervalMs, 0);
    }

    void updatePacerRunsAtMostOncePerInterval()
    {
        int runs = 0;
        QElapsedTimer sinceFirst;
        qint64 secondAt = -1;
        UpdatePacer pacer(
            [&] {
                if (++runs == 2)
                    secondAt = sinceFirst.elapsed();
            },
            std::chrono::milliseconds(200));
        sinceFirst.start();
        // The first request after a quiet time runs synchronously, inside request.
        pacer.request(); // after a quiet time: at once
        QCOMPARE(runs, 1);
        // Requests made within the interval are merged into one pending run. That run fires when
        // the interval ends, so the count stays 1 until then.
        for (int i = 0; i < 50; ++i) // a burst: one more run, at the end of the interval
            pacer.request();
        QCOMPARE(runs, 1);
        QVERIFY(pacer.isWaiting());
        QTRY_COMPARE_WITH_TIMEOUT(runs, 2, 5000);
        // 190 ms rather than 200 ms allows for timer slack.
        QVERIFY2(secondAt >= 190, qPrintable(QString::number(secondAt)));
        QTest::qWait(300);
        QCOMPARE(runs, 2); // nothing asked meanwhile, nothing run
        // After a full interval with no requests, the next request again runs at once.
        pacer.request();
        QCOMPARE(runs, 3);
    }

    void singleInstanceGuard()
    {
        QTemporaryDir dir;
        SingleInstanceGuard first("N4Shell", dir.path());
        // Only one guard per name and folder can claim. The losing guard sends an activation
        // request to the winner, which arrives through the event loop.
        QVERIFY(first.claim());
        QSignalSpy asked(&first, &SingleInstanceGuard::activationRequested);
        SingleInstanceGuard second("N4Shell", dir.path());
        QVERIFY(!second.claim());
        QVERIFY(asked.wait(5000));
        QCOMPARE(asked.size(), 1);
        // Another name is another program.
        SingleInstanceGuard other("N4ShellOther", dir.path());
        QVERIFY(other.claim());
    }

    void staleSocketIsReplaced()
    {
        QTemporaryDir dir;
        // A socket file left behind by a copy that died does not block the next start.
        const QByteArray path = QFile::encodeName(dir.filePath("N4Shell"));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The copy is capped one byte short of sun_path, so the zero-initialised address keeps its
        // terminator.
        std::memcpy(address.sun_path, path.constData(),
                    qMin<size_t>(path.size(), sizeof(address.sun_path) - 1));
        // A bound socket that is closed without unlink leaves its file behind with no listener,
        // like a copy that crashed.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
        QVERIFY(QFile::exists(dir.filePath("N4Shell")));
        SingleInstanceGuard guard("N4Shell", dir.path());
        QVERIFY(guard.claim());
        QLocalSocket client;
        // The successful connect shows the guard replaced the stale file and is now listening.
        client.connectToServer(guard.serverPath());
        QVERIFY(client.waitForConnected(2000));
    }

    void terminationSignalArrivesInEventLoop()
    {
        TerminationSignals signalsWatcher;
        QVERIFY(signalsWatcher.isInstalled());
        QSignalSpy spy(&signalsWatcher, &TerminationSignals::terminationRequested);
        ::raise(SIGTERM);
        QVERIFY(spy.wait(2000));
        // The signal number is passed as the argument, so SIGTERM and SIGINT can be told apart.
        QCOMPARE(spy.first().first().toInt(), SIGTERM);
        ::raise(SIGINT);
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.last().first().toInt(), SIGINT);
    }
};

// A full widget application is needed, because several tests show real message boxes and dialogs.
QTEST_MAIN(ServicesTest)
#include "tst_shell_services.moc"
