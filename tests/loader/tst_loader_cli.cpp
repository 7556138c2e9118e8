// "boardloader --cli" end to end: the real program against the board simulator of this process.
#include "BoardSim.h"
#include "loader/CommandLine.h"
#include "loader/Firmware.h"
#include "loader/PasswordFile.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>
#include <memory>

using namespace loader;

namespace {

// Outcome of one run of the program: exitCode stays -1 when the process does not start or is
// killed after the time-out, and becomes -2 when it crashes. out and err hold its standard output
// and standard error, decoded as UTF-8.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Binding to port 0 lets the system pick an unused loopback port. The probe socket closes on
// return, so the number it got is free for the program to bind.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

} // namespace

class CliTest : public QObject
{
    Q_OBJECT
private:
    // Working folder of the program, holding its password file, its config folder and the firmware
    // files. It lives as long as the test object, across all slots.
    QTemporaryDir dir_;
    // Replaced by each init() through newBoard(). noBoard() empties it so that no board answers.
    std::unique_ptr<boardsim::BoardSim> sim_;
    // Port the program is told to listen on, also given to the simulator as its loader port.
    quint16 listenPort_ = 0;

    // Port 0 for each socket lets the simulator take free ones, and 100 ms announcements keep the
    // wait for the first one short. A failed start is recorded as a test failure and ends this
    // method before the listen port is chosen.
    void newBoard(int flashPower = 23)
    {
        boardsim::Options o;
        o.loaderPort = 0;
        o.commandPort = 0;
        o.announcePort = 0;
        o.announceIntervalMs = 100;
        o.flashPower = flashPower;
        sim_ = std::make_unique<boardsim::BoardSim>(o);
        QVERIFY(sim_->start());
        listenPort_ = freeUdpPort();
        sim_->setLoaderPort(listenPort_);
    }

    // Runs the built program with the temporary folder as working directory, so its data.dll is
    // found there. XDG_CONFIG_HOME points inside that folder, so settings written by a run stay
    // out of the user's own. The fixed options come first and a test's arguments after them, so a
    // test's own --timeout follows the default 10. Without a simulator the board port is 1, where
    // nothing here listens.
    Run boardloader(const QStringList& args, const QByteArray& input = {}, int timeoutMs = 30000)
    {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
        p.setProcessEnvironment(env);
        QStringList all{"--cli",         "--no-arp",
                        "--listen-port", QString::number(listenPort_),
                        "--board-port",  QString::number(sim_ ? sim_->commandPort() : 1),
                        "--timeout",     "10"};
        all += args;
        if (sim_)
            sim_->forgetLoader(); // a new loader: the board announces itself again
        // RC_BIN_DIR is a compile-time string joined to the program name by literal concatenation.
        p.start(QStringLiteral(RC_BIN_DIR "/boardloader"), all);
        Run run;
        // A program that fails to start is reported with exit code -1, without waiting.
        if (!p.waitForStarted(5000))
            return run;
        // The input is what a user would type, such as passwords one per line. Closing the channel
        // lets a read past its end see end of input instead of blocking.
        p.write(input);
        p.closeWriteChannel();
        // Waiting on the spy spins this process's event loop, which the in-process simulator needs
        // in order to answer the child. waitForFinished alone would block that loop.
        QSignalSpy finished(&p, &QProcess::finished);
        // A run that outlives timeoutMs is killed and reported with exit code -1.
        if (!finished.wait(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            return run;
        }
        run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        run.out = QString::fromUtf8(p.readAllStandardOutput());
        run.err = QString::fromUtf8(p.readAllStandardError());
        return run;
    }

    // Writes size bytes of fill, except that every seventh byte from index 0 holds its index
    // divided by 7, truncated to char. This keeps the content varied: byte 14 is 2 and byte 700 is
    // 100. Returns an empty path when the file cannot be created.
    QString firmware(const QString& name, int size, char fill)
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        QByteArray bytes(size, fill);
        for (int i = 0; i < size; i += 7)
            bytes[i] = char(i / 7);
        f.write(bytes);
        return path;
    }

    // Rewrites data.dll in the working folder. The empty default password is the one init() uses.
    void openAccess(const QString& password = {})
    {
        QVERIFY(PasswordFile::write(dir_.filePath("data.dll"), password, 1000));
    }

private slots:
    // Runs before each test slot, so every slot starts with an empty-password data.dll and a fresh
    // simulator with flash power 23.
    void init()
    {
        openAccess();
        newBoard();
    }

    // Each step is a separate run of the program against the same simulator, so the table left by
    // one command is what the next one sees.
    void uploadDeleteAndInfo()
    {
        const QString pp = firmware("pp5.mem", 150000, 'p');
        const QString om = firmware("om3.rbf", 30001, 'o');
        Run run = boardloader({"upload", pp, om});
        QCOMPARE(run.exitCode, int(CliOk));
        // Empty lines are skipped, so exactly these three messages must appear, in this order.
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines, (QStringList{"Связь с платой установлена.",
                                     "Загрузка файла " + pp + "...  успешно завершена.",
                                     "Загрузка файла " + om + "...  успешно завершена."}));
        const auto table = sim_->table();
        QCOMPARE(table.size(), 2);
        QFile f(pp);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The simulator holds the prepared image without its last 8 bytes, so the comparison uses
        // that prefix.
        const QByteArray image = prepareImage(f.readAll()).bytes;
        QCOMPARE(sim_->storedImage(table[0]), image.left(image.size() - 8));

        run = boardloader({"delete", "om3.rbf"});
        QCOMPARE(run.exitCode, int(CliOk));
        QVERIFY(run.out.contains("Удаление файла om3.rbf ... завершено.\n"));
        // Deleting only marks the record. table()[1] is om3.rbf, the second file uploaded.
        QVERIFY(sim_->table()[1].deleted);

        run = boardloader({"info"});
        QCOMPARE(run.exitCode, int(CliOk));
        QVERIFY(run.out.contains("Заводской номер: 000123\n"));
        QVERIFY(run.out.contains("Подключение: первичное 192.168.154.1 255.255.255.0 192.168.154.124\n"));
        QVERIFY(run.out.contains("\tПрограмма процессора\t5\tpp5.mem\t"));
        // The module whose record was just deleted is shown as absent in the info listing.
        QVERIFY(run.out.contains("\tКонфигурация Альтеры основного модуля\t\tОтсутствует\t\t\n"));

        // An argument that is neither stored name ends with CliRefused, not CliUsage.
        run = boardloader({"delete", "7"});
        QCOMPARE(run.exitCode, int(CliRefused));

        // Packing drops the deleted records and moves what follows them down.
        run = boardloader({"delete", "pp5.mem"});
        QCOMPARE(run.exitCode, int(CliOk));
        // With both records deleted, this upload appends a third, so the table holds pp5
        // (deleted), om3 (deleted), om3. Pack must leave only that last one.
        run = boardloader({"upload", om});
        QCOMPARE(run.exitCode, int(CliOk));
        run = boardloader({"pack"});
        QCOMPARE(run.exitCode, int(CliOk));
        const auto packed = sim_->table();
        QCOMPARE(packed.size(), 1);
        QVERIFY(!packed[0].deleted);
        QFile o(om);
        QVERIFY(o.open(QIODevice::ReadOnly));
        const QByteArray omImage = prepareImage(o.readAll()).bytes;
        QCOMPARE(sim_->storedImage(packed[0]), omImage.left(omImage.size() - 8));
    }

    void refusals()
    {
        const QString capital = firmware("PP5.MEM", 100, 'x');
        Run run = boardloader({"upload", capital});
        QCOMPARE(run.exitCode, int(CliRefused));
        QVERIFY(run.out.contains("Неверное имя файла прошивки : PP5.MEM\n"));
        run = boardloader({"upload", dir_.filePath("none.mem")});
        QCOMPARE(run.exitCode, int(CliRefused));
        QVERIFY(run.out.contains("Выбранный файл не существует.\n"));
        run = boardloader({"frobnicate"});
        QCOMPARE(run.exitCode, int(CliUsage));
        // netset takes an address, a mask and a gateway, so a lone address is a usage error.
        run = boardloader({"netset", "1.2.3.4"});
        QCOMPARE(run.exitCode, int(CliUsage));
        run = boardloader({"--help"});
        QCOMPARE(run.exitCode, int(CliOk));
        QVERIFY(run.out.contains("--timeout SECONDS"));
        // None of these runs got as far as sending command 7 to the board.
        QCOMPARE(sim_->commandCount(7), 0);
    }

    void networkParameters()
    {
        Run run = boardloader({"netset", "192.168.1.10", "255.255.255.0", "192.168.1.1"});
        QCOMPARE(run.exitCode, int(CliOk));
        QVERIFY(run.out.contains("Сетевые параметры записаны.\n"));
        // The simulator keeps the block as address, gateway, mask, unlike the command line's
        // address, mask, gateway.
        QCOMPARE(sim_->network(),
                 (std::array<quint8, 12>{192, 168, 1, 10, 192, 168, 1, 1, 255, 255, 255, 0}));

        run = boardloader({"netget"});
        QCOMPARE(run.exitCode, int(CliOk));
        QVERIFY(
            run.out.contains("IP адрес: 192.168.1.10\nМаска подсети: 255.255.255.0\nШлюз: 192.168.1.1\n"));

        // The octet 256 is out of range. These input refusals go to standard error, while board
        // results go to standard output.
        run = boardloader({"netset", "192.168.1.256", "255.255.255.0", "192.168.1.1"});
        QCOMPARE(run.exitCode, int(CliRefused));
        QVERIFY(run.err.contains("Неверно введён IP адрес."));
        run = boardloader({"netset", "192.168.1.2", "255.255.255.0", "192.168.1"});
        QCOMPARE(run.exitCode, int(CliRefused));
        QVERIFY(run.err.contains("Неверно введён шлюз."));

        // The simulator fails the next network write, which maps to CliBoardFailed rather than
        // CliRefused.
        sim_->failNextNetworkWrite();
        run = boardloader({"netset", "192.168.1.11", "255.255.255.0", "192.168.1.1"});
        QCOMPARE(run.exitCode, int(CliBoardFailed));
        QVERIFY(run.out.contains("Ошибка записи сетевых параметров.\n"));
    }

    void silentBoard()
    {
        const QString pp = firmware("pp6.mem", 150000, 's');
        // After ten packets the board stops answering mid-transfer, so the 150000-byte file never
        // gets a table record.
        sim_->goSilentAfterPackets(10);
        const Run run = boardloader({"upload", pp});
        QCOMPARE(run.exitCode, int(CliLinkLost));
        QVERIFY(run.out.contains("Связь с платой потеряна в процессе загрузки.\n"));
        QVERIFY(sim_->table().isEmpty());
    }

    // A board that reports an error, or one that is slow but answering.
    void faultyBoard_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("a data packet changed on its way") << "corrupt" << int(CliBoardFailed);
        // Each window write takes 1 s; three of them outlast a time-out of 2 s that is per reply.
        QTest::newRow("slow window writes") << "slow" << int(CliOk);
    }
    // The 400000-byte file takes three command 7s in both rows. A changed packet does not stop the
    // later windows from being sent, and slow writes still succeed because the time-out applies to
    // each reply.
    void faultyBoard()
    {
        QFETCH(QString, fault);
        QFETCH(int, exitCode);
        const QString pp = firmware("pp7.mem", 400000, 'w');
        if (fault == "corrupt")
            sim_->corruptNextPacket();
        else
            sim_->setWindowWriteDelayMs(1000);
        const Run run = boardloader({"--timeout", "2", "upload", pp});
        QCOMPARE(run.exitCode, exitCode);
        // The success text appears exactly when the expected exit code is CliOk.
        QCOMPARE(run.out.contains(" успешно завершена."), exitCode == CliOk);
        QCOMPARE(sim_->commandCount(7), 3);
    }

    void noBoard()
    {
        // With the simulator gone no board announces itself, and the one-second time-out ends the
        // wait with CliNoBoard.
        sim_.reset();
        const Run run = boardloader({"--timeout", "1", "info"});
        QCOMPARE(run.exitCode, int(CliNoBoard));
    }

    void leavingLoaderMode()
    {
        // With no firmware installed the exit is refused. Once images of types 0, 1 and 2 are
        // installed it succeeds and the simulator leaves loader mode.
        Run run = boardloader({"exit-loader"});
        QCOMPARE(run.exitCode, int(CliRefused));
        QVERIFY(run.out.contains("Выход из ручного режима не осуществлён.\nПроверьте наличие"));
        QVERIFY(sim_->installFirmware(0, 1, QByteArray(100, 'p')));
        QVERIFY(sim_->installFirmware(1, 1, QByteArray(100, 'o')));
        QVERIFY(sim_->installFirmware(2, 1, QByteArray(100, 'e')));
        run = boardloader({"exit-loader"});
        QCOMPARE(run.exitCode, int(CliOk));
        QVERIFY(run.out.endsWith("Запуск управляющей программы.\n"));
        QVERIFY(!sim_->inLoaderMode());
    }

    // The password is read from standard input, one per line. A wrong one is refused before the
    // link message appears.
    void accessPassword()
    {
        openAccess(QStringLiteral("секрет"));
        Run run = boardloader({"info"}, "неверно\n");
        QCOMPARE(run.exitCode, int(CliAccessDenied));
        QVERIFY(run.err.contains("Пароль введен неверно."));
        QVERIFY(!run.out.contains("Связь с платой"));
        run = boardloader({"info"}, "секрет\n");
        QCOMPARE(run.exitCode, int(CliOk));

        // A new password through the command line; the old one must be given.
        run = boardloader({"password"}, "секрет\nновый\nновый\n");
        QCOMPARE(run.exitCode, int(CliOk));
        QVERIFY(run.out.contains("Пароль изменен"));
        run = boardloader({"info"}, "новый\n");
        QCOMPARE(run.exitCode, int(CliOk));
        // After the old password only one new line follows, 17 characters long, and the change is
        // refused.
        run = boardloader({"password"}, "новый\n12345678901234567\n");
        QCOMPARE(run.exitCode, int(CliRefused));

        // Without data.dll, and then with a 1023-byte file of 'x', access is denied, each case
        // with its own message on standard error.
        QFile::remove(dir_.filePath("data.dll"));
        run = boardloader({"info"});
        QCOMPARE(run.exitCode, int(CliAccessDenied));
        QVERIFY(run.err.contains("Не могу открыть файл data.dll в текущей директории."));
        QFile damaged(dir_.filePath("data.dll"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(1023, 'x'));
        damaged.close();
        run = boardloader({"info"});
        QCOMPARE(run.exitCode, int(CliAccessDenied));
        QVERIFY(run.err.contains("Файл data.dll поврежден."));
    }
};

// QTEST_GUILESS_MAIN builds a QCoreApplication, whose event loop serves both the simulator and the
// QProcess signals.
QTEST_GUILESS_MAIN(CliTest)
#include "tst_loader_cli.moc"
