// The journal report read back: the workbook is a zip of XML (defined names, rows, frozen caption rows, the
// picture), the text file has one line per row with quoted fields.
#include "JournalFixture.h"
#include "journal/JournalExport.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using rc::journal::ExportRequest;
using rc::journal::JournalExport;
using rc::journal::JournalFilter;
using rc::journal::JournalQueries;

namespace {

// A member of a zip file, read with the unzip tool; empty when missing.
QByteArray zipMember(const QString& zip, const QString& member)
{
    // unzip -p writes the member to standard output; a timeout after 30 s or a non-zero exit (such
    // as a missing member or no unzip tool) gives an empty result.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, member});
    if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0)
        return {};
    return unzip.readAllStandardOutput();
}

} // namespace

class JournalExportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void workbook();
    void textFile();
    void stopping();

private:
    // Built once in initTestCase and shared by every slot; the slots only read it.
    std::unique_ptr<JournalFixture> m_f;
    int m_device = 0;
    // Keeps only m_device over 1 and 2 July 2024; workbook uses it unchanged, and textFile narrows
    // a copy of it to one day.
    JournalFilter m_filter;
};

void JournalExportTest::initTestCase()
{
    m_f = std::make_unique<JournalFixture>();
    const int ring = m_f->addRing(QStringLiteral("Кольцо"));
    m_device = m_f->addDevice(ring, QStringLiteral("Узел, \"первый\""), QStringLiteral("100001"));
    const int other = m_f->addDevice(ring, QStringLiteral("Узел 2"), QStringLiteral("100002"));
    const QDateTime t0(QDate(2024, 7, 1), QTime(12, 0));
    // The 5,000 inserts share one transaction, committed below.
    rc::db::WriteTransaction tx(m_f->db());
    // Event i falls i minutes after 12:00 on 1 July. Each i divisible by 3 goes to the other
    // device, the rest to m_device. The option alternates between 1 (even i) and 2 (odd i).
    for (int i = 0; i < 5000; ++i)
        m_f->event(QStringLiteral("событие %1").arg(i), t0.addSecs(i * 60), i % 3 == 0 ? other : m_device, 1,
                   1 + i % 2, ring);
    tx.commit();
    m_filter = JournalFilter::initial(m_f->db(), 0, QDate::currentDate());
    m_filter.pointsOn = true;
    m_filter.setPointChecked(m_device, true);
    m_filter.periodOn = true;
    m_filter.from = t0.date();
    // The end day is included, so the period runs from 12:00 on 1 July to the end of 2 July: 2,160
    // minutes, i = 0..2159.
    m_filter.to = t0.date().addDays(1);
}

void JournalExportTest::workbook()
{
    QTemporaryDir out;
    ExportRequest request;
    request.path = out.filePath(QStringLiteral("отчёт.xlsx"));
    request.scope = JournalQueries::scope(m_f->db(), m_filter);
    const qint64 rows = request.scope.count;
    // Of i = 0..2159, the 720 multiples of 3 belong to the other device, which leaves 1,440 rows.
    QCOMPARE(rows, 2160 * 2 / 3); // a day and a half of rows every minute, two of every three of the half-set
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    request.chartPng = out.filePath(QStringLiteral("chart.png"));
    QVERIFY(picture.save(request.chartPng));

    QList<qint64> progress;
    const rc::journal::ExportResult result =
        JournalExport::write(m_f->db(), request, [&](qint64 done, qint64 total) {
            progress << done;
            return total == rows;
        });
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.rows, rows);
    // The last progress call reports every row as done.
    QCOMPARE(progress.last(), rows);

    const QString workbook = QString::fromUtf8(zipMember(request.path, QStringLiteral("xl/workbook.xml")));
    QVERIFY2(!workbook.isEmpty(), "the workbook is not a zip with xl/workbook.xml (is unzip installed?)");
    auto defined = [&](const QString& name) {
        const QRegularExpression re(
            QStringLiteral("<definedName name=\"%1\">([^<]*)</definedName>").arg(name));
        // Sheet names are quoted in the formula; the XML escapes the quote as &apos;, and it is
        // turned back here so the strings can be compared.
        return re.match(workbook).captured(1).replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    };
    // Data starts on row 3, below the title and caption rows, and fills seven columns, so 1,440
    // rows end on row 1,442.
    QCOMPARE(defined(QStringLiteral("RangeOrder")), QStringLiteral("'Статистика'!$A$3:$G$%1").arg(rows + 2));
    QCOMPARE(defined(QStringLiteral("RangeOrder1")), QStringLiteral("'Фильтр'!$A$2:$C$2"));
    QCOMPARE(defined(QStringLiteral("RangeOrder2")), QStringLiteral("'Фильтр'!$A$5:$B$5"));

    const QByteArray sheet = zipMember(request.path, QStringLiteral("xl/worksheets/sheet1.xml"));
    // The title row and the caption row, plus one per data row.
    QCOMPARE(sheet.count("<row "), rows + 2);
    QVERIFY(sheet.contains("ySplit=\"2\"")); // the title and caption rows are frozen
    QVERIFY(sheet.contains("<col "));        // column widths are set
    // The trailing '<' ends the cell text, so "событие 10" and the like do not match; event 1
    // belongs to m_device, while event 3 (3 % 3 == 0) belongs to the other device.
    QVERIFY(QString::fromUtf8(sheet).contains(QStringLiteral("событие 1<")));
    QVERIFY(!QString::fromUtf8(sheet).contains(QStringLiteral("событие 3<"))); // the other half-set's row
    const QString filter =
        QString::fromUtf8(zipMember(request.path, QStringLiteral("xl/worksheets/sheet2.xml")));
    QVERIFY(filter.contains(QStringLiteral("c 01.07.2024 по 02.07.2024")));
    // The quotes in the half-set name may be written raw or escaped.
    QVERIFY(filter.contains(QStringLiteral("Узел, \"первый\"")) ||
            filter.contains(QStringLiteral("Узел, &quot;первый&quot;")));
    QVERIFY(filter.contains(QStringLiteral("все категории")));
    // The chart PNG is stored inside the workbook as a media member.
    QVERIFY(!zipMember(request.path, QStringLiteral("xl/media/image1.png")).isEmpty());
}

void JournalExportTest::textFile()
{
    QTemporaryDir out;
    ExportRequest request;
    // The extension is upper-case, yet the text format is still chosen.
    request.path = out.filePath(QStringLiteral("journal.CSV"));
    JournalFilter one = m_filter;
    // From 12:00 to the end of 1 July is 720 minutes; two thirds of them, 480 rows, belong to
    // m_device.
    one.to = one.from; // one day
    request.scope = JournalQueries::scope(m_f->db(), one);
    const rc::journal::ExportResult result = JournalExport::write(m_f->db(), request);
    QVERIFY2(result.ok, qPrintable(result.error));
    QFile file(request.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // SkipEmptyParts drops the empty string after the final CRLF, leaving 480 rows plus the
    // header.
    QCOMPARE(lines.size(), 720 * 2 / 3 + 1);
    QCOMPARE(lines.first(),
             QStringLiteral("Пользователь,Оптическое кольцо,Пункт связи,Категория,Опции,Событие,Дата"));
    // Event 1 has an empty user. Its half-set name is quoted, with each inner quote doubled.
    // Category 1 and option 2 (from 1 + 1 % 2) are shown by name, and the text file writes the
    // date as yyyy-MM-dd HH:mm:ss.
    QCOMPARE(lines.at(1), QStringLiteral(",Кольцо,\"Узел, \"\"первый\"\"\",Ошибки по оптике,Восток,событие 1,"
                                         "2024-07-01 12:01:00"));
}

void JournalExportTest::stopping()
{
    QTemporaryDir out;
    ExportRequest request;
    request.path = out.filePath(QStringLiteral("stopped.xlsx"));
    // The initial filter has every switch off, so the scope covers the whole journal.
    request.scope =
        JournalQueries::scope(m_f->db(), JournalFilter::initial(m_f->db(), 0, QDate::currentDate()));
    const rc::journal::ExportResult result =
        JournalExport::write(m_f->db(), request, [](qint64, qint64) { return false; });
    QVERIFY(!result.ok);
    QVERIFY(!QFile::exists(request.path));
    // A folder that cannot be written: an error, not a success.
    request.path = out.filePath(QStringLiteral("missing/folder/report.xlsx"));
    QVERIFY(!JournalExport::write(m_f->db(), request).ok);
    request.path = out.filePath(QStringLiteral("missing/folder/report.csv"));
    QVERIFY(!JournalExport::write(m_f->db(), request).ok);
}

QTEST_GUILESS_MAIN(JournalExportTest)
#include "tst_journal_export.moc"
