// The ring file and the device file on real databases: the line form (escapes, the plain part of older
// files, code page 1251), export and import without loss, all or nothing, refused files, serial numbers
// and the gateway, the device file's restore as a new half-set.
#include "RingRows.h"
#include "db/Database.h"
#include "db/SqlUtil.h"
#include "ring/files/ConfigFile.h"
#include "ring/files/Cp1251.h"
#include "ring/files/DeviceFile.h"
#include "ring/files/RingFile.h"

#include <QSqlQuery>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace rc::files;
using rc::db::execOrThrow;
using rc::testing::ringRows;

namespace {

// Gives each Database a distinct name (files1, files2, ...), so two folders alive at once, such as
// here and there, do not share one.
int connectionCount = 0;

// A data folder with its database brought up to date.
struct DataFolder
{
    // Declared before database, so the folder exists when its path is used, and the database is
    // destroyed before the folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<rc::db::Database> database;

    DataFolder()
        : database(std::make_unique<rc::db::Database>(dir.path(),
                                                      QStringLiteral("files%1").arg(++connectionCount)))
    {}
    QSqlDatabase db() const { return database->database(); }
    // First column of the first row, or an invalid QVariant when the query returns no rows.
    QVariant scalar(const QString& sql, const QVariantList& values = {}) const
    {
        QSqlQuery q = execOrThrow(db(), sql, values);
        return q.next() ? q.value(0) : QVariant();
    }
    int count(const QString& table) const
    {
        // The table name is inserted as text, not bound, since SQL cannot bind names.
        return scalar(QStringLiteral("select count(*) from %1").arg(table)).toInt();
    }
    int ringNamed(const QString& name) const
    {
        // Only visible rings count; toInt gives 0 when no ring has the name.
        return scalar("select kod from namering where visible=true and name=?", {name}).toInt();
    }
};

QByteArray cp1251(const QString& text)
{
    return Cp1251::encode(text);
}

// The separator after the line's word and after each pair.
const QString esc(QChar(0x1b));

// A line of an older file, pairs as given.
QString line(const QString& word, const QStringList& pairs)
{
    // For example, line("end", {"lines=3"}) gives "end", ESC, "lines=3", ESC, CR, LF.
    QString text = word + esc;
    for (const QString& pair : pairs)
        text += pair + esc;
    return text + QStringLiteral("\r\n");
}

} // namespace

// Reads and writes ring and device files against temporary databases: value escaping, round trips,
// refused and interrupted imports, serial numbers, the older form and device restore.
class TestRingFiles : public QObject
{
    Q_OBJECT

private slots:
    void codePage();
    void values_data();
    void values();
    void roundTripToEmptyFolder();
    void importBesideTheOriginal();
    void interruptedImportLeavesNothing_data();
    void interruptedImportLeavesNothing();
    void refusedFiles_data();
    void refusedFiles();
    void serialNumbers();
    void olderFile();
    void deviceFile();
};

// Every one of the 256 bytes is decoded and compared with Qt's windows-1251 decoder.
void TestRingFiles::codePage()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    QStringDecoder reference("windows-1251");
    const QString expected = reference.decode(all);
    const QString decoded = Cp1251::decode(all);
    for (int b = 0; b < 256; ++b) {
        if (b == 0x98)
            continue; // not defined by the code page
        QCOMPARE(QString(decoded[b]), QString(expected[b]));
    }
    // encode of the decoded text gives back all 256 bytes, 0x98 included, so the round trip holds
    // even for the byte skipped above.
    QCOMPARE(Cp1251::encode(decoded), all);
    // A character outside the code page cannot be encoded.
    QVERIFY(!Cp1251::canEncode(QString::fromUtf8("😀")));
}

void TestRingFiles::values_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QVariant>("olderReaderTakes"); // invalid = the field keeps its default

    // Device lines and link-setup lines escape different characters, as the slash rows show.
    const int dev = int(LineKind::Devices);
    const int link = int(LineKind::LinkSetup);
    QTest::newRow("plain name") << "Name" << dev << QVariant(QString::fromUtf8("Узел 1-a_b.c"))
                                << QString::fromUtf8("Узел 1-a_b.c")
                                << QVariant(QString::fromUtf8("Узел 1-a_b.c"));
    // A comma is written as %002C, four hex digits of its UTF-16 code; an older reader stops at
    // the escape and takes "Узел 1".
    QTest::newRow("comma") << "Name" << dev << QVariant(QString::fromUtf8("Узел 1, стойка 2"))
                           << QString::fromUtf8("Узел 1%002C стойка 2")
                           << QVariant(QString::fromUtf8("Узел 1"));
    // The value starts with an escape, so an older reader takes nothing and the field keeps its
    // default.
    QTest::newRow("quotes and marks")
        << "J0IDW" << dev << QVariant("\"N4\" !?:;") << "%0022N4%0022 %0021%003F%003A%003B" << QVariant();
    // The percent sign itself is escaped, so a literal % is never read as the start of an escape.
    QTest::newRow("percent") << "Name" << dev << QVariant("50%") << "50%0025" << QVariant("50");
    // ё and Ё are escaped even though code page 1251 has them.
    QTest::newRow("yo") << "Name" << dev << QVariant(QString::fromUtf8("ёЁ")) << "%0451%0401" << QVariant();
    // A character outside UTF-16's single units is written as two escapes, one for each unit of
    // the surrogate pair.
    QTest::newRow("outside 1251") << "Name" << dev << QVariant(QString::fromUtf8("😀")) << "%D83D%DE00"
                                  << QVariant();
    // ESC, CR and LF are escaped, so a value can never end a pair or a line.
    QTest::newRow("separators") << "Name" << dev << QVariant(QString::fromUtf8("a\x1b\r\nb"))
                                << "a%001B%000D%000Ab" << QVariant("a");
    // A slash is escaped on device lines but written as it is on link-setup lines.
    QTest::newRow("slash on a device line") << "Name" << dev << QVariant("a/b") << "a%002Fb" << QVariant("a");
    QTest::newRow("slash on a link-setup line")
        << "PRMD" << link << QVariant("a/b") << "a/b" << QVariant("a/b");
    // An empty text is written as a lone %, so it stays distinct from a null, which is written as
    // nothing.
    QTest::newRow("empty text") << "J1IDE" << dev << QVariant("") << "%" << QVariant();
    QTest::newRow("null text") << "J2ST" << link << QVariant() << "" << QVariant();
    QTest::newRow("null Boolean") << "J0CLW" << dev << QVariant() << "" << QVariant();
    // Booleans stored as 1 and 0 are written as True and False, and so is a Boolean stored as the
    // text "True".
    QTest::newRow("true") << "WEST" << dev << QVariant(qlonglong(1)) << "True" << QVariant(true);
    QTest::newRow("false") << "WEST" << dev << QVariant(qlonglong(0)) << "False" << QVariant(false);
    QTest::newRow("Boolean stored as text") << "WEST" << dev << QVariant("True") << "True" << QVariant(true);
    QTest::newRow("negative") << "KoeffPer" << dev << QVariant(qlonglong(-7)) << "-7"
                              << QVariant(qlonglong(-7));
    // Of the four characters, only the second stays unescaped in the written text.
    QTest::newRow("transit map") << "WZavorot" << dev
                                 << QVariant(QString(QChar(1)) + QChar(101) + QChar(128) + QChar(163))
                                 << "%0001e%0080%00A3" << QVariant();
}

void TestRingFiles::values()
{
    QFETCH(QString, field);
    QFETCH(int, kind);
    QFETCH(QVariant, stored);
    QFETCH(QString, written);
    QFETCH(QVariant, olderReaderTakes);
    const LineKind lineKind = LineKind(kind);
    // The field's definition comes from the structure of its line kind; the test needs its type to
    // convert the text.
    const rc::db::FieldDef* def = ConfigFormat::structure(lineKind).field(field);
    QVERIFY(def);

    const QString text = ConfigFormat::encode(stored, *def, lineKind, Dialect::RingFile);
    QCOMPARE(text, written);
    // Every written text fits code page 1251, even for values outside it, because those characters
    // are escaped.
    QVERIFY(Cp1251::canEncode(text));

    // This reader gets the value back exactly, converted by the field's type.
    if (stored.isNull()) {
        QVERIFY(text.isEmpty());
    } else {
        const std::optional<QString> decoded = ConfigFormat::decode(text);
        QVERIFY(decoded);
        // Converted by the field's type; Booleans are compared as bools, since the stored value
        // may be 1 or "True".
        const std::optional<QVariant> value = ConfigFormat::convert(*decoded, def->type);
        QVERIFY(value);
        if (def->type == rc::db::FieldType::Boolean)
            QCOMPARE(value->toBool(), stored.toBool());
        else
            QCOMPARE(value->toString(), stored.toString());
    }

    // A reader of the older form takes the plain part only (and the default for nothing).
    const QStringView plain = ConfigFormat::plainPrefix(text, lineKind, Dialect::RingFile);
    // An invalid expected value means the older reader gets no plain part at all.
    if (!olderReaderTakes.isValid()) {
        QVERIFY2(plain.isEmpty(), qPrintable(plain.toString()));
    } else {
        const std::optional<QVariant> taken = ConfigFormat::convert(plain.toString(), def->type);
        QVERIFY(taken);
        QCOMPARE(taken->toString(), olderReaderTakes.toString());
    }
}

void TestRingFiles::roundTripToEmptyFolder()
{
    DataFolder here;
    // The name carries quotes, a comma, a slash and a mark, which all need escapes.
    const rc::testing::AwkwardRing ring =
        rc::testing::makeAwkwardRing(*here.database, QString::fromUtf8("Кольцо \"Север\", 1/2!"));
    const QByteArray bytes = RingFile::write(here.db(), ring.ring);
    QVERIFY(bytes.endsWith("\r\n"));
    // The file starts with the ring's namering line and ends with CR LF.
    QVERIFY(Cp1251::decode(bytes).startsWith(QStringLiteral("namering") + esc + "kod="));

    DataFolder there;
    const ConfigFileContents file = RingFile::read(bytes, "ring.n4lp");
    // Written files carry format 2; olderFile shows that a file without the format pair reads as
    // 1.
    QCOMPARE(file.format, 2);
    QCOMPARE(RingFile::ringName(file), QString::fromUtf8("Кольцо \"Север\", 1/2!"));
    // Imported into a fresh folder, under the name stored in the file.
    const RingImportResult result = RingImporter::apply(there.db(), file, RingFile::ringName(file));
    QCOMPARE(result.notices, QStringList());
    QCOMPARE(result.halfSets, 3);
    QCOMPARE(result.links, 3);
    QCOMPARE(result.linkSetupRows, 5);

    // Every row comes back field by field (gateway and local half-set included); the references name
    // the new rows, and the two that named rows outside the file are 0.
    QCOMPARE(ringRows(there.db(), result.ring), ringRows(here.db(), ring.ring));
    QCOMPARE(there
                 .scalar(QStringLiteral("select count(*) from %1 where koddevice=0")
                             .arg(rc::db::Schema::linkSetupTable(result.ring)))
                 .toInt(),
             1);
    QCOMPARE(there
                 .scalar(QStringLiteral("select platefrom from %1 where nport=5")
                             .arg(rc::db::Schema::linkSetupTable(result.ring)))
                 .toInt(),
             0);
    // Booleans are stored as Booleans: the program's filters find the rows.
    QCOMPARE(
        there
            .scalar("select count(*) from devices where visible=true and west=true and loop=?", {result.ring})
            .toInt(),
        3);
    // The import also creates the new ring's temporary link-setup table.
    QVERIFY(there
                .scalar("select count(*) from sqlite_master where name=?",
                        {rc::db::Schema::tempLinkSetupTable(result.ring)})
                .toInt() == 1);

    // And the copy writes the same file again, but for its codes.
    const QStringList masked = {"Name", "IP", "localSerialnumber", "SerialNumber"};
    const QByteArray again = RingFile::write(there.db(), result.ring);
    // The second copy's file is written from the first copy, so it is the imported data that is
    // written out again.
    const int copy = RingImporter::apply(there.db(), RingFile::read(again, "again.n4lp"), "copy").ring;
    QCOMPARE(ringRows(there.db(), copy, masked), ringRows(here.db(), ring.ring, masked));
}

void TestRingFiles::importBesideTheOriginal()
{
    DataFolder here;
    const rc::testing::AwkwardRing ring = rc::testing::makeAwkwardRing(*here.database, "Восток");
    const ConfigFileContents file = RingFile::read(RingFile::write(here.db(), ring.ring), "Восток.n4lp");

    // A visible ring already has this name, so the import is refused.
    QVERIFY_THROWS_EXCEPTION(FileRefused, RingImporter::apply(here.db(), file, "Восток"));
    const RingImportResult result = RingImporter::apply(here.db(), file, "Восток 2");

    // The second ring's rows refer to its own rows only; its gateway, local half-set and serial numbers
    // are those of the first ring, so they are cleared.
    QCOMPARE(ringRows(here.db(), result.ring, {"Name", "IP", "localSerialnumber", "SerialNumber"}),
             ringRows(here.db(), ring.ring, {"Name", "IP", "localSerialnumber", "SerialNumber"}));
    // The copy gets the default gateway and local half-set, while the original keeps 10.0.0.1.
    QCOMPARE(here.scalar("select ip from namering where kod=?", {result.ring}).toString(),
             QString("192.168.154.0"));
    QCOMPARE(here.scalar("select localserialnumber from namering where kod=?", {result.ring}).toString(),
             QString("000000"));
    QCOMPARE(here.scalar("select ip from namering where kod=?", {ring.ring}).toString(), QString("10.0.0.1"));
    // All three half-sets of the copy get 000000.
    QCOMPARE(here.scalar("select count(*) from devices where loop=? and serialnumber='000000'", {result.ring})
                 .toInt(),
             3);
    // One notice names the cleared gateway and points to Параметры соединения; the other names the
    // cleared serial numbers.
    QCOMPARE(result.notices.size(), 2);
    QVERIFY(result.notices[0].contains("10.0.0.1") && result.notices[0].contains("Параметры соединения"));
    QVERIFY(result.notices[1].contains("200001") && result.notices[1].contains("200003"));
    // No diagram link of the copy points at a half-set outside it.
    QCOMPARE(here.scalar("select count(*) from devices d join devices o on d.diagramd0=o.id where d.loop=? "
                         "and o.loop<>?",
                         {result.ring, result.ring})
                 .toInt(),
             0);
    // No link of the copy starts at a half-set outside it.
    QCOMPARE(here.scalar("select count(*) from briges where kodnamering=? and (devicefrom not in (select id "
                         "from devices where loop=?))",
                         {result.ring, result.ring})
                 .toInt(),
             0);
}

void TestRingFiles::interruptedImportLeavesNothing_data()
{
    QTest::addColumn<QString>("trigger");
    // Aborts on the first link insert, after all half-sets are in.
    QTest::newRow("while the links are added")
        << "create trigger fail before insert on briges begin select raise(abort, 'disk full'); end";
    // The devices table is emptied before the import, so this fires on the third half-set, once
    // two are in.
    QTest::newRow("among the half-sets")
        << "create trigger fail before insert on devices when (select count(*) from devices) >= 2 "
           "begin select raise(abort, 'disk full'); end";
}

void TestRingFiles::interruptedImportLeavesNothing()
{
    QFETCH(QString, trigger);
    DataFolder here;
    const rc::testing::AwkwardRing ring = rc::testing::makeAwkwardRing(*here.database, "Запад");
    const ConfigFileContents file = RingFile::read(RingFile::write(here.db(), ring.ring), "Запад.n4lp");
    // Emptied and hidden, so the name is free again and the counts start from zero; the namering
    // row itself stays.
    execOrThrow(here.db(), "delete from devices");
    execOrThrow(here.db(), "delete from briges");
    execOrThrow(here.db(), "update namering set visible=false");
    execOrThrow(here.db(), trigger);
    // The table list before the import: any per-ring table a failed import created would change
    // it.
    const QStringList tablesBefore = [&] {
        QStringList t;
        QSqlQuery q = execOrThrow(here.db(), "select name from sqlite_master order by name");
        while (q.next())
            t << q.value(0).toString();
        return t;
    }();
    // Autoincrement counters must also be rolled back, not only the rows.
    const QVariant sequenceBefore = here.scalar("select group_concat(name || seq) from sqlite_sequence");

    // The trigger's abort reaches the caller as a DbError.
    QVERIFY_THROWS_EXCEPTION(rc::db::DbError, RingImporter::apply(here.db(), file, "Запад"));

    // Only the hidden original ring row remains.
    QCOMPARE(here.count("namering"), 1);
    QCOMPARE(here.count("devices"), 0);
    QCOMPARE(here.count("briges"), 0);
    QStringList tablesAfter;
    QSqlQuery q = execOrThrow(here.db(), "select name from sqlite_master order by name");
    while (q.next())
        tablesAfter << q.value(0).toString();
    QCOMPARE(tablesAfter, tablesBefore);
    QCOMPARE(here.scalar("select group_concat(name || seq) from sqlite_sequence"), sequenceBefore);
    // The failure is over: the same file imports.
    execOrThrow(here.db(), "drop trigger fail");
    // The failed attempt left nothing that claims the name, so the same file imports under it.
    QVERIFY(RingImporter::apply(here.db(), file, "Запад").ring > 0);
}

void TestRingFiles::refusedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    // The folder exists only while the rows are built; the bytes it produced outlive it.
    DataFolder here;
    const rc::testing::AwkwardRing ring = rc::testing::makeAwkwardRing(*here.database, "Юг");
    const QByteArray good = RingFile::write(here.db(), ring.ring);
    const QString notRing = QString::fromUtf8("Файл \"f.n4lp\" не является файлом конфигурации кольца.");
    const QString cut = QString::fromUtf8("Файл \"f.n4lp\" записан не полностью.");
    // The offset just past the first CR LF, where the first half-set line begins.
    const qsizetype secondLine = good.indexOf("\r\n") + 2;

    QTest::newRow("empty") << QByteArray() << notRing;
    // Without its namering line, the file no longer starts as a ring file.
    QTest::newRow("first line is a half-set") << good.mid(secondLine) << notRing;
    // A device file's line form is not a ring file.
    QTest::newRow("device file") << cp1251(line("devices", {"id=1", "Name=A"})) << notRing;
    // Cut just before the end line.
    QTest::newRow("end line missing") << good.left(good.lastIndexOf("end")) << cut;
    QTest::newRow("cut inside a line") << good.left(good.size() / 2) << cut;
    QTest::newRow("last line without its line end") << good.left(good.size() - 2) << cut;
    // The whole second line is removed, CR LF included; the loss alone is reported as a cut file.
    QTest::newRow("a line lost") << QByteArray(good).remove(secondLine,
                                                            good.indexOf("\r\n", secondLine) + 2 - secondLine)
                                 << cut;
    QByteArray badEscape = good;
    badEscape.replace("%002C", "%00G1");
    QTest::newRow("bad escape")
        << badEscape
        << QString::fromUtf8("Файл \"f.n4lp\" повреждён (строка 2: неверная запись значения поля Name).");
    QByteArray badBoolean = good;
    badBoolean.replace("WEST=True", "WEST=Treu");
    QTest::newRow("bad Boolean")
        << badBoolean
        << QString::fromUtf8(
               "Файл \"f.n4lp\" повреждён (строка 2: значение \"Treu\" не подходит полю WEST).");
    QByteArray badNumber = good;
    badNumber.replace("fmLoopsTop=17", "fmLoopsTop=1x7");
    QTest::newRow("bad number")
        << badNumber
        << QString::fromUtf8(
               "Файл \"f.n4lp\" повреждён (строка 1: значение \"1x7\" не подходит полю fmLoopsTop).");
    QByteArray newer = good;
    // A newer format is refused, and the message names its number.
    newer.replace("n4format=2", "n4format=9");
    QTest::newRow("newer format") << newer
                                  << QString::fromUtf8(
                                         "Файл \"f.n4lp\" записан более новой версией программы (формат 9).");
    QByteArray pairWithoutValue = good;
    // A pair needs an =, or the whole line is refused.
    pairWithoutValue.replace("Monitoring=True", "MonitoringTrue");
    QTest::newRow("pair without =")
        << pairWithoutValue
        << QString::fromUtf8("Файл \"f.n4lp\" повреждён (строка 1: неверная пара \"MonitoringTrue\").");
}

// The file name in each message is the one given to read, not one stored in the file.
void TestRingFiles::refusedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    try {
        RingFile::read(bytes, "f.n4lp");
        QFAIL("the file was read");
    } catch (const FileRefused& e) {
        QCOMPARE(e.message(), message);
    }
}

void TestRingFiles::serialNumbers()
{
    DataFolder here;
    // This folder's live half-sets 100001..100003 make any of those numbers in the file a
    // duplicate.
    rc::testing::makeAwkwardRing(*here.database, "Живое", "1000"); // live half-sets 100001..100003
    QString text =
        line("namering", {"kod=5", "Name=Новое", "IP=10.9.9.9", "localSerialnumber=100005", "n4format=2"});
    // Row by row: 100001 is in use; 12345 and 1234567 have the wrong length; the second 100004
    // repeats the first; 000000 and the empty value become 000000; 100005 is kept.
    const QStringList serials = {"100001", "12345",  "1234567", "100004", "100004",
                                 "000000", "000000", "",        "100005"};
    for (int i = 0; i < serials.size(); ++i)
        text += line("devices", {QStringLiteral("id=%1").arg(i + 1), QStringLiteral("Name=N%1").arg(i + 1),
                                 QStringLiteral("SerialNumber=") + serials[i]});
    // The end line's count is that of the lines before it: the namering line plus one per
    // half-set.
    text += line("end", {QStringLiteral("lines=%1").arg(serials.size() + 1)});

    const RingImportResult result =
        RingImporter::apply(here.db(), RingFile::read(cp1251(text), "s.n4lp"), "Новое");
    QStringList stored;
    QSqlQuery q =
        execOrThrow(here.db(), "select serialnumber from devices where loop=? order by id", {result.ring});
    while (q.next())
        stored << q.value(0).toString();
    QCOMPARE(stored, QStringList({"000000", "000000", "000000", "100004", "000000", "000000", "000000",
                                  "000000", "100005"}));
    // The notice lists only numbers that were given and changed (N1, N2, N3, N5), not the 000000
    // or empty ones.
    QCOMPARE(result.notices.size(), 1);
    QCOMPARE(
        result.notices[0],
        QString::fromUtf8("Серийные номера этих полукомплектов уже используются или неверны, они "
                          "созданы с номером 000000: N1 (100001), N2 (12345), N3 (1234567), N5 (100004)."));
    // A gateway nobody uses is kept with its local half-set.
    QCOMPARE(here.scalar("select ip || ' ' || localserialnumber from namering where kod=?", {result.ring})
                 .toString(),
             QString("10.9.9.9 100005"));
}

void TestRingFiles::olderFile()
{
    // A file as the program always wrote it: values cut at characters outside the plain set, nothing
    // for a null, no format pair, no end line.
    QString text =
        line("namering", {"kod=12", "Name=Восток", "fmLoopsShow=True", "Monitoring=True", "IP=10.1.2.3",
                          "localSerialnumber=300001", "filestr=", "unknownfield=7"});
    // The older reader cuts Name at the comma and keeps the default for the empty J0IDW.
    text += line("devices", {"id=40", "loop=12", "Name=Узел 1, стойка 2", "WEST=False", "SerialNumber=300001",
                             "DiagramD0=41", "J0IDW=", "KoeffPer=-3"});
    text += line("devices", {"id=41", "loop=12", "Name=Узел 2", "SerialNumber=300002", "DiagramD1=40"});
    // A half-set line without an id is skipped, and so is the line with an unknown word, which
    // leaves two half-sets.
    text += line("devices", {"nofield=1", "Name=ignored"});
    text += line("trash", {"a=b"});
    text += line("briges", {"kod=3", "DeviceFrom=40", "DeviceTo=41", "kodNameRing=12"});
    // The slash is kept on a link-setup line, and J2ID is cut at its comma to "a".
    text += line("linksetup", {"kod=7", "KodDevice=40", "PRMD=ст/дин", "PlateFrom=8", "J2ID=a,b"});
    // Rows 7 and 8 name each other through PlateFrom; after the import, both references name the
    // new rows.
    text += line("linksetup", {"kod=8", "KodDevice=41", "PlateFrom=7"});
    DataFolder here;
    const ConfigFileContents file = RingFile::read(cp1251(text), "old.n4lp");
    // No format pair, so the file reads as format 1.
    QCOMPARE(file.format, 1);
    const RingImportResult result = RingImporter::apply(here.db(), file, RingFile::ringName(file));
    QCOMPARE(result.halfSets, 2);
    const QString table = rc::db::Schema::linkSetupTable(result.ring);
    QCOMPARE(here.scalar("select monitoring from namering where kod=? and fmloopsshow=true", {result.ring})
                 .toInt(),
             1);
    QCOMPARE(here.scalar("select name from devices where loop=? order by id", {result.ring}).toString(),
             QString("Узел 1"));
    QCOMPARE(here.scalar("select count(*) from devices where loop=? and west=true", {result.ring}).toInt(),
             1);
    QCOMPARE(
        here.scalar("select j0idw || ' ' || koeffper from devices where loop=? order by id", {result.ring})
            .toString(),
        QString("1 -3")); // the empty J0IDW keeps its default
    // DiagramD0=41 now names the new row of Узел 2.
    QCOMPARE(here.scalar("select count(*) from devices d join devices o on d.diagramd0=o.id where d.loop=? "
                         "and o.name='Узел 2'",
                         {result.ring})
                 .toInt(),
             1);
    QCOMPARE(
        here.scalar(QStringLiteral("select prmd || ' ' || j2id from %1 order by kod").arg(table)).toString(),
        QString("ст/дин a"));
    QCOMPARE(here.scalar(QStringLiteral(
                             "select count(*) from %1 a join %1 b on a.platefrom=b.kod and b.platefrom=a.kod")
                             .arg(table))
                 .toInt(),
             2);
}

void TestRingFiles::deviceFile()
{
    DataFolder here;
    const rc::testing::AwkwardRing ring = rc::testing::makeAwkwardRing(*here.database, "Кольцо А");
    const rc::testing::AwkwardRing other = rc::testing::makeAwkwardRing(*here.database, "Кольцо Б", "4000");
    // A device file of the first half-set of the first ring.
    const QByteArray bytes = DeviceFile::write(here.db(), ring.ring, ring.devices[0]);
    const ConfigFileContents file = DeviceFile::read(bytes, "d.n4dv");
    QCOMPARE(DeviceFile::name(file), QString::fromUtf8("Узел \"1\", стойка 2!"));
    QCOMPARE(DeviceFile::serialNumber(file), QString("200001"));

    // The file's number is free in the other ring once the half-set holding it there is deleted.
    const QVariant number = here.scalar("select device from devices where id=?", {ring.devices[0]});
    execOrThrow(here.db(), "update devices set visible=false where loop=? and device=?",
                {other.ring, number});
    const int id = DeviceRestorer::apply(here.db(), file, other.ring, "Узел новый", "500001");
    // Every field except the identity, the ring, the name, the serial number and the diagram
    // links, rendered as text for comparison.
    auto devicesRow = [&](int device) {
        QStringList fields;
        QSqlQuery q = execOrThrow(here.db(), "select * from devices where id=?", {device});
        q.next();
        for (const auto& f : rc::db::Schema::structure(rc::db::Family::Devices).fields)
            if (!QStringList({"id", "loop", "Name", "SerialNumber", "DiagramD0", "DiagramD1"})
                     .contains(f.name))
                fields << f.name + "=" + rc::testing::render(q.value(f.name));
        return fields;
    };
    QCOMPARE(devicesRow(id), devicesRow(ring.devices[0]));
    // Restored again into the same ring, it cannot keep a number a live half-set holds: it gets the next one.
    const int again = DeviceRestorer::apply(here.db(), file, other.ring, "Узел ещё", "500002");
    QCOMPARE(here.scalar("select device from devices where id=?", {again}).toInt(),
             here.scalar("select max(device) from devices where visible=true and loop=? and id<>?",
                         {other.ring, again})
                     .toInt() +
                 1);
    // Only the first restore holds the original number.
    QCOMPARE(here.scalar("select count(*) from devices where visible=true and loop=? and device=?",
                         {other.ring, number})
                 .toInt(),
             1);
    // The restored half-set takes the given name and serial and is linked to nothing in the
    // diagram.
    QCOMPARE(here.scalar("select loop || ' ' || name || ' ' || serialnumber || ' ' || diagramd0 || ' ' || "
                         "diagramd1 from devices where id=?",
                         {id})
                 .toString(),
             QString("%1 Узел новый 500001 0 0").arg(other.ring));
    // kod and KodDevice differ between rings and are left out; PlateFrom is put last, so a regular
    // expression can zero it.
    auto linkRows = [&](int ringCode, int device) {
        QStringList rows;
        QSqlQuery q = execOrThrow(here.db(),
                                  QStringLiteral("select * from %1 where koddevice=? order by kod")
                                      .arg(rc::db::Schema::linkSetupTable(ringCode)),
                                  {device});
        while (q.next()) {
            QStringList fields;
            for (const auto& f : rc::db::Schema::structure(rc::db::Family::LinkSetup).fields)
                if (!QStringList({"kod", "KodDevice", "PlateFrom"}).contains(f.name))
                    fields << f.name + "=" + rc::testing::render(q.value(f.name));
            fields << "PlateFrom=" + q.value("PlateFrom").toString();
            rows << fields.join("; ");
        }
        return rows;
    };
    QStringList expected = linkRows(ring.ring, ring.devices[0]);
    // The original half-set has two link-setup rows.
    QCOMPARE(expected.size(), 2);
    for (QString& row : expected)
        row.replace(QRegularExpression("PlateFrom=\\d+$"), "PlateFrom=0");
    QCOMPARE(linkRows(other.ring, id), expected);

    // A file with two half-sets is not a device file; nor is a ring file.
    QString two = line("devices", {"id=1", "Name=A"}) + line("devices", {"id=2", "Name=B"});
    QVERIFY_THROWS_EXCEPTION(FileRefused, DeviceFile::read(cp1251(two), "two.n4dv"));
    QVERIFY_THROWS_EXCEPTION(FileRefused,
                             DeviceFile::read(RingFile::write(here.db(), ring.ring), "ring.n4dv"));
}

// Runs without a GUI application, since only files and databases are used.
QTEST_GUILESS_MAIN(TestRingFiles)
#include "tst_ring_files.moc"
