// Firmware names, images, windows, flash planning, packing and what the window shows of a board.
#include "loader/Firmware.h"
#include "loader/Grids.h"
#include "loader/LogBuffer.h"
#include "loader/NetworkFields.h"
#include "loader/StartupReport.h"
#include "loader/Texts.h"

#include <QBuffer>
#include <QtTest>

using namespace loader;

namespace {

// Builds a record for the table tests. The version defaults to 1 and the record to live, so most
// rows give only first block, block count and type.
FirmwareRecord rec(int first, int count, int type, int version = 1, bool deleted = false)
{
    FirmwareRecord r;
    r.firstBlock = first;
    r.blockCount = count;
    r.type = type;
    r.version = version;
    r.deleted = deleted;
    return r;
}

// Reads the little-endian 32-bit word that starts at byte offset at of an image.
quint32 le32(const QByteArray& b, qsizetype at)
{
    return readLe32(b.constData() + at);
}

} // namespace

class FirmwareTest : public QObject
{
    Q_OBJECT
private slots:
    // Each name maps to a type and a version: pp is type 0, om is 1, pe is 8, and prN is N + 2, so
    // pr6 gives 9 and pr12 gives 15. Only the extension may be upper case, and versions have at
    // most two digits. Any other name is refused, including one with a quote.
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type"); // -1: refused
        QTest::addColumn<int>("version");
        QTest::newRow("pr6v3") << "pr6v3.rbf" << 9 << 3;
        QTest::newRow("pr12v34") << "pr12v34.rbf" << 15 << 34;
        QTest::newRow("pr0v1") << "pr0v1.rbf" << 2 << 1;
        QTest::newRow("pr5v7") << "pr5v7.rbf" << 7 << 7;
        QTest::newRow("pp12") << "pp12.mem" << 0 << 12;
        QTest::newRow("om3") << "om3.rbf" << 1 << 3;
        QTest::newRow("pe2") << "pe2.rbf" << 8 << 2;
        QTest::newRow("upper extension") << "pp5.MEM" << 0 << 5;
        QTest::newRow("PP5.MEM") << "PP5.MEM" << -1 << 0;
        QTest::newRow("Pr1v1") << "Pr1v1.rbf" << -1 << 0;
        QTest::newRow("three digits") << "pp123.mem" << -1 << 0;
        QTest::newRow("wrong extension") << "pp5.rbf" << -1 << 0;
        QTest::newRow("no version") << "pp.mem" << -1 << 0;
        QTest::newRow("other") << "firmware.bin" << -1 << 0;
        QTest::newRow("quote") << "pp1'.mem" << -1 << 0;
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(int, version);
        const auto id = firmwareIdFromName(name);
        if (type < 0) {
            QVERIFY(!id);
            return;
        }
        QVERIFY(id);
        QCOMPARE(id->type, type);
        QCOMPARE(id->version, version);
        // A known name must come back from its type and version in lower case, so pp5.MEM rebuilds
        // as pp5.mem.
        QCOMPARE(firmwareFileName(type, version), name.toLower());
    }

    // Types 0, 1 and 8 show no number. The others show as the type less two, so 9 shows as 6 and
    // 16 as 13.
    void shownType()
    {
        QCOMPARE(shownFirmwareType(0), QString());
        QCOMPARE(shownFirmwareType(1), QString());
        QCOMPARE(shownFirmwareType(8), QString());
        QCOMPARE(shownFirmwareType(2), QStringLiteral("0"));
        QCOMPARE(shownFirmwareType(7), QStringLiteral("5"));
        QCOMPARE(shownFirmwareType(9), QStringLiteral("6"));
        QCOMPARE(shownFirmwareType(16), QStringLiteral("13"));
    }

    // Blocks hold 65536 bytes and the framing adds 8 bytes, a length word and a check sum. So
    // 65528 bytes just fill one block, 65529 need two, and 200000 + 8 = 200008 spills into a
    // fourth. An empty file still takes one block.
    void blocks_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("blocks");
        QTest::newRow("empty") << qint64(0) << 1;
        QTest::newRow("65528") << qint64(65528) << 1;
        QTest::newRow("65529") << qint64(65529) << 2;
        QTest::newRow("200000") << qint64(200000) << 4;
    }
    void blocks()
    {
        QFETCH(qint64, size);
        QFETCH(int, blocks);
        QCOMPARE(blocksNeeded(size), blocks);
    }

    void framedByProgram()
    {
        // Three raw bytes are padded with one zero to four and framed as length 4, the data, and a
        // check sum over the length word and data: 4 + 1 + 2 + 3 = 10. Eight zero bytes follow,
        // giving 4 + 4 + 4 + 8 = 20 bytes.
        const QByteArray file("\x01\x02\x03", 3);
        const PreparedImage p = prepareImage(file);
        QVERIFY(p.framedByProgram);
        QVERIFY(p.padded);
        QCOMPARE(p.bytes.size(), 4 + 16);
        QCOMPARE(le32(p.bytes, 0), 4u);
        QCOMPARE(p.bytes.mid(4, 4), QByteArray("\x01\x02\x03\x00", 4));
        QCOMPARE(le32(p.bytes, 8), 4u + 1 + 2 + 3);
        QCOMPARE(p.bytes.mid(12), QByteArray(8, '\0'));
    }

    // The check sum of images long enough to be summed a word at a time, bytes at their largest.
    void checkSumOfLongImages_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<char>("fill");
        // For each of these sizes the test expects the check sum right after the data, at offset 4
        // + size. The largest size spans more than two blocks. A fill of 0xff makes every byte its
        // largest value.
        for (const int size : {2, 8, 10, 1024, 1030, 2 * 65536 + 14})
            for (const char fill : {'\xff', '\x01'})
                QTest::addRow("%d bytes of %02x", size, quint8(fill)) << size << fill;
    }
    void checkSumOfLongImages()
    {
        QFETCH(int, size);
        QFETCH(char, fill);
        QByteArray file(size, fill);
        // One middle byte is changed so the data is not uniform.
        file[size / 2] = '\x7e';
        const PreparedImage p = prepareImage(file);
        quint32 sum = 0;
        // Adds the length word and every data byte as unsigned values in a 32-bit sum, the same
        // width as the stored word.
        for (qsizetype i = 0; i < 4 + size; ++i)
            sum += quint8(p.bytes[i]);
        QCOMPARE(le32(p.bytes, 4 + size), sum);
    }

    void alreadyFramed()
    {
        // A vendor file: 128 header bytes, then length, data and check sum.
        QByteArray framed(4, '\0');
        // The vendor frame declares six data bytes, and its check sum covers the length word and
        // the data.
        writeLe32(framed.data(), 6);
        framed.append("abcdef");
        quint32 sum = 0;
        for (char c : framed)
            sum += quint8(c);
        char tail[4];
        writeLe32(tail, sum);
        framed.append(tail, 4);
        const QByteArray file = QByteArray(128, 'H') + framed;
        // Once prepared, the 128 header bytes are gone and the framed part is kept unchanged, with
        // the same 8 trailing zeros a program-framed image gets.
        const PreparedImage p = prepareImage(file);
        QVERIFY(!p.framedByProgram);
        QCOMPARE(p.bytes, framed + QByteArray(8, '\0'));

        // A broken check sum: the whole file is data.
        QByteArray broken = file;
        // Flipping the lowest bit of the last check sum byte makes the frame fail its check.
        // prepareImage then frames the whole file itself, header included.
        broken[broken.size() - 1] = char(broken.back() ^ 1);
        QVERIFY(prepareImage(broken).framedByProgram);
    }

    // Read from a file, the image is the one framed in memory, vendor-framed files included.
    void readFromFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QByteArray framed(4, '\0');
        writeLe32(framed.data(), 6);
        framed.append("abcdef");
        quint32 sum = 0;
        for (char c : framed)
            sum += quint8(c);
        char tail[4];
        writeLe32(tail, sum);
        framed.append(tail, 4);
        // The rows cover an empty file, an odd size of 70001 bytes and a vendor-framed file.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("odd") << QByteArray(70001, '\x9c');
        QTest::newRow("vendor framed") << QByteArray(128, 'H') + framed;
    }
    void readFromFile()
    {
        QFETCH(QByteArray, file);
        // A QBuffer over the same bytes lets readImage read them the way it reads a file.
        QBuffer device(&file);
        QVERIFY(device.open(QIODevice::ReadOnly));
        const auto read = readImage(device);
        QVERIFY(read);
        const PreparedImage inMemory = prepareImage(file);
        QCOMPARE(read->bytes, inMemory.bytes);
        QCOMPARE(read->framedByProgram, inMemory.framedByProgram);
        QCOMPARE(read->padded, inMemory.padded);
    }

    void windowsOf200000()
    {
        // The image is 4 + 200000 + 4 + 8 = 200016 bytes.
        const qint64 image = prepareImage(QByteArray(200000, 'x')).bytes.size();
        QCOMPARE(image, 200016);
        const int count = blocksNeeded(200000);
        // The first window here takes blocks 0 to 2, 3 × 65536 = 196608 bytes, and is not the
        // last.
        const WindowSpan first = windowSpan(0, count, image);
        QCOMPARE(first.start, 0);
        QCOMPARE(first.length(), 196608);
        QCOMPARE(first.blocks, 3);
        QVERIFY(!first.last);
        // The second window runs from block 3 to the end of the image, 200016 − 196608 = 3408
        // bytes in one block, and is the last.
        const WindowSpan second = windowSpan(3, count, image);
        QCOMPARE(second.start, 196608);
        QCOMPARE(second.end, image);
        QCOMPARE(second.blocks, 1);
        QVERIFY(second.last);
        // The trailing zeros of an image that just fills its blocks go with the last window.
        const qint64 tight = prepareImage(QByteArray(65528, 'x')).bytes.size();
        // 65528 + 16 = 65544 bytes, 8 past the block, still form a single one-block window.
        const WindowSpan only = windowSpan(0, 1, tight);
        QCOMPARE(only.length(), 65544);
        QCOMPARE(only.blocks, 1);
    }

    void freeSpace()
    {
        // On a store of blocks 1 to 10: blocks 1–2 are live, 3–4 are deleted, and 7 is live.
        const QList<FirmwareRecord> table{rec(1, 2, 0), rec(3, 2, 1, 1, true), rec(7, 1, 2)};
        // With false, the deleted record counts as free: 10 − 2 − 1 = 7. With true, its 2 blocks
        // count as used as well, leaving 5.
        QCOMPARE(freeBlockCount(table, 10, false), 7);
        QCOMPARE(freeBlockCount(table, 10, true), 5);
        // findFreeRun treats the deleted blocks 3–4 as taken and returns the first run that fits.
        // Blocks 5–6 hold two, only 8–10 hold three, and no four free blocks lie together. An
        // empty table gives block 1.
        QCOMPARE(findFreeRun(table, 10, 2), 5);
        QCOMPARE(findFreeRun(table, 10, 3), 8);
        QVERIFY(!findFreeRun(table, 10, 4));
        QCOMPARE(findFreeRun({}, 10, 10), 1);
    }

    void replaceSameVersion()
    {
        // The stored type-0 version 5 exists twice, once deleted at block 1 and once live at block
        // 3.
        const QList<FirmwareRecord> table{rec(1, 2, 0, 5, true), rec(3, 2, 0, 5), rec(5, 1, 1)};
        QList<StoredVersion> asked;
        // The callback gets the stored version's relation to the new one and returns whether to go
        // on. It is asked once here.
        const auto result = tableReplacing(table, {0, 5}, [&](StoredVersion v) {
            asked.append(v);
            return true;
        });
        QVERIFY(result);
        QCOMPARE(asked, QList<StoredVersion>{StoredVersion::Same});
        // The older deleted record is dropped; the live one stays, marked deleted.
        QCOMPARE(*result, (QList<FirmwareRecord>{rec(3, 2, 0, 5, true), rec(5, 1, 1)}));
        // Declining gives no table.
        QVERIFY(!tableReplacing(table, {0, 5}, [](StoredVersion) { return false; }));

        // The relation describes the stored version against the new one: stored 5 is Newer than 4
        // and Older than 6.
        StoredVersion relation{};
        tableReplacing(table, {0, 4}, [&](StoredVersion v) { return relation = v, true; });
        QCOMPARE(relation, StoredVersion::Newer);
        tableReplacing(table, {0, 6}, [&](StoredVersion v) { return relation = v, true; });
        QCOMPARE(relation, StoredVersion::Older);
    }

    void deleteTable()
    {
        const QList<FirmwareRecord> table{rec(1, 2, 3, 1, true), rec(3, 2, 3, 2), rec(5, 1, 1)};
        // Deleting type 3 drops its already deleted record, marks the live one deleted and leaves
        // the type-1 record as it was.
        QCOMPARE(tableDeleting(table, 3), (QList<FirmwareRecord>{rec(3, 2, 3, 2, true), rec(5, 1, 1)}));
    }

    void packing()
    {
        // Records at 1–2, 5–6 and 9–10 leave gaps at 3–4 and 7–8. Each next() moves one record
        // down to the lowest free block, and table() holds the positions after the moves.
        PackingPlan plan({rec(1, 2, 0), rec(5, 2, 1), rec(9, 2, 2)});
        const auto a = plan.next();
        QVERIFY(a);
        QCOMPARE(a->source, 5);
        QCOMPARE(a->destination, 3);
        QCOMPARE(a->count, 2);
        const auto b = plan.next();
        QVERIFY(b);
        QCOMPARE(b->source, 9);
        QCOMPARE(b->destination, 5);
        // After the last move, next() gives nothing.
        QVERIFY(!plan.next());
        QCOMPARE(plan.table(), (QList<FirmwareRecord>{rec(1, 2, 0), rec(3, 2, 1), rec(5, 2, 2)}));

        // Deleted records go first; records are taken in the order of their blocks.
        PackingPlan unordered({rec(8, 1, 2), rec(1, 3, 0, 1, true), rec(4, 2, 1)});
        QCOMPARE(unordered.table().size(), 2);
        QCOMPARE(unordered.next()->destination, 1);
        QCOMPARE(unordered.next()->destination, 3);
        QVERIFY(!unordered.next());
    }

    void firmwareGrid()
    {
        const NameLists names = NameLists::defaults();
        // With no records, two rows remain: one for the processor program and one for the main
        // module's Altera configuration. Both are shown as missing.
        const auto empty = firmwareRows({}, names);
        QCOMPARE(empty.size(), 2);
        QCOMPARE(empty[0].description, QStringLiteral("Программа процессора"));
        QCOMPARE(empty[1].description, QStringLiteral("Конфигурация Альтеры основного модуля"));
        QCOMPARE(empty[0].file, text::kMissingFirmware);
        QVERIFY(!empty[1].present);

        // Type 9, version 12, with its damaged flag, must show as type 6 with file pr6v12.rbf, a
        // dd.MM.yyyy date and an error in the integrity column.
        FirmwareRecord damaged = rec(3, 1, 9, 12);
        damaged.damaged = true;
        damaged.setDate(QDate(2008, 3, 5));
        // The deleted type-8 record gives no row. The four rows are the two fixed ones plus types
        // 9 and 99, and type 99 has no known name.
        const auto rows =
            firmwareRows({rec(1, 2, 1, 3), damaged, rec(4, 1, 8, 2, true), rec(5, 1, 99, 1)}, names);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[1].file, QStringLiteral("om3.rbf"));
        QCOMPARE(rows[1].integrity, QStringLiteral("Ok"));
        QCOMPARE(rows[2].type, QStringLiteral("6"));
        QCOMPARE(rows[2].description, QStringLiteral("Плата расширения на 1 поток E3 (34,368Мбит/с)"));
        QCOMPARE(rows[2].file, QStringLiteral("pr6v12.rbf"));
        QCOMPARE(rows[2].date, QStringLiteral("05.03.2008"));
        QCOMPARE(rows[2].integrity, QStringLiteral("Ошибка"));
        QCOMPARE(rows[3].description, QStringLiteral("Тип неизвестен"));
    }

    void extensionGrid()
    {
        ConfigBlock block;
        // A 38-byte reply with the board signature. Byte pairs from offset 15 give each slot's
        // type and modification.
        QByteArray bytes(38, '\0');
        bytes.replace(0, 9, "\x02RavPhone");
        bytes[15] = 4;
        bytes[16] = 2;
        bytes[17] = 31;
        bytes[19] = 14;
        // Slot 0 is type 4 with modification 2. Slot 1's type 31 shows as not installed, and slot
        // 2's type 14 shows as unknown.
        const auto rows = extensionRows(*ConfigBlock::fromReply(bytes), NameLists::defaults());
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].type, QStringLiteral("4"));
        QCOMPARE(rows[0].description, QStringLiteral("Плата расширения на 6 портов Ethernet 10/100Base-T"));
        QCOMPARE(rows[0].modification, QStringLiteral("2"));
        QCOMPARE(rows[1].description, QStringLiteral("Не установлена"));
        QCOMPARE(rows[2].description, QStringLiteral("Тип неизвестен"));
        QCOMPARE(NameLists::defaults().purpose(3), QStringLiteral("неизвестно"));
    }

    void startupTexts_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("modes");
        // An appended entry joins the previous log line, while a line entry starts its own.
        const QList<int> appended{LogAppend};
        const QList<int> line{LogLine};
        QTest::newRow("main ok") << 0 << 0 << QStringList{" успешно завершена."} << appended;
        QTest::newRow("main init") << 0 << 4 << QStringList{"Инициализация Альтеры основного модуля... "}
                                   << line;
        QTest::newRow("main 21")
            << 0 << 21
            << QStringList{"ОШИБКА: Ошибка подготовки Альтеры к загрузке. После установки "
                           "nCONFIG->0 nSTATUS<>0."}
            << appended;
        QTest::newRow("main 6") << 0 << 6 << QStringList{"ОШИБКА: в ПЗУ не обнаружено управляющей программы."}
                                << line;
        // Type 12 is module 9; "c типом" with a Latin c, status 4 with the Cyrillic one.
        QTest::newRow("ext 1") << 12 << 1
                               << QStringList{QStringLiteral(
                                                  "ОШИБКА: После завершения загрузки Альтеры модуля ") +
                                              QChar(u'c') + " типом 9 произошла ошибка. nStatus->0."}
                               << line;
        // Same module as above, but this text uses the Cyrillic letter.
        QTest::newRow("ext 4") << 12 << 4
                               << QStringList{QStringLiteral(
                                                  "ОШИБКА: Отсутствует прошивка для Альтеры модуля ") +
                                              QChar(u'с') + " типом 9"}
                               << line;
        // Module 3 with status 6 gives two lines: the stop notice and what to check.
        QTest::newRow("ext 6")
            << 3 << 6
            << QStringList{"ОШИБКА: Работа с платой остановлена.",
                           "Проверьте наличие программы процессора и прошивки Альтеры основного "
                           "модуля."}
            << QList<int>{LogLine, LogLine};
        // Module 4 is shown as type 2 (4 − 3, just as 12 shows as 9). The second line is indented
        // by 36 spaces.
        QTest::newRow("ext 22") << 4 << 22
                                << QStringList{QStringLiteral("ОШИБКА: Ошибка подготовки Альтеры модуля ") +
                                                   QChar(u'c') + " типом 2 к загрузке.",
                                               QString(36, ' ') + "После установки nCONFIG->1 nSTATUS<>1."}
                                << QList<int>{LogLine, LogLine};
        QTest::newRow("ext 7") << 2 << 7 << QStringList{"Запуск управляющей программы."} << line;
        // Module 9 appears as type 6.
        QTest::newRow("ext 99") << 9 << 99
                                << QStringList{QStringLiteral("Инициализация Альтеры модуля ") + QChar(u'c') +
                                               " типом 6..."}
                                << line;
        // An unknown status gives no entries at all.
        QTest::newRow("unknown") << 0 << 50 << QStringList{} << QList<int>{};
    }
    void startupTexts()
    {
        QFETCH(int, module);
        QFETCH(int, status);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, modes);
        // Entries must match the expected text and mode one for one, in order.
        const auto entries = startupReport(module, status);
        QCOMPARE(entries.size(), texts.size());
        for (int i = 0; i < entries.size(); ++i) {
            QCOMPARE(entries[i].text, texts[i]);
            QCOMPARE(entries[i].mode, modes[i]);
        }
    }

    void boardTextDecoding()
    {
        // Decoding stops at the first zero byte, so the tail is dropped.
        QCOMPARE(boardText(QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2 \xa8\xb8!\0tail", 14)),
                 QStringLiteral("Привет Ёё!"));
        // The text is cut to 80 characters.
        QCOMPARE(boardText(QByteArray(100, 'a')).size(), 80);
    }

    void networkFieldsChecked_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("error");
        // Twelve fields: IP, then mask, then gateway, four octets each.
        const QStringList good{"192", "168", "1", "10", "255", "255", "255", "0", "192", "168", "1", "1"};
        QTest::newRow("good") << good << QString();
        QStringList ip256 = good;
        ip256[3] = "256";
        QTest::newRow("ip 256") << ip256 << text::kBadIp;
        QStringList badMaskAndGateway = good;
        badMaskAndGateway[4] = "x";
        // Both the mask and the gateway are bad, yet only one error comes back.
        badMaskAndGateway[9] = "";
        QTest::newRow("gateway checked before mask") << badMaskAndGateway << text::kBadGateway;
        QStringList mask = good;
        // 1000 does not fit in an octet.
        mask[7] = "1000";
        QTest::newRow("mask") << mask << text::kBadMask;
        QStringList blank = good;
        // Blanks around a number are accepted.
        blank[0] = " 19 ";
        QTest::newRow("blanks around") << blank << QString();
    }
    void networkFieldsChecked()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, error);
        const NetworkFieldsCheck check = checkNetworkFields(fields);
        QCOMPARE(check.ok, error.isEmpty());
        QCOMPARE(check.error, error);
        // The round trip is checked only for rows that start with "192", since the blank-padded
        // field would not come back with its spaces. 1498 equals the sum of the twelve octets: 371
        // + 765 + 362.
        if (check.ok && fields[0] == "192") {
            QCOMPARE(check.parameters.checksum(), quint16(1498));
            QCOMPARE(networkFields(check.parameters), fields);
        }
    }

    void octetEditing()
    {
        // The test expects true only for "123". "12a" is cut back to "12" with false, and a field
        // with inner blanks or an empty field also gives false.
        QString t = "12a";
        QVERIFY(!editOctetField(t));
        QCOMPARE(t, QStringLiteral("12"));
        t = "123";
        QVERIFY(editOctetField(t));
        t = " 1 2";
        QVERIFY(!editOctetField(t));
        t = "";
        QVERIFY(!editOctetField(t));
    }

    void logModes()
    {
        // LogLine and LogNew start a line, while LogAppend and LogAppendMore add to the last one.
        // When there is no line yet, LogAppend starts one.
        LogBuffer log;
        log.add("Удаление файла pp5.mem ...", LogLine);
        log.add(" завершено.", LogAppend);
        log.add("next", LogNew);
        log.add("!", LogAppendMore);
        QCOMPARE(log.lines(), (QStringList{"Удаление файла pp5.mem ... завершено.", "next!"}));
        LogBuffer fresh;
        fresh.add("alone", LogAppend);
        QCOMPARE(fresh.lines(), QStringList{"alone"});
    }
};

QTEST_GUILESS_MAIN(FirmwareTest)
#include "tst_loader_firmware.moc"
