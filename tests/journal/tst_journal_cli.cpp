// "ringcenter --export-journal" as a script runs it: no display, the period as dates, the exit status.
#include "JournalFixture.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

// Each row of exports_data runs the real binary once against a throwaway journal, so the command
// line, the period parsing and the exit status are all checked as a script would see them.
class JournalCliTest : public QObject
{
    Q_OBJECT

private slots:
    void exports_data();
    void exports();
};

namespace {

// Runs ringcenter without any display; returns the exit status.
int ringcenter(const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With all three variables removed the binary has no display server to reach, so the export
    // must finish without one instead of failing to start.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(RC_BIN_DIR "/ringcenter"), args);
    // A run still going after 60 s gives -1 and a crash gives -2 below; neither can equal the
    // expected 0, 1 or 2.
    if (!p.waitForFinished(60000))
        return -1;
    if (out)
        *out = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

} // namespace

void JournalCliTest::exports_data()
{
    QTest::addColumn<QStringList>("period");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("rows");
    // Three days of ten events give 30 rows; 2024-03-02 to 03.03.2024 covers days 2 and 3 (20
    // rows, with both date spellings accepted); from day 3 with no end leaves 10. The -1 counts
    // are never read, because status 2 skips the file checks.
    QTest::newRow("whole journal") << QStringList{} << 0 << 30;
    QTest::newRow("two days") << QStringList{"--from", "2024-03-02", "--to", "03.03.2024"} << 0 << 20;
    QTest::newRow("open end") << QStringList{"--from=2024-03-03"} << 0 << 10;
    QTest::newRow("reversed") << QStringList{"--from", "2024-03-03", "--to", "2024-03-02"} << 2 << -1;
    QTest::newRow("no date") << QStringList{"--from", "tomorrow"} << 2 << -1;
    QTest::newRow("unknown option") << QStringList{"--colour"} << 2 << -1;
}

void JournalCliTest::exports()
{
    QFETCH(QStringList, period);
    QFETCH(int, status);
    QFETCH(int, rows);
    QString folder;
    QTemporaryDir out;
    {
        JournalFixture f;
        folder = f.dir.path();
        // The folder must outlive the fixture, which closes its database at the end of this block
        // before the binary opens it; the last line of the test removes it.
        f.dir.setAutoRemove(false);
        for (int day = 1; day <= 3; ++day)
            for (int i = 0; i < 10; ++i)
                f.event(QStringLiteral("d%1, \"%2\"").arg(day).arg(i),
                        QDateTime(QDate(2024, 3, day), QTime(9, i)));
    }
    const QString csv = out.filePath(QStringLiteral("journal.csv"));
    QByteArray said;
    QCOMPARE(ringcenter(QStringList{"--export-journal", csv, "--data", folder} + period, &said), status);
    if (status == 0) {
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Lines end in CRLF; the count is the header line plus one per row.
        QCOMPARE(file.readAll().count("\r\n"), rows + 1);
        QVERIFY2(said.contains(QByteArray::number(rows) + " journal rows written"), said.constData());
        // The same as a workbook.
        QCOMPARE(ringcenter({"--export-journal", out.filePath("journal.xlsx"), "--data", folder}), 0);
        QVERIFY(QFileInfo(out.filePath("journal.xlsx")).size() > 0);
        // A folder without a database: an error, not an empty report.
        QTemporaryDir empty;
        // A missing database gives status 1, which sets it apart from the status 2 of rejected
        // arguments.
        QCOMPARE(ringcenter({"--export-journal", out.filePath("none.csv"), "--data", empty.path()}), 1);
        QVERIFY(!QFile::exists(out.filePath("none.csv")));
    } else {
        QVERIFY(!QFile::exists(csv));
    }
    QDir(folder).removeRecursively();
}

QTEST_GUILESS_MAIN(JournalCliTest)
#include "tst_journal_cli.moc"
