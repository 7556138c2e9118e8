// The ringsim program as people start it: a scenario file, a TELNET session to the gateway and the control
// socket.
#include "SimClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The ring and the control socket both ask for port 0, so the program picks free ports and prints
// them; the test reads those ports back from its output. Half-set 200001 carries an e1 board,
// which the vcfg check below relies on.
const char* const Scenario = R"({
  "clock": "real",
  "control": {"address": "127.0.0.1", "port": 0},
  "rings": [{
    "name": "p", "address": "127.0.0.2", "port": 0,
    "timing": {"connMs": 0, "notifyMs": 5},
    "halfSets": [{"serial": "200001", "boards": ["e1", "none", "none"]},
                 {"serial": "200002", "boards": ["eth6", "none", "none"]}]
  }]
})";

// Path of the ringsim executable under the build's binary folder.
const QString Program = QStringLiteral(RC_BIN_DIR "/ringsim");

} // namespace

class RingSimProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void startsFromAScenarioAndAnswers()
    {
        // The scenario file lives in a temporary folder that is removed when `dir` goes out of
        // scope, after the process has been stopped.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("ring.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Scenario);
        file.close();

        QProcess process;
        QByteArray output;
        // Standard output arrives in pieces, so every chunk is appended to `output`, which the
        // later checks search.
        connect(&process, &QProcess::readyReadStandardOutput, this,
                [&] { output += process.readAllStandardOutput(); });
        process.start(Program, {file.fileName()});
        QVERIFY(process.waitForStarted(5000));
        // QTRY keeps the event loop running, which lets the readyRead handler fill `output` while
        // the test waits for the "ready" line.
        QTRY_VERIFY_WITH_TIMEOUT(output.contains("ready\n"), 10000);
        const QRegularExpressionMatch ring =
            QRegularExpression(QStringLiteral("ring p: 127\\.0\\.0\\.2:(\\d+)"))
                .match(QString::fromLatin1(output));
        const QRegularExpressionMatch control =
            QRegularExpression(QStringLiteral("control: 127\\.0\\.0\\.1:(\\d+)"))
                .match(QString::fromLatin1(output));
        // On failure the program's whole output is printed, showing what it announced instead.
        QVERIFY2(ring.hasMatch() && control.hasMatch(), output.constData());

        SimClient client;
        QVERIFY(
            client.connectTo(QHostAddress(QStringLiteral("127.0.0.2")), quint16(ring.captured(1).toUInt())));
        // A fresh session starts at the first half-set of the scenario, so the prompt carries its
        // serial.
        QCOMPARE(client.buffer.lastPrompt(), QStringLiteral("200001>"));
        QVERIFY(client.run(rc::link::cmd::vcfg()));
        QVERIFY(client.text().contains(QStringLiteral("CARD 1: 22 E1 PORTS")));
        // conn moves the session to the second half-set; the prompt must follow.
        QVERIFY(client.run(rc::link::cmd::conn(u"200002")));
        QCOMPARE(client.buffer.lastPrompt(), QStringLiteral("200002>"));

        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(control.captured(1).toUInt()));
        QVERIFY(socket.waitForConnected(5000));
        // The control protocol is one JSON object per line, and each request gets a one-line
        // answer.
        socket.write("{\"op\":\"log\"}\n");
        QTRY_VERIFY(socket.canReadLine());
        const QJsonObject log = QJsonDocument::fromJson(socket.readLine()).object();
        QVERIFY(log["ok"].toBool());
        const QJsonArray entries = log["entries"].toArray();
        // The log holds exactly the two commands sent so far, vcfg and then conn, in that order.
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[1]["text"].toString(), QStringLiteral("conn 200002"));

        // The commands are shown as they come.
        QTRY_VERIFY(output.contains("[p] 200001> conn 200002"));
        // The process is stopped explicitly so that it does not outlive the test and its temporary
        // scenario folder.
        process.terminate();
        QVERIFY(process.waitForFinished(5000));
    }

    void refusesABadScenario()
    {
        QProcess process;
        // A missing scenario file must end with exit code 1 and an error message that names the
        // path.
        process.start(Program, {QStringLiteral("/nonexistent/ring.json")});
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(process.readAllStandardError().contains("/nonexistent/ring.json"));

        // Starting with no arguments must give exit code 2, a different code from a scenario that
        // cannot be read.
        process.start(Program, {});
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(RingSimProgramTest)
#include "tst_ringsim_program.moc"
