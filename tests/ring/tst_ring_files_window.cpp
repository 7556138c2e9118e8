// The ring and device files and the ring report as the operator meets them, on a started control centre
// (offscreen, real database): the frame's "Сохранить кольцо в файл" and "Создать кольцо из файла", the
// ring window's "Сохранить настройки в файл", "Восстановить настройки из файла" and "Печать".
#include "../shell/ShellFixture.h"
#include "PdfText.h"
#include "RingRows.h"
#include "ZipEntries.h"
#include "db/Schema.h"
#include "link/monitor/RequestBoard.h"
#include "ring/RingFileHandlers.h"
#include "ring/RingWindowManager.h"
#include "ring/TfmLoops.h"
#include "ring/TfmReportRing.h"
#include "ring/files/RingFile.h"
#include "ring/model/DemoRing.h"
#include "shell/KeptWindows.h"
#include "shell/RingDialogs.h"
#include "shell/RingFileCommands.h"
#include "shell/TfmFrameForm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace rc::ring;
using rc::shell::Answer;

namespace {

// A started control centre with the ring windows and the file commands installed.
struct FilesFixture
{
    ShellFixture f{true, false, false};
    RingWindowManager* rings = nullptr;

    // Every part is registered before start() is called: the ring window manager is handed to the
    // shell, the ring file handlers are installed on it, and the report window is added as a kept
    // window built by the lambda at the AfterFrame stage.
    FilesFixture()
    {
        rings = new RingWindowManager(f.ctx(), f.shell.get());
        f.shell->setRingWindows(rings);
        installRingFileHandlers(*rings);
        f.shell->keptWindows().add<TfmReportRing>(rc::shell::KeptWindows::Stage::AfterFrame,
                                                  [this] { return new TfmReportRing(f.ctx()); });
        f.shell->start();
    }
    rc::shell::ShellContext& ctx() { return f.ctx(); }
    rc::shell::RecordingMessageService& messages() { return f.messages; }
    // Runs a scalar query and converts it to int. It serves both for counts and for fetching one
    // kod, as in "select kod from namering where name='Юг'".
    int count(const QString& sql, const QVariantList& values = {}) { return f.scalar(sql, values).toInt(); }
    // Scans the journal for a row starting with the prefix. On a miss it prints every row with
    // qWarning, so a failing QVERIFY shows what was actually written.
    bool journalHas(const QString& prefix)
    {
        const QStringList rows = f.journal();
        for (const QString& row : rows)
            if (row.startsWith(prefix))
                return true;
        qWarning().noquote() << "journal:" << rows;
        return false;
    }
    // Returns null when openRing yields something other than a TfmLoops, which is why every caller
    // checks the result with QVERIFY.
    TfmLoops* open(int ring) { return qobject_cast<TfmLoops*>(rings->openRing(ring)); }
};

// Returns the UTF-8 text of the first entry whose name matches exactly. A missing entry gives an
// empty QString, so later startsWith or contains checks fail instead of crashing.
QString contentOf(const QList<rc::testing::ZipEntry>& entries, const QString& name)
{
    for (const auto& e : entries)
        if (e.name == name)
            return QString::fromUtf8(e.data);
    return {};
}

// The text of every paragraph and cell of content.xml, one per line.
QStringList paragraphs(const QString& contentXml)
{
    // Collects the character data between the start and end of each element whose local name is
    // "p", so the namespace prefix does not matter. Text of inner elements is appended while
    // inside, and an empty paragraph yields "", which the Ethernet table check relies on.
    QStringList out;
    QXmlStreamReader x(contentXml);
    QString text;
    bool inside = false;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("p")) {
            inside = true;
            // The buffer is reset at each paragraph start, so text outside paragraphs never leaks
            // into the next entry.
            text.clear();
        } else if (x.isCharacters() && inside) {
            text += x.text();
        } else if (x.isEndElement() && x.name() == QLatin1String("p")) {
            inside = false;
            out << text;
        }
    }
    return out;
}

} // namespace

// Each slot builds its own FilesFixture, so no database or window state carries over between
// slots. withoutADisplay runs the program as separate processes on its own temporary folders.
class TestRingFilesWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void saveRingsFromTheFrame();
    void createRingFromTheFrame();
    void deviceFileFromThePopup();
    void printTheRing();
    void printOneHalfSetAndCancel();
    void withoutADisplay();
};

void TestRingFilesWindow::initTestCase()
{
    // QtTest calls this before any slot, so every fixture sees the variable. Child processes also
    // inherit it, because run() passes QProcessEnvironment::systemEnvironment(), which reads the
    // current environment.
    qputenv("XDG_RUNTIME_DIR", QDir::tempPath().toUtf8());
}

void TestRingFilesWindow::saveRingsFromTheFrame()
{
    FilesFixture r;
    rc::testing::makeAwkwardRing(*r.ctx().database, "Север");
    rc::testing::makeAwkwardRing(*r.ctx().database, "Юг", "3000");
    const QString north = r.f.dir.filePath("north");
    // One target has no suffix and one already has ".n4lp", so both branches of the suffix
    // handling are exercised.
    const QString south = r.f.dir.filePath("south.n4lp");

    // Both rings ticked with "Все": one file each, the suffix added when missing.
    onNextModal<rc::shell::TfmExportFile>([](rc::shell::TfmExportFile* w) {
        // The handler runs once the export dialog is shown modally. The save button stays disabled
        // until a ring is ticked.
        QCOMPARE(w->list()->count(), 2);
        QVERIFY(!w->saveButton()->isEnabled());
        w->checkAll(true);
        QVERIFY(w->saveButton()->isEnabled());
        w->saveButton()->click();
    });
    // One file name is taken per saved ring, in order. The name without a suffix comes back as
    // north + ".n4lp", while the one with a suffix is used as is.
    r.messages().fileNames = {north, south};
    // trigger() returns only after the modal dialog has been handled, so the files can be checked
    // right away.
    r.f.shell->frame()->actSaveloopAll->trigger();
    QVERIFY(QFile::exists(north + ".n4lp"));
    QVERIFY(QFile::exists(south));
    QVERIFY(r.journalHas("70:Сохранение кольцо в файл:"));
    // One statistics row per saved ring, two in all.
    QCOMPARE(r.count("select count(*) from statistics where event='Сохранение кольцо в файл'"), 2);

    // An existing file is replaced only after "OK".
    QFile::resize(south, 10);
    // The file was cut to 10 bytes. With Cancel as the answer to the replace question, saveRing
    // returns false and the size stays 10.
    r.messages().answers = {Answer::Cancel};
    r.messages().fileNames = {south};
    QVERIFY(!rc::shell::RingFileCommands(r.ctx()).saveRing(
        r.count("select kod from namering where name='Юг'"), "Юг"));
    QCOMPARE(r.messages().lastText(), QStringLiteral("Файл \"%1\" уже существует. Заменить его?").arg(south));
    QCOMPARE(r.messages().shown.last().caption, QStringLiteral("Внимание!"));
    QCOMPARE(QFileInfo(south).size(), 10);
    // With Ok the file is rewritten; a size above 1000 bytes shows that the whole ring is back,
    // not the 10 truncated bytes.
    r.messages().answers = {Answer::Ok};
    r.messages().fileNames = {south};
    QVERIFY(rc::shell::RingFileCommands(r.ctx()).saveRing(r.count("select kod from namering where name='Юг'"),
                                                          "Юг"));
    QVERIFY(QFileInfo(south).size() > 1000);
}

void TestRingFilesWindow::createRingFromTheFrame()
{
    FilesFixture r;
    const rc::testing::AwkwardRing ring = rc::testing::makeAwkwardRing(*r.ctx().database, "Восток");
    const QString file = r.f.dir.filePath("east.n4lp");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The file is written straight from RingFile::write, without the dialogs, so the import source
    // carries the name "Восток", which is already taken in the database.
    out.write(rc::files::RingFile::write(r.ctx().db(), ring.ring));
    out.close();
    const int rings = r.count("select count(*) from namering");

    // The name is taken: "Название кольца" asks; "Отмена" creates nothing.
    onNextModal<rc::shell::TfmGetRingName>([](rc::shell::TfmGetRingName* w) { w->reject(); });
    r.messages().fileNames = {file};
    r.f.shell->frame()->actImportLoop->trigger();
    // The rejected name dialog leaves the namering count unchanged.
    QCOMPARE(r.count("select count(*) from namering"), rings);
    // The number of tables named LinkSetup… stays at two, so no table was made for the abandoned
    // ring.
    QCOMPARE(r.count("select count(*) from sqlite_master where type='table' and name like 'LinkSetup%'"), 2);

    // Another name: the ring is made, its window opens, the journal has both entries.
    onNextModal<rc::shell::TfmGetRingName>([](rc::shell::TfmGetRingName* w) {
        QCOMPARE(w->nameEdit()->text(), QStringLiteral("Восток"));
        // The padded input is stored trimmed: "  Восток 2 " becomes "Восток 2", as the name query
        // below confirms.
        w->nameEdit()->setText("  Восток 2 ");
        w->accept();
    });
    // importFile returns the new ring's kod, and 0 on failure, as the damaged-file case below
    // shows.
    const int kod = rc::shell::RingFileCommands(r.ctx()).importFile(file);
    QVERIFY(kod > 0);
    QCOMPARE(r.f.scalar("select name from namering where kod=?", {kod}).toString(),
             QStringLiteral("Восток 2"));
    // LoopForm(kod) finds the window the import opened. Its scene shows the three blocks of the
    // copied ring.
    TfmLoops* window = r.rings->LoopForm(kod);
    QVERIFY(window);
    QCOMPARE(window->scene()->blocks().size(), 3);
    QVERIFY(r.journalHas("70:Создание кольца из файла:"));
    QVERIFY(r.journalHas("70:Добавление нового оптического кольца:Восток 2:"));
    QCOMPARE(r.count("select kodloop from statistics where event='Создание кольца из файла'"), kod);
    // The gateway and the serial numbers belong to the first ring: cleared, with the reasons shown.
    QStringList warnings;
    for (const auto& shown : r.messages().shown)
        if (shown.caption == QStringLiteral("Внимание!"))
            warnings << shown.text;
    // Exactly two messages carry the caption "Внимание!", and the first one names the connection
    // parameters.
    QCOMPARE(warnings.size(), 2);
    QVERIFY(warnings[0].contains("Параметры соединения"));
    QCOMPARE(
        rc::testing::ringRows(r.ctx().db(), kod, {"Name", "IP", "localSerialnumber", "SerialNumber", "ring"}),
        rc::testing::ringRows(r.ctx().db(), ring.ring,
                              {"Name", "IP", "localSerialnumber", "SerialNumber", "ring"}));
    // The monitoring engine was held while the rows went in, and is free again.
    QVERIFY(!r.ctx().board || !r.ctx().board->frame().progressBusy);

    // A damaged file: the reason, and nothing made.
    QFile::resize(file, QFileInfo(file).size() - 7);
    // The message record is cleared, so lastText refers only to this import.
    r.messages().clear();
    QCOMPARE(rc::shell::RingFileCommands(r.ctx()).importFile(file), 0);
    // The message names the file by its file name, not by its full path; the count afterwards
    // shows only the earlier good import remains.
    QCOMPARE(r.messages().lastText(), QStringLiteral("Файл \"east.n4lp\" записан не полностью."));
    QCOMPARE(r.messages().shown.last().caption, QStringLiteral("Ошибка"));
    QCOMPARE(r.count("select count(*) from namering"), rings + 1);
}

void TestRingFilesWindow::deviceFileFromThePopup()
{
    FilesFixture r;
    const rc::testing::AwkwardRing ring = rc::testing::makeAwkwardRing(*r.ctx().database, "Кольцо");
    TfmLoops* w = r.open(ring.ring);
    QVERIFY(w);
    const QString file = r.f.dir.filePath("node.n4dv");

    w->setHoverBlock(ring.devices[0]);
    // Hovering over the first device and refreshing the popup enables the save and restore
    // commands for a single device.
    w->updatePopupItems(true);
    QVERIFY(w->popupAction(RingCommand::SaveToFile)->isEnabled());
    QVERIFY(w->popupAction(RingCommand::RestoreFromFile)->isEnabled());
    r.messages().fileNames = {file};
    // The command takes the next file name from the message service and reports success with true.
    QVERIFY(w->runCommand(RingCommand::SaveToFile));
    QVERIFY(QFile::exists(file));
    QVERIFY(r.journalHas("71:Экспортировал в файл:"));

    // Into the same ring: the name and then the serial number are asked again; "Отмена" makes nothing.
    const int devices = r.count("select count(*) from devices");
    onNextModal<rc::shell::TfmSerNum>([](rc::shell::TfmSerNum* s) { s->reject(); });
    r.messages().fileNames = {file};
    // Rejecting the serial-number dialog still makes runCommand return true, but no device row is
    // added.
    QVERIFY(w->runCommand(RingCommand::RestoreFromFile));
    QCOMPARE(r.count("select count(*) from devices"), devices);

    QStringList asked;
    // The second handler is registered from inside the first, so it catches the next dialog, which
    // only opens after the first is accepted. Each dialog records its label and proposed value.
    onNextModal<rc::shell::TfmSerNum>([&asked](rc::shell::TfmSerNum* s) {
        asked << s->label()->text() << s->valueEdit()->text();
        s->valueEdit()->setText("Узел 4");
        s->accept();
        onNextModal<rc::shell::TfmSerNum>([&asked](rc::shell::TfmSerNum* s2) {
            asked << s2->label()->text() << s2->valueEdit()->text();
            s2->valueEdit()->setText("200004");
            s2->accept();
        });
    });
    // Because the name clashes, the first dialog proposes the file's name "Узел \"1\", стойка 2!".
    // The second shows the default label and the saved serial 200001, which is replaced by 200004.
    const int id = DeviceFileCommands(r.ctx()).restoreFile(*w, file);
    QVERIFY(id > 0);
    QCOMPARE(
        asked,
        QStringList({"Имя устройства, указанное в файле, уже используется. Укажите другое имя устройства.",
                     QString::fromUtf8("Узел \"1\", стойка 2!"), rc::shell::TfmSerNum::defaultText(),
                     "200001"}));
    QCOMPARE(r.f.scalar("select name || ' ' || serialnumber || ' ' || diagramd0 || ' ' || diagramd1 from "
                        "devices where id=?",
                        {id})
                 .toString(),
             QStringLiteral("Узел 4 200004 0 0"));
    // Drawn without links, below the half-set it was saved from instead of on top of it, its rows
    // without cross-connection.
    QVERIFY(w->block(id));
    // The new block sits at least 60 below the source half-set, in the same column.
    QVERIFY(w->block(id)->pos().y() >= w->block(ring.devices[0])->pos().y() + 60);
    QCOMPARE(w->block(id)->pos().x(), w->block(ring.devices[0])->pos().x());
    // Four blocks: the ring's three plus the restored one.
    QCOMPARE(w->scene()->blocks().size(), 4);
    // linkSetupTable(ring.ring) names the per-ring table. The restored device owns two rows there,
    // both with platefrom=0.
    QCOMPARE(r.count(QStringLiteral("select count(*) from %1 where koddevice=? and platefrom=0")
                         .arg(rc::db::Schema::linkSetupTable(ring.ring)),
                     {id}),
             2);
    QVERIFY(r.journalHas("71:Импортировал из файла:"));
    QCOMPARE(r.count("select koddevice from statistics where event='Импортировал из файла'"), id);
}

void TestRingFilesWindow::printTheRing()
{
    FilesFixture r;
    const rc::testing::AwkwardRing ring = rc::testing::makeAwkwardRing(*r.ctx().database, "Печатное кольцо");
    TfmLoops* w = r.open(ring.ring);
    QVERIFY(w);
    const QString odt = r.f.dir.filePath("report.odt");
    QUrl opened;
    TfmReportRing* report = r.ctx().windows->get<TfmReportRing>();
    // The opener records the URL and reports success, so no viewer is started, and the test can
    // check which file would have been opened.
    report->setOpener([&opened](const QUrl& url) {
        opened = url;
        return true;
    });
    // Alphabetical, "Все" among the names: "ё" with "е", not after every other letter.
    report->prepare(*w);
    QStringList names;
    for (int i = 0; i < report->list()->count(); ++i)
        names << report->list()->itemText(i).left(4);
    QCOMPARE(names, (QStringList{"Все", "ёлка", "Узел", QString::fromUtf8("名前 😀").left(4)}));
    // Inside the modal, the click starts the report and returns while it is still running:
    // running() is true and the button and list are disabled.
    onNextModal<TfmReportRing>([&](TfmReportRing* window) {
        QCOMPARE(window->windowTitle(), QStringLiteral("Печать"));
        QCOMPARE(window->list()->currentText(), QStringLiteral("Все"));
        QCOMPARE(window->list()->currentData().toInt(), 0);
        QCOMPARE(window->list()->count(), 4);
        r.messages().fileNames = {odt};
        window->printButton()->click();
        QVERIFY(window->running());
        QVERIFY(!window->printButton()->isEnabled());
        QVERIFY(!window->list()->isEnabled());
    });
    // One Yes is queued for the question asked during the print run.
    r.messages().answers = {Answer::Yes};
    // runCommand returns once the modal has closed. The PDF is written next to the .odt with the
    // same base name, and that PDF is what the opener receives.
    QVERIFY(w->runCommand(RingCommand::Print));
    QVERIFY(!report->isVisible());
    QVERIFY(r.journalHas("70:Печать:"));
    QCOMPARE(r.messages().shown.last().caption, QStringLiteral("Печать"));
    QCOMPARE(opened, QUrl::fromLocalFile(r.f.dir.filePath("report.pdf")));

    // The document: mimetype first and stored, the picture, the content.
    const QList<rc::testing::ZipEntry> entries = rc::testing::zipEntries(odt);
    QVERIFY(entries.size() >= 5);
    QCOMPARE(entries.first().name, QStringLiteral("mimetype"));
    // Method 0 means the entry is stored without compression. OpenDocument requires this for a
    // mimetype entry placed first.
    QCOMPARE(entries.first().method, 0);
    QCOMPARE(entries.first().data, QByteArray("application/vnd.oasis.opendocument.text"));
    // The picture entry must start with the PNG signature, and the manifest must list it.
    QVERIFY(contentOf(entries, "Pictures/picture1.png").startsWith("\x89PNG"));
    QVERIFY(contentOf(entries, "META-INF/manifest.xml").contains("Pictures/picture1.png"));
    const QString content = contentOf(entries, "content.xml");
    const QStringList text = paragraphs(content);
    QCOMPARE(text.first(), QStringLiteral("Наименование кольца-Печатное кольцо"));
    QVERIFY(text.contains(QString::fromUtf8("Имя устройства: Узел \"1\", стойка 2!")));
    QVERIFY(text.contains("Серийный номер устройства: 200001"));
    // The heading appears three times here, and once when a single half-set is printed.
    QCOMPARE(text.count("Настройки основного модуля"), 3);
    // Identifiers in quotes when they are texts.
    const qsizetype j0 = text.indexOf("Маркер J0");
    QCOMPARE(text.mid(j0, 3), QStringList({"Маркер J0", "\"N4 !?:;\"", "1"}));
    // Synchronisation entries 3, 5, 0: two rows.
    const qsizetype sync = text.indexOf("Источник синхронизации");
    // Entries 3 and 5 become rows 1 and 2, each a number followed by its source; entry 0 adds no
    // row. The fifth item is therefore the next section's heading.
    QCOMPARE(text.mid(sync + 1, 5),
             QStringList({"1", "по приему с востока", "2", "управляется байтом установки частоты",
                          "Дополнительный канал Ethernet"}));
    // An E1 plate in slot 1: its table of 22 rows by 12 columns, port rows where their number says.
    const qsizetype e1 =
        text.indexOf(QStringLiteral("1 плата:Плата расширения на 22 потока Е1(2,048Мбит/с)"));
    QVERIFY(e1 > 0);
    // The header takes the 12 paragraphs after the plate title. The first port row starts at
    // offset 13, and its empty expected-marker cell shows up as "".
    QCOMPARE(text.mid(e1 + 1, 12).join("|"),
             QStringLiteral("Порт|Маркер J2|Ожидаемый маркер J2|Контроль приема маркера J2|"
                            "Ожидаемый тип нагрузки VC-12|BIP2|LOS|LOF|REI|RFI|RDI|AIS"));
    QCOMPARE(text.mid(e1 + 13, 12).join("|"),
             QStringLiteral("C1.1|\"a/b,c\"||выключен|2|выключен|включен|выключен|"
                            "выключен|выключен|выключен|выключен"));
    // A one-port Ethernet plate in slot 2: a port table of two rows, then the stream table.
    const qsizetype eth =
        text.indexOf(QStringLiteral("2 плата:Плата расширения на 1 порт Ethernet 10/100Base-T"));
    QVERIFY(eth > 0);
    // The one-port table has a header of three cells and a port row of three empty cells. The
    // seventh item, "Порт", begins the stream table, whose header continues with "Тракт" and
    // "Маркер J2".
    QCOMPARE(text.mid(eth + 1, 7),
             QStringList({"Порт", "Вывод ошибок на светодиод", "Число потоков", "", "", "", "Порт"}));
    QCOMPARE(text.mid(eth + 8, 2), QStringList({"Тракт", "Маркер J2"}));
    QVERIFY(content.count("<table:table ") > 20);
    // Sections start on new pages through fo:break-before="page".
    QVERIFY(content.contains("fo:break-before=\"page\""));

    // The PDF: pages, the picture, fonts embedded, and its text where a reader is at hand.
    QFile pdf(r.f.dir.filePath("report.pdf"));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    QVERIFY(bytes.startsWith("%PDF-"));
    QVERIFY(bytes.trimmed().endsWith("%%EOF"));
    // Page objects are counted in three spellings, since "/Page" may be followed by a newline, a
    // space or a slash. "/Type /Pages" is not counted, because an "s" follows.
    QVERIFY(bytes.count("/Type /Page\n") + bytes.count("/Type /Page ") + bytes.count("/Type /Page/") >= 5);
    QVERIFY(bytes.contains("/Subtype /Image"));
    // /FontFile2 is the PDF key for an embedded TrueType font program.
    QVERIFY(bytes.contains("/FontFile2"));
    const QStringList pages = rc::testing::pdfPagesText(bytes);
    QVERIFY(pages.size() >= 5);
    using rc::testing::withoutBlanks;
    // Both sides pass through withoutBlanks, so spacing and line breaks chosen by the layout do
    // not affect the comparison.
    QCOMPARE(withoutBlanks(pages[0]), withoutBlanks("Наименование кольца-Печатное кольцо"));
    QVERIFY2(withoutBlanks(pages[1]).startsWith(withoutBlanks("Имя устройства: Узел \"1\", стойка 2!")),
             qPrintable(pages[1].left(200)));
    QVERIFY(withoutBlanks(pages[1]).contains(
        withoutBlanks("1по приему с востока2управляется байтом установки частоты")));
    // The pages are joined because the E1 port row may land on any page.
    QVERIFY(withoutBlanks(pages.join("")).contains(withoutBlanks("C1.1\"a/b,c\"выключен2выключенвключен")));
    // Where poppler's reader is at hand, it reads the same.
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    // The check is skipped silently when pdftotext is not on the PATH. "-" sends its output to
    // stdout, and the wait is limited to 30 seconds.
    if (!pdftotext.isEmpty()) {
        QProcess tool;
        tool.start(pdftotext, {"-layout", pdf.fileName(), "-"});
        QVERIFY(tool.waitForFinished(30000));
        const QString plain = QString::fromUtf8(tool.readAllStandardOutput());
        QVERIFY2(plain.contains("Наименование кольца-Печатное кольцо"), qPrintable(plain.left(400)));
        QVERIFY(plain.contains("Маркеры"));
        QVERIFY(plain.contains("по приему с востока"));
        QVERIFY(plain.contains("C1.1"));
    }
}

void TestRingFilesWindow::printOneHalfSetAndCancel()
{
    FilesFixture r;
    const rc::testing::AwkwardRing ring = rc::testing::makeAwkwardRing(*r.ctx().database, "Малое");
    // This ring is big enough that its report is still running when cancel is pressed straight
    // after starting.
    const int big = rc::testing::makeFullRing(*r.ctx().database, "Большое", 32, 500000);
    TfmLoops* w = r.open(ring.ring);
    QVERIFY(w);
    TfmReportRing* report = r.ctx().windows->get<TfmReportRing>();

    // One half-set without plates: its section only, the bar's range is 64.
    const QString odt = r.f.dir.filePath("node.odt");
    report->prepare(*w);
    // The list item is chosen by its data, which is the device id of the third half-set.
    report->list()->setCurrentIndex(report->list()->findData(ring.devices[2]));
    r.messages().fileNames = {odt};
    // reportEnded carries a success flag, which is checked on both runs.
    QSignalSpy ended(report, &TfmReportRing::reportEnded);
    // The slot is called directly, so no modal handler is needed here.
    report->BtPrintClick();
    QCOMPARE(report->bar()->maximum(), 64);
    QVERIFY(ended.wait(60000));
    QCOMPARE(ended.first().first().toBool(), true);
    const QStringList text = paragraphs(contentOf(rc::testing::zipEntries(odt), "content.xml"));
    // With one half-set chosen, the ring title is left out. With no plates, there is no "Порт"
    // table either.
    QVERIFY(!text.join("\n").contains("Наименование кольца-"));
    QCOMPARE(text.count("Настройки основного модуля"), 1);
    QVERIFY(!text.contains("Порт"));

    // A large ring, cancelled at once: after the question no file is left, and no temporary file.
    TfmLoops* large = r.open(big);
    QVERIFY(large);
    // A folder of its own, so leftovers, hidden temporary files included, can be listed
    // afterwards.
    const QString folder = r.f.dir.filePath("reports");
    QDir().mkpath(folder);
    report->prepare(*large);
    r.messages().fileNames = {folder + "/big.odt"};
    // The spy is cleared, so ended.first() belongs to the second run.
    ended.clear();
    report->BtPrintClick();
    QVERIFY(report->running());
    r.messages().answers = {Answer::Yes};
    // While running, Cancel asks first. After Yes the state is CancelRequested at once, and
    // becomes Cancelled only after reportEnded(false).
    report->BtCancelClick();
    QCOMPARE(r.messages().lastText(), QStringLiteral("Хотите прервать формирование документа Word?"));
    QCOMPARE(r.messages().shown.last().caption, QStringLiteral("Внимание"));
    QCOMPARE(report->cancelState(), int(TfmReportRing::CancelRequested));
    QVERIFY(ended.wait(60000));
    QCOMPARE(ended.first().first().toBool(), false);
    QCOMPARE(report->cancelState(), int(TfmReportRing::Cancelled));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    // Once the run has ended, the print button is enabled again.
    QVERIFY(report->printButton()->isEnabled());
    // "Отмена" on the idle window just closes it.
    report->BtCancelClick();
    QVERIFY(!report->isVisible());
}

void TestRingFilesWindow::withoutADisplay()
{
    // The demonstration ring saved by the program and created on an empty data folder comes back as it
    // was, gateway and local half-set included; the exit status tells what went wrong.
    QTemporaryDir home;
    const QString source = home.filePath("source");
    const QString empty = home.filePath("empty");
    QVERIFY(QDir().mkpath(source));
    {
        // The seed database lives in this block and is destroyed before the program is run on the
        // same folder.
        rc::db::Database database(source, "seed");
        rc::ring::DemoRing demo;
        demo.seed(database);
    }
    const QString file = home.filePath("demo.n4lp");
    // Returns -1 on a timeout, otherwise the exit code. Standard error is read only when err is
    // given; calls without err leave its earlier text in place.
    auto run = [&](const QStringList& args, QString* err = nullptr) {
        QProcess p;
        p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        p.start(QStringLiteral(RC_BIN_DIR "/ringcenter"), args);
        if (!p.waitForFinished(60000))
            return -1;
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    QString err;
    // The exit codes checked here: 0 on success, 2 when an option lacks its argument, 3 for an
    // unknown ring name, 4 for a missing file, 5 for a file that is not a ring configuration, and
    // 6 when the loaded ring's name is already taken and no --ring-name is given.
    QCOMPARE(run({"--data", source, "--save-ring", "Демо-кольцо", file}, &err), 0);
    QVERIFY(err.contains("saved to"));
    QCOMPARE(run({"--data", empty, "--load-ring", file}, &err), 0);
    {
        // Both folders are opened under different connection names, "a" and "b", so the two
        // databases can be read side by side.
        rc::db::Database a(source, "a");
        rc::db::Database b(empty, "b");
        auto kodOf = [](rc::db::Database& d) {
            QSqlQuery q =
                rc::db::execOrThrow(d.database(), "select kod from namering where name='Демо-кольцо'");
            // kodOf yields 0 when the ring is absent.
            return q.next() ? q.value(0).toInt() : 0;
        };
        QCOMPARE(rc::testing::ringRows(b.database(), kodOf(b)),
                 rc::testing::ringRows(a.database(), kodOf(a)));
        // At this point the empty folder holds only the one loaded ring, so the first namering row
        // is the demo ring, with its IP and local serial number kept.
        QSqlQuery identity =
            rc::db::execOrThrow(b.database(), "select ip || ' ' || localserialnumber from namering");
        QVERIFY(identity.next());
        QCOMPARE(identity.value(0).toString(), QStringLiteral("127.0.0.2 100001"));
    }
    QCOMPARE(run({"--data", empty, "--load-ring", file}, &err), 6);
    QVERIFY(err.contains("--ring-name"));
    QCOMPARE(run({"--data", empty, "--load-ring", file, "--ring-name", "Второе"}, &err), 0);
    // The second load under a new name reports the connection-parameter warning on standard error
    // and still exits with 0.
    QVERIFY(err.contains("Параметры соединения"));
    QCOMPARE(run({"--data", empty, "--save-ring", "Нет такого", home.filePath("x.n4lp")}), 3);
    QCOMPARE(run({"--data", empty, "--load-ring", home.filePath("missing.n4lp")}), 4);
    QFile damaged(home.filePath("damaged.n4lp"));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    // A short file that is not a ring configuration; the program rejects it with exit code 5.
    damaged.write("devices\x1bid=1\x1b\r\n");
    damaged.close();
    QCOMPARE(run({"--data", empty, "--load-ring", damaged.fileName()}, &err), 5);
    QVERIFY(err.contains("не является файлом конфигурации кольца"));
    QCOMPARE(run({"--data", empty, "--load-ring"}), 2);
    // Each of these two calls lacks an argument and returns 2.
    QCOMPARE(run({"--data", empty, "--save-ring", "x"}), 2);
}

QTEST_MAIN(TestRingFilesWindow)
#include "tst_ring_files_window.moc"
