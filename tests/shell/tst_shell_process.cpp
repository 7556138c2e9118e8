/*
 * Starts the built ringcenter program as separate processes that share one temporary home folder,
 * which initTestCase prepares, and checks what they do from the outside. It checks what they print
 * on stderr and stdout, their exit codes, and the rows they leave in the statistics table of their
 * data folder. waitForText collects stderr until a given phrase appears, so each test waits for
 * "started" before acting on a process. journal reads the statistics table after the process has
 * ended.
 */
#include "Programs.h"
#include "db/Connection.h"
#include "db/Database.h"
#include "db/SqlUtil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

// The ringcenter program itself, started as separate processes on a private runtime folder.
class ProcessTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    QString program() const { return QStringLiteral(RC_BIN_DIR "/ringcenter"); }

    // Launches the program with the shared home folder and the given arguments, and fails the test
    // if the launch fails.
    void startProcess(QProcess& process, const QStringList& args) const
    {
        QVERIFY(rc::testing::startRingcenter(process, m_dir.path(), args));
    }

    // Reads stderr in 200 ms slices and appends it to seen until text shows up, the process ends,
    // or 20 seconds pass. Because seen is kept by the caller, a later call on the same buffer also
    // finds phrases that arrived before it.
    static bool waitForText(QProcess& process, QByteArray& seen, const QByteArray& text)
    {
        QElapsedTimer timer;
        timer.start();
        while (!seen.contains(text) && timer.elapsed() < 20000) {
            if (process.state() == QProcess::NotRunning)
                break;
            process.waitForReadyRead(200);
            seen += process.readAllStandardError();
        }
        return seen.contains(text);
    }

    QStringList journal(const QString& dataFolder) const
    {
        // Opens its own connection under the name "check", apart from the program's. It is only
        // called after the program has exited.
        rc::db::Connection connection(dataFolder, "check");
        QSqlQuery q =
            rc::db::execOrThrow(connection.database(), "select ntract, event from statistics order by kod");
        QStringList rows;
        // Each row becomes "ntract:event" in kod order, so an empty event gives a row such as
        // "66:".
        while (q.next())
            rows << q.value(0).toString() + ':' + q.value(1).toString();
        return rows;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // All processes share this home, so their settings land under its config folder.
        QVERIFY(rc::testing::prepareRingcenterHome(m_dir.path()));
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
    }

    void secondStartAndOrderlyEnd_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void secondStartAndOrderlyEnd()
    {
        QFETCH(int, signalNumber);
        // Each signal gets its own data folder, so one row's journal never holds entries from the
        // other.
        const QString data = m_dir.filePath(QStringLiteral("data-%1").arg(signalNumber));

        QProcess first;
        startProcess(first, {"--data", data});
        QByteArray firstErr;
        QVERIFY2(waitForText(first, firstErr, "ringcenter: started"), firstErr.constData());

        QProcess second;
        startProcess(second, {"--data", data});
        // A second copy on the same data folder must not stay running: it exits on its own with
        // code 0 after handing over to the first copy.
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // Worded for a desktop without a system tray, under the program's caption.
        const QString said = QString::fromUtf8(second.readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("Центр управления \"Магистраль-N4\": Это программа запущена!")),
                 qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("Её окно выведено на передний план.")), qPrintable(said));
        QVERIFY(!said.contains(QStringLiteral("системной панели")));
        // The first copy must log that it was asked to come forward. This shows the request
        // reached it and was not only printed by the second copy.
        QVERIFY2(waitForText(first, firstErr, "asked this copy to come to the front"), firstErr.constData());

        ::kill(static_cast<pid_t>(first.processId()), signalNumber);
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        // An orderly end, for either signal, leaves exactly these three journal rows in this
        // order.
        QCOMPARE(journal(data), (QStringList{"66:", "68:Завершение работы пользователя", "67:"}));
        QVERIFY(QFile::exists(m_dir.filePath("config/N4Shell.conf")));

        // The guard is free again: a new start runs.
        QProcess third;
        // A new start on the same folder succeeds only if the first copy released the
        // single-instance lock on its way out.
        startProcess(third, {"--data", data});
        QByteArray thirdErr;
        QVERIFY2(waitForText(third, thirdErr, "ringcenter: started"), thirdErr.constData());
        third.terminate();
        QVERIFY(third.waitForFinished(20000));
        QCOMPARE(third.exitCode(), 0);
    }

    // With live users and no tray the first login prompt is open when SIGTERM arrives: the prompt
    // is closed, the end journalled, the single-instance lock released.
    void sigtermWhileTheFirstLoginIsOpen()
    {
        const QString data = m_dir.filePath(QStringLiteral("data-login"));
        // The program is given a folder that already holds a database with one user, which makes
        // it open the login prompt.
        QVERIFY(QDir().mkpath(data));
        {
            rc::db::Database db(data, QStringLiteral("prepare"));
            rc::db::execOrThrow(
                db.database(), QStringLiteral("insert into users (name, psw, rights) values (?, ?, ?)"),
                {QStringLiteral("Оператор"), QStringLiteral("op"), QStringLiteral("01") + QString(98, u'0')});
        }
        QProcess center;
        startProcess(center, {"--data", data});
        QByteArray err;
        QVERIFY2(waitForText(center, err, "ringcenter: started"), err.constData());
        QTest::qWait(300); // the prompt opens in the event loop
        ::kill(static_cast<pid_t>(center.processId()), SIGTERM);
        QVERIFY2(center.waitForFinished(20000), "still running after SIGTERM");
        QCOMPARE(center.exitStatus(), QProcess::NormalExit);
        QCOMPARE(center.exitCode(), 0);
        // The journal is the same as after an end without a login prompt, so the open prompt did
        // not block the orderly end.
        QCOMPARE(journal(data), (QStringList{"66:", "68:Завершение работы пользователя", "67:"}));

        QProcess again;
        startProcess(again, {"--data", data});
        QByteArray againErr;
        QVERIFY2(waitForText(again, againErr, "ringcenter: started"), againErr.constData());
        again.terminate();
        QVERIFY(again.waitForFinished(20000));
        QCOMPARE(again.exitCode(), 0);
    }

    void commandLine()
    {
        QProcess help;
        // Help goes to stdout with exit code 0. An unknown argument goes to stderr with exit code
        // 2.
        startProcess(help, {"--help"});
        QVERIFY(help.waitForFinished(20000));
        QCOMPARE(help.exitCode(), 0);
        QVERIFY(help.readAllStandardOutput().contains("--data DIR"));

        QProcess wrong;
        startProcess(wrong, {"--bogus"});
        QVERIFY(wrong.waitForFinished(20000));
        QCOMPARE(wrong.exitCode(), 2);
        QVERIFY(wrong.readAllStandardError().contains("unknown argument: --bogus"));
    }
};

// No widgets are created here, because the program runs in its own processes.
QTEST_GUILESS_MAIN(ProcessTest)
#include "tst_shell_process.moc"
