// The loader engine end to end against the board simulator on loopback.
#include "LoaderRig.h"
#include "loader/Firmware.h"
#include "loader/Texts.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

using namespace loader;

namespace {

// The bytes a board should hold for a firmware file: the prepared image less its last 8 bytes.
QByteArray storedPart(const QString& path)
{
    const QByteArray image = prepareImage(readAll(path)).bytes;
    return image.left(image.size() - 8); // the trailing zeros are not stored
}

// The first record of the given type that is not marked deleted, or nullopt. Callers dereference
// the result directly, so each such test expects that record to exist.
std::optional<boardsim::StoredFirmware> live(const boardsim::BoardSim& sim, int type)
{
    for (const auto& f : sim.table())
        if (f.type == type && !f.deleted)
            return f;
    return std::nullopt;
}

// The commands 12 and 8 the board received from the first command 12 on, as "12 8 12 8 ...".
QString tableCommands(const QList<int>& codes)
{
    // A 12 always starts the output, and an 8 counts only once the output is non-empty. For
    // example, {8, 3, 12, 8, 7, 12, 8} gives "12 8 12 8".
    QStringList out;
    for (const int code : codes)
        if (code == 12 || (code == 8 && !out.isEmpty()))
            out.append(QString::number(code));
    return out.join(u' ');
}

// Waits up to timeoutMs for the engine's uploadFinished and copies the summary from the first
// emission's first argument. On time-out it returns false and leaves summary untouched. The spy is
// made only here, so the signal must come after the call that starts the upload has returned.
bool waitUpload(LoaderRig& rig, UploadSummary& summary, int timeoutMs = 15000)
{
    QSignalSpy finished(rig.engine.get(), &LoaderEngine::uploadFinished);
    if (!finished.wait(timeoutMs))
        return false;
    summary = finished.first().at(0).value<UploadSummary>();
    return true;
}

} // namespace

class EngineTest : public QObject
{
    Q_OBJECT
private:
    // Holds the firmware files the slots write. Each slot builds its own LoaderRig, so only these
    // files outlive a slot.
    QTemporaryDir dir_;

private slots:
    void identityOnConnect()
    {
        // The serial and network block differ from the defaults, so the identity shown must come
        // from this board.
        boardsim::Options o = quickSimOptions();
        o.serial = "654321";
        o.network = {192, 168, 1, 10, 192, 168, 1, 1, 255, 255, 255, 0};
        LoaderRig rig(o);
        QVERIFY(rig.connect());
        QVERIFY(rig.logHas(text::kLinkEstablished));
        const BoardIdentity id = rig.engine->identity();
        QCOMPARE(id.address, QStringLiteral("127.0.0.1"));
        QCOMPARE(id.serial, QStringLiteral("654321"));
        QCOMPARE(id.version, QStringLiteral("3.2"));
        QCOMPARE(id.purpose, QStringLiteral("ДВН"));
        // Bit 7 clear: the engineering parameters, whatever the block holds.
        const ConnectionView c = rig.engine->connection();
        QCOMPARE(c.kind, QStringLiteral("первичное"));
        QCOMPARE(QStringList(c.octets.begin(), c.octets.end()),
                 QString("192 168 154 1 255 255 255 0 192 168 154 124").split(' '));
        const auto rows = rig.engine->firmwareRows();
        // With nothing installed, both rows exist and the first shows the missing-firmware text.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].file, text::kMissingFirmware);
        QCOMPARE(rig.engine->extensionRows()[0].type, QStringLiteral("0"));
        QVERIFY(rig.engine->commandsEnabled());
    }

    // With working set, the octets come from the board's network block, reordered from its
    // address, gateway, mask to the view's address, mask, gateway.
    void workingConnection()
    {
        boardsim::Options o = quickSimOptions();
        o.working = true;
        o.network = {192, 168, 1, 10, 192, 168, 1, 1, 255, 255, 255, 0};
        LoaderRig rig(o);
        QVERIFY(rig.connect());
        const ConnectionView c = rig.engine->connection();
        QCOMPARE(c.kind, QStringLiteral("рабочее"));
        QCOMPARE(QStringList(c.octets.begin(), c.octets.end()),
                 QString("192 168 1 10 255 255 255 0 192 168 1 1").split(' '));
    }

    void uploadTwoFiles()
    {
        LoaderRig rig;
        QVERIFY(rig.connect());
        // Type and version follow the names: pp5.mem is recorded as type 0 version 5 and om3.rbf
        // as type 1 version 3.
        const QString pp = writeFirmware(dir_, "pp5.mem", 200000, 1);
        const QString om = writeFirmware(dir_, "om3.rbf", 70001, 2); // odd: padded by one byte
        // The modification time set below becomes the record's date.
        const QDateTime stamp(QDate(2009, 11, 7), QTime(12, 0));
        {
            QFile f(pp);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        // Made before the upload starts so that every progress emission is counted.
        QSignalSpy progress(rig.engine.get(), &LoaderEngine::progressChanged);
        rig.engine->startUpload({pp, om});
        // Right after the call, before any reply, the commands are disabled and stop is enabled.
        QVERIFY(!rig.engine->commandsEnabled());
        QVERIFY(rig.engine->stopEnabled());
        UploadSummary summary;
        QVERIFY(waitUpload(rig, summary));
        QVERIFY(summary.ok());
        QCOMPARE(summary.completed, 2);
        QVERIFY(rig.logHas(text::kUploadingPrefix + pp + "...  успешно завершена."));
        QVERIFY(rig.logHas(text::kUploadingPrefix + om + "...  успешно завершена."));

        const auto table = rig.sim->table();
        QCOMPARE(table.size(), 2);
        // Blocks are laid out from block 1. The 200000-byte file takes blocks 1 to 4, so the
        // 70001-byte one starts at 5 and takes 2.
        QCOMPARE(table[0].firstBlock, 1);
        QCOMPARE(table[0].blockCount, 4);
        QCOMPARE(table[0].type, 0);
        QCOMPARE(table[0].version, 5);
        QCOMPARE(table[0].date, QDate(2009, 11, 7));
        QCOMPARE(table[1].firstBlock, 5);
        QCOMPARE(table[1].blockCount, 2);
        QCOMPARE(table[1].type, 1);
        QCOMPARE(table[1].version, 3);
        QVERIFY(!table[0].damaged && !table[1].damaged);
        QCOMPARE(rig.sim->storedImage(table[0]), storedPart(pp));
        QCOMPARE(rig.sim->storedImage(table[1]), storedPart(om));
        // Two windows for the 200000-byte file and one for the small one.
        QCOMPARE(rig.sim->commandCount(cmd::WriteWindow), 3);

        // The window shows the new table, the buttons come back and the bars are reset.
        const auto rows = rig.engine->firmwareRows();
        QCOMPARE(rows[0].file, QStringLiteral("pp5.mem"));
        QCOMPARE(rows[1].file, QStringLiteral("om3.rbf"));
        QVERIFY(rig.engine->commandsEnabled());
        QVERIFY(!rig.engine->stopEnabled());
        // Both bars return to 0 when the upload ends, although progress was emitted more than
        // twice during it.
        QCOMPARE(rig.engine->fileProgress(), 0);
        QCOMPARE(rig.engine->totalProgress(), 0);
        QVERIFY(progress.size() > 2);
    }

    // A lost acknowledgement is answered by sending the packet again, also in a window that the
    // transfer thread started ahead on the table after the previous one.
    void lostAcknowledgementRecovered_data()
    {
        // 5000 bytes fit in one window and 600000 need more, which the windows check below
        // confirms.
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("inLaterWindow");
        QTest::newRow("first window") << 5000 << false;
        QTest::newRow("window started ahead") << 600000 << true;
    }

    void lostAcknowledgementRecovered()
    {
        QFETCH(int, bytes);
        QFETCH(bool, inLaterWindow);
        LoaderRig rig;
        QVERIFY(rig.connect());
        const QString path = writeFirmware(dir_, "pe2.rbf", bytes, 3);
        if (inLaterWindow) // the board is in this thread: the next packet after the first write is lost
            QObject::connect(
                rig.sim.get(), &boardsim::BoardSim::windowWritten, rig.engine.get(),
                [&] { rig.sim->dropAcks(1); }, Qt::SingleShotConnection);
        else
            rig.sim->dropAcks(1);
        // With SingleShotConnection the lambda runs on the first windowWritten only, and the
        // engine as context object ties the connection to the engine's lifetime.
        rig.engine->startUpload({path});
        UploadSummary summary;
        QVERIFY(waitUpload(rig, summary));
        QVERIFY(summary.ok());
        QVERIFY(rig.logHas(text::kUploadingPrefix + path + "... *" + text::kSucceeded));
        QCOMPARE(rig.sim->storedImage(*live(*rig.sim, 8)), storedPart(path));
        // Ceiling division: the blocks the file needs, rounded up to whole windows of
        // kWindowBlocks. Each window is still written once despite the resent packet.
        const int windows = (blocksNeeded(bytes) + kWindowBlocks - 1) / kWindowBlocks;
        QCOMPARE(windows > 1, inLaterWindow);
        QCOMPARE(rig.sim->commandCount(cmd::WriteWindow), windows);
    }

    void silentBoardEndsUpload()
    {
        LoaderRig rig;
        QVERIFY(rig.connect());
        const QString path = writeFirmware(dir_, "pp7.mem", 200000, 4);
        // The board falls silent after 20 packets, inside the transfer of this 200000-byte file.
        rig.sim->goSilentAfterPackets(20);
        QSignalSpy lost(rig.engine.get(), &LoaderEngine::linkLost);
        rig.engine->startUpload({path});
        UploadSummary summary;
        QVERIFY(waitUpload(rig, summary));
        QVERIFY(summary.linkLost);
        // The upload ends first, with the file's line ending "... **" just above the
        // lost-during-upload line, and both bars reset.
        QCOMPARE(rig.log.lines().last(), text::kLinkLostDuringUpload);
        QCOMPARE(rig.log.lines().at(rig.log.lines().size() - 2), text::kUploadingPrefix + path + "... **");
        QCOMPARE(rig.engine->fileProgress(), 0);
        QCOMPARE(rig.engine->totalProgress(), 0);
        // Then the supervision finds the board gone.
        QVERIFY(lost.wait(5000));
        QCOMPARE(rig.log.lines().last(), text::kLinkLost);
        QVERIFY(!rig.engine->commandsEnabled());
        // Losing the link clears the rows, the purpose and the connection kind shown.
        QVERIFY(rig.engine->firmwareRows().isEmpty());
        QCOMPARE(rig.engine->identity().purpose, text::kPurposeUnknown);
        QCOMPARE(rig.engine->connection().kind, text::kConnectionNone);
        // The broken transfer left nothing in the simulator's table.
        QVERIFY(rig.sim->table().isEmpty());
    }

    // Success is taken from the table the board sends after the last window, not from its reply 12.
    void uploadConfirmedByTable_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a data packet changed on its way") << "corrupt" << text::kStoredDamaged;
        QTest::newRow("a stale reply 12 before the board's 11") << "stale" << text::kStoredMissing;
    }
    void uploadConfirmedByTable()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        LoaderRig rig;
        QVERIFY(rig.connect());
        const QString path = writeFirmware(dir_, "pp8.mem", 200000, 20); // two windows
        const QString next = writeFirmware(dir_, "om8.rbf", 3000, 21);
        // A changed packet leaves the stored record damaged, which the log reports as
        // kStoredDamaged.
        if (fault == "corrupt") {
            rig.sim->corruptNextPacket();
        } else {
            // After the first window is written, the simulator is set to send a stale reply for
            // the next window and fail it with 11. A 12 therefore arrives before the 11, and the
            // stored record is missing.
            QObject::connect(
                rig.sim.get(), &boardsim::BoardSim::windowWritten, rig.engine.get(),
                [&] {
                    rig.sim->staleReplyOnNextWindow(0);
                    rig.sim->failNextWindow(11);
                },
                Qt::SingleShotConnection);
        }
        rig.engine->startUpload({path, next});
        UploadSummary summary;
        QVERIFY(waitUpload(rig, summary));
        QCOMPARE(summary.failed, 1);
        QCOMPARE(summary.completed, 1); // the queue goes on with the next file
        QVERIFY(!summary.ok());
        const QStringList lines = rig.log.lines();
        // The file's line ends with the error text, and the next log line gives the reason.
        const qsizetype at = lines.indexOf(text::kUploadingPrefix + path + "... " + text::kFinishedWithError);
        QVERIFY2(at >= 0, qPrintable(lines.join('\n')));
        QCOMPARE(lines.value(at + 1), reason);
        QVERIFY(rig.logHas(text::kUploadingPrefix + next + "... " + text::kSucceeded));
        // Both windows of the failed file and the single window of the next file were written.
        QCOMPARE(rig.sim->commandCount(cmd::WriteWindow), 3);
    }

    // A repeated reply is acted on once: each window is sent and written once, each table asked once.
    void duplicateRepliesActedOnOnce()
    {
        LoaderRig rig;
        // Set before connecting, so the replies during link setup are repeated as well.
        rig.sim->duplicateReplies(30);
        QVERIFY(rig.connect());
        const QString path = writeFirmware(dir_, "pp9.mem", 400000, 22); // three windows
        rig.engine->startUpload({path});
        UploadSummary summary;
        QVERIFY(waitUpload(rig, summary));
        QTest::qWait(100); // the last copies arrive
        QVERIFY(summary.ok());
        QCOMPARE(rig.log.lines().count(text::kLinkEstablished), 1);
        QCOMPARE(rig.log.lines().filter(text::kUploadingPrefix).size(), 1);
        QCOMPARE(rig.sim->commandCount(cmd::WriteWindow), 3);
        // Four reads of the configuration in all, despite the repeated replies. Acting on each
        // copy would raise this count.
        QCOMPARE(rig.sim->commandCount(cmd::ReadConfig), 4);
        QCOMPARE(rig.sim->storedImage(*live(*rig.sim, 0)), storedPart(path));
        QVERIFY(rig.engine->commandsEnabled());
    }

    // While the link is up another board's announcements are logged once and ignored; the same board
    // announcing again has started afresh, so the link is made anew.
    void announcementsDuringUpload_data()
    {
        QTest::addColumn<bool>("sameBoard");
        QTest::newRow("another board") << false;
        QTest::newRow("the same board") << true;
    }
    void announcementsDuringUpload()
    {
        QFETCH(bool, sameBoard);
        LoaderRig rig;
        QVERIFY(rig.connect());
        boardsim::Options o = quickSimOptions();
        o.address = QHostAddress(QStringLiteral("127.0.0.2"));
        o.serial = "222222";
        boardsim::BoardSim second(o);
        QVERIFY(second.start());
        const QString path = writeFirmware(dir_, "pp4.mem", 400000, 23);
        QObject::connect(
            rig.sim.get(), &boardsim::BoardSim::windowWritten, rig.engine.get(),
            [&] {
                // The same board dropping its loader and announcing again looks like a restart.
                // The other board is given the engine's listen port, so its announcements arrive
                // mid-upload.
                if (sameBoard) {
                    rig.sim->forgetLoader();
                    rig.sim->announce();
                } else {
                    second.setLoaderPort(rig.engine->listenPort()); // and again every 200 ms
                }
            },
            Qt::SingleShotConnection);
        rig.engine->startUpload({path});
        UploadSummary summary;
        QVERIFY(waitUpload(rig, summary));
        if (sameBoard) {
            QVERIFY(summary.linkLost);
            QVERIFY(rig.logHas(text::kLinkLostDuringUpload));
            // Polls until the link has been made again, giving a second established line.
            QTRY_COMPARE(rig.log.lines().count(text::kLinkEstablished), 2);
            QVERIFY(rig.engine->linkUp());
            return;
        }
        QVERIFY(summary.ok());
        // Half a second lets several announcements from the second board arrive, so logging it
        // only once is checked against repeats.
        QTest::qWait(500);
        QCOMPARE(rig.log.lines().filter("127.0.0.2").size(), 1);
        QVERIFY2(rig.logHas(text::kIgnoredAnnouncementPrefix + "127.0.0.2" +
                            text::kIgnoredAnnouncementMiddle + "127.0.0.1."),
                 qPrintable(rig.log.lines().join('\n')));
        QCOMPARE(rig.log.lines().count(text::kLinkEstablished), 1);
        QCOMPARE(rig.engine->identity().serial, QStringLiteral("000123"));
        // The engine never greets the other board, and the identity stays the first board's.
        QCOMPARE(second.commandCount(cmd::Hello), 0);
        QCOMPARE(rig.sim->storedImage(*live(*rig.sim, 0)), storedPart(path));
    }

    void replaceQuestions()
    {
        boardsim::Options o = quickSimOptions();
        LoaderRig rig(o);
        // Installed before connecting, so the first table the engine reads already holds a type 0
        // version 5 record in block 1.
        QVERIFY(rig.sim->installFirmware(0, 5, QByteArray(1000, 'a')));
        QVERIFY(rig.connect());
        const QString same = writeFirmware(dir_, "pp5.mem", 3000, 5);

        // The single answer declines the replace question, so the file is skipped and no window is
        // written.
        rig.messages.answers = {false};
        rig.engine->startUpload({same});
        UploadSummary summary;
        QVERIFY(waitUpload(rig, summary));
        QCOMPARE(summary.skipped, 1);
        QCOMPARE(rig.messages.asked.size(), 1);
        QCOMPARE(rig.messages.asked[0].caption, QStringLiteral("Предупреждение"));
        QCOMPARE(rig.messages.asked[0].text,
                 "Данная версия прошивки: " + same +
                     " уже существует на плате.\r\nПерезаписать данную прошивку?");
        QCOMPARE(rig.sim->commandCount(cmd::WriteWindow), 0);

        // This time the question is not declined, and the same file is written.
        rig.engine->startUpload({same});
        QVERIFY(waitUpload(rig, summary));
        QVERIFY(summary.ok());
        auto table = rig.sim->table();
        QCOMPARE(table.size(), 2);
        QVERIFY(table[0].deleted); // the old one stays, marked deleted
        QCOMPARE(table[0].firstBlock, 1);
        QVERIFY(!table[1].deleted);
        QCOMPARE(table[1].firstBlock, 2);

        // Without "Спрашивать при перезаписи" an older version is replaced silently.
        const QString older = writeFirmware(dir_, "pp4.mem", 3000, 6);
        // With asking off, version 4 over version 5 is neither questioned nor refused. Version 5
        // is marked deleted and now sits in block 2, because the older deleted record is dropped,
        // and version 4 goes to block 3.
        rig.engine->setAskOnReplace(false);
        rig.messages.asked.clear();
        rig.engine->startUpload({older});
        QVERIFY(waitUpload(rig, summary));
        QVERIFY(summary.ok());
        QVERIFY(rig.messages.asked.isEmpty());
        table = rig.sim->table();
        QCOMPARE(table.size(), 2); // the first deleted record is dropped
        QVERIFY(table[0].deleted && table[0].version == 5 && table[0].firstBlock == 2);
        QCOMPARE(table[1].version, 4);
        QCOMPARE(table[1].firstBlock, 3);

        rig.engine->setAskOnReplace(true);
        // With asking back on, version 6 over the stored version 4 brings the earlier-version
        // question. Note the space after its line break.
        const QString newer = writeFirmware(dir_, "pp6.mem", 100, 7);
        rig.engine->startUpload({newer});
        QVERIFY(waitUpload(rig, summary));
        QCOMPARE(rig.messages.asked.last().text, "На плате имеется более ранняя версия данной прошивки: " +
                                                     newer + ".\r\n Перезаписать данную прошивку?");
    }

    void deleteThenPack()
    {
        boardsim::Options o = quickSimOptions();
        o.flashPower = 20; // 14 usable blocks
        LoaderRig rig(o);
        // Each 200000-byte image takes four blocks: 1-4, 5-8 and 9-12, leaving only 13 and 14
        // free.
        const QByteArray a(200000, 'A'), b(200000, 'B'), c(200000, 'C');
        QVERIFY(rig.sim->installFirmware(0, 1, a));
        QVERIFY(rig.sim->installFirmware(1, 1, b));
        QVERIFY(rig.sim->installFirmware(2, 1, c));
        QVERIFY(rig.connect());
        const QByteArray storedC = rig.sim->storedImage(*live(*rig.sim, 2));

        QSignalSpy deleted(rig.engine.get(), &LoaderEngine::deleteFinished);
        // deleteFirmwareRow(2) asks about om1.rbf, the type 1 image. A second request while that
        // delete runs only shows kWaitForDelete.
        rig.engine->deleteFirmwareRow(2);
        QCOMPARE(rig.messages.asked.last().text, QStringLiteral("Удалить прошивку om1.rbf?"));
        rig.engine->deleteFirmwareRow(3);
        QCOMPARE(rig.messages.shown.last().text, text::kWaitForDelete);
        QVERIFY(deleted.wait(5000));
        QVERIFY(deleted.first().at(0).toBool());
        QVERIFY(rig.logHas("Удаление файла om1.rbf ... завершено."));
        QTRY_COMPARE(rig.engine->firmwareRows()[1].file, text::kMissingFirmware);
        QVERIFY(rig.engine->commandsEnabled());
        // The record stays in the table, marked deleted, until packing.
        QCOMPARE(rig.sim->table().size(), 3);
        QVERIFY(rig.sim->table()[1].deleted);

        // Four blocks are free only once the deleted image is packed away.
        const QString path = writeFirmware(dir_, "pr1v1.rbf", 200000, 8);
        rig.messages.asked.clear();
        QList<int> codes;
        QObject::connect(rig.sim.get(), &boardsim::BoardSim::commandReceived,
                         [&](int code) { codes.append(code); });
        rig.engine->startUpload({path});
        UploadSummary summary;
        QVERIFY(waitUpload(rig, summary));
        QVERIFY(summary.ok());
        QVERIFY(rig.logHas("Файл " + path + " не умещается в памяти. Необходима упаковка прошивок."));
        QCOMPARE(rig.messages.asked.size(), 1);
        QCOMPARE(rig.messages.asked[0].caption, QStringLiteral("Упаковка"));
        QCOMPARE(rig.messages.asked[0].text, QStringLiteral("Упаковать прошивки?"));
        // One move, then the packed table: each finished and followed by a read of the table.
        QVERIFY(rig.logHas(text::kPackingStarted + text::kFinished + text::kFinished));
        // QVERIFY2 prints the command sequence when the check fails.
        QVERIFY2(tableCommands(codes).startsWith("12 8 12 8"), qPrintable(tableCommands(codes)));
        const auto table = rig.sim->table();
        QCOMPARE(table.size(), 3);
        // Packing drops the deleted record and moves C from block 9 to 5 with its content intact,
        // so the new type 3 image goes to block 9.
        QCOMPARE(table[0].firstBlock, 1);
        QCOMPARE(table[1].type, 2);
        QCOMPARE(table[1].firstBlock, 5);
        QCOMPARE(table[2].type, 3);
        QCOMPARE(table[2].firstBlock, 9);
        QCOMPARE(rig.sim->storedImage(table[1]), storedC);
        QVERIFY(!table[1].damaged);
        QCOMPARE(rig.sim->storedImage(table[2]), storedPart(path));
    }

    void fragmentedFlashNeedsPacking()
    {
        boardsim::Options o = quickSimOptions();
        o.flashPower = 20;
        LoaderRig rig(o);
        QVERIFY(rig.sim->installFirmware(0, 1, QByteArray(100000, 'A'))); // blocks 1-2
        QVERIFY(rig.sim->installFirmware(1, 1, QByteArray(100000, 'B'))); // 3-4
        QVERIFY(rig.sim->installFirmware(2, 1, QByteArray(350000, 'C'))); // 5-10
        QVERIFY(rig.connect());
        const QByteArray storedC = rig.sim->storedImage(*live(*rig.sim, 2));
        QSignalSpy deleted(rig.engine.get(), &LoaderEngine::deleteFinished);
        // Deletes the type 1 image in blocks 3-4.
        rig.engine->deleteFirmwareRow(2);
        QVERIFY(deleted.wait(5000));
        QTRY_COMPARE(rig.engine->firmwareRows()[1].file, text::kMissingFirmware);

        // The new configuration goes after the deleted blocks, which it frees: 3-4 and 12-14 stay free.
        const QString om = writeFirmware(dir_, "om2.rbf", 1000, 9);
        rig.engine->startUpload({om});
        UploadSummary summary;
        QVERIFY(waitUpload(rig, summary));
        QVERIFY(summary.ok());
        // The configuration lands at block 11, and a table of three shows the deleted record is
        // gone.
        QCOMPARE(live(*rig.sim, 1)->firstBlock, 11);
        QCOMPARE(rig.sim->table().size(), 3);

        // Five free blocks, but no four of them in a row.
        const QString path = writeFirmware(dir_, "pr3v2.rbf", 200000, 10);
        rig.messages.asked.clear();
        QList<int> codes;
        QSignalSpy tables(rig.engine.get(), &LoaderEngine::firmwareTableChanged);
        // A distant board, slower over a move than the supervision allows a long operation (4 ticks): the
        // next move leaves before the table read after the last one comes back.
        rig.sim->setReplyDelayMs(50);
        rig.sim->setMoveDelayMs(1500);
        QObject::connect(rig.sim.get(), &boardsim::BoardSim::commandReceived,
                         [&](int c) { codes.append(c); });
        rig.engine->startUpload({path});
        QVERIFY(waitUpload(rig, summary));
        QVERIFY(summary.ok());
        QVERIFY(rig.logHas("Для записи файла " + path + " необходима упаковка."));
        QCOMPARE(rig.messages.asked.size(), 1);
        // Two moves and the packed table, each answered, logged and followed by a read of the table.
        QVERIFY(rig.logHas(text::kPackingStarted + text::kFinished + text::kFinished + text::kFinished));
        QVERIFY2(tableCommands(codes).startsWith("12 8 12 8 12 8"), qPrintable(tableCommands(codes)));
        QVERIFY(tables.size() >= 5); // the plan, after each move, after packing, after the window
        // C moves from 5 to 3 and om2 from 11 to 9, which frees 10-13 for the four-block file.
        // Each image keeps its content.
        QCOMPARE(live(*rig.sim, 2)->firstBlock, 3);
        QCOMPARE(rig.sim->storedImage(*live(*rig.sim, 2)), storedC);
        QCOMPARE(live(*rig.sim, 1)->firstBlock, 9);
        QCOMPARE(rig.sim->storedImage(*live(*rig.sim, 1)), storedPart(om));
        QCOMPARE(live(*rig.sim, 5)->firstBlock, 10);
        QCOMPARE(rig.sim->storedImage(*live(*rig.sim, 5)), storedPart(path));
        for (const auto& f : rig.sim->table())
            QVERIFY(!f.damaged);
    }

    void memoryFull()
    {
        boardsim::Options o = quickSimOptions();
        o.flashPower = 20;
        LoaderRig rig(o);
        // 800000 bytes take blocks 1 to 13, so block 14 is the only free one.
        QVERIFY(rig.sim->installFirmware(0, 1, QByteArray(800000, 'A'))); // 13 blocks
        QVERIFY(rig.connect());
        const QString path = writeFirmware(dir_, "om1.rbf", 100000, 10);
        const QString small = writeFirmware(dir_, "om2.rbf", 1000, 11);
        rig.engine->startUpload({path, small});
        UploadSummary summary;
        QVERIFY(waitUpload(rig, summary));
        QVERIFY(rig.logHas("Файл " + path +
                           " не умещается в памяти. Память заполнена. Удалите одну или несколько прошивок."));
        // The file that would end in the last usable block is refused as well.
        QVERIFY(rig.logHas("Файл " + small + " не умещается в памяти."));
        // Both files are skipped, and the table keeps only the installed image.
        QCOMPARE(summary.skipped, 2);
        QCOMPARE(rig.sim->table().size(), 1);
    }

    void writeErrorAbandonsQueue()
    {
        LoaderRig rig;
        QVERIFY(rig.connect());
        const QString first = writeFirmware(dir_, "pp1.mem", 1000, 12);
        const QString second = writeFirmware(dir_, "om1.rbf", 1000, 13);
        // This failure ends the whole queue: the second file never appears in the log, and nothing
        // is recorded.
        rig.sim->failNextWindow(11);
        rig.engine->startUpload({first, second});
        UploadSummary summary;
        QVERIFY(waitUpload(rig, summary));
        QCOMPARE(summary.failed, 1);
        QCOMPARE(summary.completed, 0);
        QVERIFY(rig.logHas(text::kUploadingPrefix + first + "... " + text::kWriteError));
        for (const QString& line : rig.log.lines())
            QVERIFY(!line.contains(second));
        QVERIFY(rig.sim->table().isEmpty());
    }

    void windowErrorSkipsFile()
    {
        LoaderRig rig;
        QVERIFY(rig.connect());
        const QString first = writeFirmware(dir_, "pp2.mem", 200000, 14);
        const QString second = writeFirmware(dir_, "om2.rbf", 1000, 15);
        // Unlike 11, this failure ends only the current file. One window of the 200000-byte file
        // and the small file's one are written, and only the type 1 record appears.
        rig.sim->failNextWindow(10);
        rig.engine->startUpload({first, second});
        UploadSummary summary;
        QVERIFY(waitUpload(rig, summary));
        QCOMPARE(summary.failed, 1);
        QCOMPARE(summary.completed, 1);
        QVERIFY(rig.logHas(text::kUploadingPrefix + first + "... " + text::kFinishedWithError));
        // The rest of the failed file is not written, and nothing reports it as a success.
        QCOMPARE(rig.sim->commandCount(cmd::WriteWindow), 2);
        const auto table = rig.sim->table();
        QCOMPARE(table.size(), 1);
        QCOMPARE(table[0].type, 1);
    }

    void stopAfterWindow()
    {
        LoaderRig rig;
        QVERIFY(rig.connect());
        const QString path = writeFirmware(dir_, "pp3.mem", 400000, 16);
        // Stop is requested on the first windowWritten, so one window is written and the
        // unfinished file gets no record.
        QObject::connect(
            rig.sim.get(), &boardsim::BoardSim::windowWritten, rig.engine.get(),
            [&] { rig.engine->stopUpload(); }, Qt::SingleShotConnection);
        rig.engine->startUpload({path});
        UploadSummary summary;
        QVERIFY(waitUpload(rig, summary));
        QVERIFY(summary.stopped);
        QVERIFY(rig.logHas(text::kUploadingPrefix + path + "... " + text::kUploadStopped));
        QCOMPARE(rig.sim->commandCount(cmd::WriteWindow), 1);
        QVERIFY(rig.sim->table().isEmpty());
        QVERIFY(rig.engine->commandsEnabled());
    }

    void queueRefusals()
    {
        LoaderRig rig;
        QVERIFY(rig.connect());
        // An empty list and a list holding only a missing file are refused with a message and
        // start no upload.
        rig.engine->startUpload({});
        QCOMPARE(rig.messages.shown.last().text, QStringLiteral("Не выбрано ни одного файла."));
        rig.engine->startUpload({dir_.filePath("none.mem")});
        QCOMPARE(rig.messages.shown.last().text, QStringLiteral("Выбранный файл не существует."));
        QVERIFY(!rig.engine->uploading());

        const QString capital = writeFirmware(dir_, "PP5.MEM", 100, 17);
        // In a mixed list the missing file is only logged. The queue goes on to the badly named
        // file, which ends the upload with badName before any window is written.
        rig.engine->startUpload({dir_.filePath("gone.mem"), capital});
        QVERIFY(rig.logHas("Файл " + dir_.filePath("gone.mem") + " не существует."));
        UploadSummary summary;
        QVERIFY(waitUpload(rig, summary));
        QVERIFY(summary.badName);
        QCOMPARE(rig.messages.shown.last().text, QStringLiteral("Неверное имя файла прошивки : PP5.MEM"));
        QCOMPARE(rig.sim->commandCount(cmd::WriteWindow), 0);
    }

    // A file that cannot be read is reported when its turn comes, and the queue goes on.
    void unreadableFileSkipped()
    {
        LoaderRig rig;
        QVERIFY(rig.connect());
        const QString unreadable = dir_.filePath("unreadable/pp2.mem");
        // mkpath makes the path itself a directory, so opening it as a file fails.
        QVERIFY(QDir().mkpath(unreadable)); // a folder by a firmware file's name
        const QString next = writeFirmware(dir_, "om2.rbf", 3000, 24);
        rig.engine->startUpload({unreadable, next});
        UploadSummary summary;
        QVERIFY(waitUpload(rig, summary));
        QCOMPARE(summary.skipped, 1);
        QCOMPARE(summary.completed, 1);
        // One error box with the bare text, while the log line adds the path.
        QCOMPARE(rig.messages.shown.size(), 1);
        QCOMPARE(rig.messages.shown[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(rig.messages.shown[0].text, QStringLiteral("Не могу открыть файл"));
        QVERIFY(rig.logHas("Не могу открыть файл " + unreadable));
        QVERIFY(rig.logHas(text::kUploadingPrefix + next + "... " + text::kSucceeded));
    }

    void supervisionLosesSilentBoard()
    {
        LoaderRig rig;
        QVERIFY(rig.connect());
        QSignalSpy lost(rig.engine.get(), &LoaderEngine::linkLost);
        // The supervision finds a silent board lost within five seconds and clears the connection
        // view down to its octets.
        rig.sim->setSilent(true);
        QVERIFY(lost.wait(5000));
        QCOMPARE(rig.log.lines().last(), text::kLinkLost);
        QCOMPARE(rig.engine->connection().kind, text::kConnectionNone);
        QCOMPARE(rig.engine->connection().octets[0], QString());
        // The board comes back with its next announcement.
        rig.sim->setSilent(false);
        // Polled, because the board comes back only with its next announcement.
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->linkUp(), 5000);
        QVERIFY(rig.engine->commandsEnabled());
    }

    void busyBoard()
    {
        LoaderRig rig;
        QVERIFY(rig.connect());
        QSignalSpy busy(rig.engine.get(), &LoaderEngine::boardBusy);
        // The network read sent while the board reports busy brings boardBusy and disables the
        // commands. Once the board answers again, the link is made anew.
        rig.sim->setBusy(true);
        rig.engine->readNetworkParameters();
        QVERIFY(busy.wait(5000));
        QVERIFY(!rig.engine->commandsEnabled());
        QSignalSpy established(rig.engine.get(), &LoaderEngine::linkEstablished);
        rig.sim->setBusy(false);
        QVERIFY(established.wait(5000));
        QVERIFY(rig.engine->commandsEnabled());
    }

    void networkParameters()
    {
        LoaderRig rig;
        QVERIFY(rig.connect());
        QSignalSpy read(rig.engine.get(), &LoaderEngine::networkParametersRead);
        rig.engine->readNetworkParameters();
        QVERIFY(read.wait(5000));
        QVERIFY(rig.logHas(QStringLiteral("Сетевые параметры прочитаны.")));

        QSignalSpy written(rig.engine.get(), &LoaderEngine::networkWriteFinished);
        const QStringList fields = QString("192 168 1 10 255 255 255 0 192 168 1 1").split(' ');
        QStringList bad = fields;
        // Octet 2 set to 256 makes an invalid address. The write ends with false, and no table
        // write reaches the board.
        bad[2] = "256";
        rig.engine->writeNetworkParameters(bad);
        QVERIFY(written.wait(5000));
        QVERIFY(!written.takeFirst().at(0).toBool());
        QCOMPARE(rig.messages.shown.last().text, QStringLiteral("Неверно введён IP адрес."));
        QCOMPARE(rig.sim->commandCount(cmd::WriteTable), 0);

        rig.engine->writeNetworkParameters(fields);
        QVERIFY(written.wait(5000));
        QVERIFY(written.takeFirst().at(0).toBool());
        QCOMPARE(rig.log.lines().last(), QStringLiteral("Сетевые параметры записаны."));
        // The board's block is ordered address, gateway, mask, unlike the fields' address, mask,
        // gateway.
        QCOMPARE(rig.sim->network(),
                 (std::array<quint8, 12>{192, 168, 1, 10, 192, 168, 1, 1, 255, 255, 255, 0}));

        rig.sim->failNextNetworkWrite();
        rig.engine->writeNetworkParameters(fields);
        QVERIFY(written.wait(5000));
        QCOMPARE(rig.log.lines().last(), QStringLiteral("Ошибка записи сетевых параметров."));
    }

    void leaveLoaderMode()
    {
        LoaderRig rig;
        QVERIFY(rig.connect());
        QSignalSpy exit(rig.engine.get(), &LoaderEngine::loaderExitFinished);
        rig.engine->leaveLoaderMode();
        // With nothing installed, the refusal is emitted inside leaveLoaderMode itself, and no
        // command is sent.
        QCOMPARE(exit.size(), 1);
        QVERIFY(!exit.takeFirst().at(0).toBool());
        QCOMPARE(rig.log.lines().mid(rig.log.lines().size() - 2),
                 (QStringList{text::kExitRefused, text::kCheckMainFirmware}));
        QCOMPARE(rig.sim->commandCount(cmd::LeaveLoader), 0);

        QVERIFY(rig.sim->installFirmware(0, 1, QByteArray(100, 'p')));
        QVERIFY(rig.sim->installFirmware(1, 1, QByteArray(100, 'o')));
        QVERIFY(rig.sim->installFirmware(2, 1, QByteArray(100, 'e')));
        QSignalSpy config(rig.engine.get(), &LoaderEngine::firmwareTableChanged);
        rig.engine->readNetworkParameters(); // brings the new table
        QVERIFY(config.wait(5000));
        int cleared = 0;
        // A counter replaces the ARP cache clearing, so the test can see it run exactly once.
        rig.engine->setArpCacheClearer([&] { ++cleared; });
        rig.engine->leaveLoaderMode();
        QVERIFY(exit.wait(5000));
        QVERIFY(exit.first().at(0).toBool());
        const QStringList tail = rig.log.lines().mid(rig.log.lines().size() - 4);
        // A successful exit ends the log with the initialisation lines and the start of the
        // control program. The engine then drops its table and connection view and disables the
        // commands.
        QCOMPARE(tail, (QStringList{text::kInitStarted,
                                    "Инициализация Альтеры основного модуля...  успешно завершена.",
                                    "Инициализация Альтеры модуля c типом 0... успешно завершена.",
                                    "Запуск управляющей программы."}));
        QCOMPARE(cleared, 1);
        QVERIFY(rig.engine->firmwareRows().isEmpty());
        QCOMPARE(rig.engine->connection().kind, text::kConnectionNone);
        QVERIFY(!rig.engine->commandsEnabled());
    }
};

// QTEST_GUILESS_MAIN builds a QCoreApplication, whose event loop delivers the signals between the
// engine and the simulator.
QTEST_GUILESS_MAIN(EngineTest)
#include "tst_loader_engine.moc"
