// Datagrams, the configuration block, firmware records and the supervision counters.
#include "loader/Protocol.h"
#include "loader/ReplyMatcher.h"
#include "loader/Supervision.h"

#include <QtTest>

using namespace loader;

namespace {

// Turns hex text into the expected bytes.
QByteArray hex(const char* h)
{
    return QByteArray::fromHex(h);
}

// A board reply: code byte, the board signature, then the body.
QByteArray boardReply(quint8 code, const QByteArray& body)
{
    QByteArray d(1, char(code));
    d.append("RavPhone");
    d.append(body);
    return d;
}

} // namespace

class ProtocolTest : public QObject
{
    Q_OBJECT
private slots:
    void shortCommands()
    {
        // Each short command is 24 bytes: the code, the 8-byte PC signature and 15 zero bytes.
        for (quint8 code : {cmd::Hello, cmd::Poll, cmd::LeaveLoader, cmd::ReadConfig, cmd::ReadNetwork,
                            cmd::BeginNetworkWrite, cmd::Restart}) {
            const QByteArray d = makeShortCommand(code);
            QCOMPARE(d.size(), 24);
            QCOMPARE(quint8(d[0]), code);
            QCOMPARE(d.mid(1, 8), QByteArray("PCzPhone"));
            QCOMPARE(d.mid(9), QByteArray(15, '\0'));
        }
    }

    void signatureDecidesAcceptance()
    {
        // The 8 bytes after the code must be the board signature, matched exactly and with case.
        // The PC signature and a signature one byte short are refused.
        QVERIFY(hasBoardSignature(boardReply(4, QByteArray(15, 0))));
        QVERIFY(!hasBoardSignature(QByteArray("\x04PCzPhone", 9)));
        QVERIFY(!hasBoardSignature(QByteArray("\x04RavPhon", 8)));
        QVERIFY(!hasBoardSignature(QByteArray("\x04ravPhone", 9)));
        QCOMPARE(replyCode(QByteArray("\x82", 1)), 2); // bit 7 is a flag
        // An empty datagram has no code.
        QCOMPARE(replyCode(QByteArray()), -1);
    }

    void dataPacket()
    {
        const QByteArray payload("ABC");
        // Command 5 carries block byte 0x12, the 3-byte address 0x81F4, the 2-byte payload length
        // 3, the payload and two zero bytes, low bytes first. 1 + 8 + 1 + 3 + 2 + 2 = 17 bytes
        // come besides the payload.
        const QByteArray d = makeDataPacket(0x12, 0x8000 + 0x01F4, payload);
        QCOMPARE(d.size(), 17 + 3);
        QCOMPARE(d.left(9), QByteArray("\x05PCzPhone"));
        QCOMPARE(d.mid(9), hex("12f48100") + hex("0300") + QByteArray("ABC") + hex("0000"));
        // The first packet of a window carries one byte at the start of the receive buffer.
        const QByteArray first = makeDataPacket(1, 0x8000, QByteArray("Z"));
        QCOMPARE(first.size(), 18);
        // Block 1, address 0x8000, length 1.
        QCOMPARE(first.mid(9, 6), hex("010080000100"));
    }

    void halvedLengthBytes_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        // Each byte of the length is halved on its own: 0x01F4 gives 0xF4 >> 1 = 0x7A and 0x01 >>
        // 1 = 0, 0x0302 gives 0x01 and 0x01, and 14 gives 7.
        QTest::newRow("0x01F4") << 0x01F4 << 0x7A << 0x00;
        QTest::newRow("empty table") << 14 << 7 << 0;
        QTest::newRow("0x0302") << 0x0302 << 0x01 << 0x01;
    }
    void halvedLengthBytes()
    {
        QFETCH(int, length);
        QFETCH(int, low);
        QFETCH(int, high);
        const auto b = loader::halvedLengthBytes(length);
        QCOMPARE(int(b[0]), low);
        QCOMPARE(int(b[1]), high);
    }

    void emptyTableReply()
    {
        // A reply 2 of 38 bytes carries an empty firmware table.
        QByteArray body = QByteArray("123456") + hex("0001ff00ff00") + hex("17") + hex("0341") +
                          hex("c0a8010a") + hex("c0a80101") + hex("ffffff00") + hex("da05");
        const QByteArray d = boardReply(0x82, body);
        // 1 code + 8 signature + 6 serial + 6 slot bytes + 1 + 2 version + 12 network + 2 check
        // sum = 38 bytes.
        QCOMPARE(d.size(), 38);
        const auto block = ConfigBlock::fromReply(d);
        QVERIFY(block);
        // An empty table is the 14 bytes from offset 24: the network part and its check sum.
        QCOMPARE(block->tableLength(), 14);
        QVERIFY(block->records().isEmpty());
        QVERIFY(block->usesWorkingParameters());
        QCOMPARE(block->serialNumber(), QByteArray("123456"));
        QCOMPARE(block->slot(0).type, 0);
        QCOMPARE(block->slot(0).modification, 1);
        QVERIFY(!block->slot(1).installed());
        QCOMPARE(block->usableBlocks(), 126);
        QCOMPARE(block->versionMajor(), 3); // version word 0x4103
        QCOMPARE(block->versionMinor(), 2);
        QCOMPARE(block->purposeCode(), 1);
        const NetworkParameters p = block->network();
        // In the block, the network part is stored as IP, gateway, mask, and da05 is 1498 with the
        // low byte first.
        QCOMPARE(p.ip, (Octets{192, 168, 1, 10}));
        QCOMPARE(p.gateway, (Octets{192, 168, 1, 1}));
        QCOMPARE(p.mask, (Octets{255, 255, 255, 0}));
        QCOMPARE(block->storedChecksum(), quint16(1498));
        QCOMPARE(block->tableBytes(), d.mid(24));
    }

    void malformedBlocksRefused()
    {
        // 37 bytes is too short, and a 2109-byte reply is refused as well.
        QVERIFY(!ConfigBlock::fromReply(boardReply(2, QByteArray(28, 0)))); // 37 bytes
        QVERIFY(!ConfigBlock::fromReply(QByteArray(38, 0)));                // no signature
        QVERIFY(!ConfigBlock::fromReply(boardReply(2, QByteArray(2100, 0))));
    }

    void checksumExample()
    {
        NetworkParameters p{{192, 168, 1, 10}, {192, 168, 1, 1}, {255, 255, 255, 0}};
        QCOMPARE(p.checksum(), quint16(1498));
        ConfigBlock block;
        // setNetwork writes the IP, gateway, mask and check sum at offset 24.
        block.setNetwork(p);
        QCOMPARE(block.bytes().mid(24, 14), hex("c0a8010ac0a80101ffffff00da05"));
    }

    void recordRoundTrip()
    {
        FirmwareRecord r;
        r.firstBlock = 5;
        r.blockCount = 3;
        r.damaged = true;
        r.type = 9;
        r.deleted = true;
        r.version = 34;
        r.setDate(QDate(2021, 12, 31));
        char six[6];
        // Byte 0 is first block 5. Count 3 and type 9 appear as 0x83 and 0x89, with bit 7 set by
        // the flags, and version 34 is 0x22.
        r.encode(six);
        // day 31 and month 12 = 0b1100: month bits 0-2 (100) in byte 4 above the day, bit 3 in byte 5.
        QCOMPARE(QByteArray(six, 6), hex("058389229f") + QByteArray(1, char(0x80 | 15)));
        // Decoding the six bytes gives back an equal record.
        QCOMPARE(FirmwareRecord::decode(six), r);
        QCOMPARE(FirmwareRecord::decode(six).date(), QDate(2021, 12, 31));
    }

    void tableAndCommands()
    {
        ConfigBlock block;
        block.setNetwork({{10, 0, 0, 2}, {10, 0, 0, 1}, {255, 255, 255, 0}});
        QList<FirmwareRecord> records(2);
        records[0].firstBlock = 1;
        records[0].blockCount = 2;
        records[1].firstBlock = 3;
        records[1].blockCount = 1;
        records[1].type = 1;
        block.setRecords(records);
        // Two 6-byte records on top of the 14-byte network part: 14 + 2 × 6 = 26.
        QCOMPARE(block.tableLength(), 26);
        QCOMPARE(block.records(), records);

        // Command 7 carries buffer address 0x8000, half the length (196608 / 2 = 0x018000), first
        // block 4, count 3 and a zero table word, low bytes first. The table follows.
        const QByteArray window = makeWriteWindow(196608, 4, 3, false, block);
        QCOMPARE(window.size(), 19 + 26);
        QCOMPARE(window.left(9), QByteArray("\x07PCzPhone"));
        QCOMPARE(window.mid(9, 10), hex("008000") + hex("008001") + hex("04030000"));
        QCOMPARE(window.mid(19), block.tableBytes());
        // The last window sends 3408 / 2 = 0x06A8, block 7, count 1, and half the table length, 26
        // / 2 = 13, where a window that is not last sends zero.
        const QByteArray last = makeWriteWindow(3408, 7, 1, true, block);
        QCOMPARE(last.mid(12, 7), hex("a80600") + hex("0701") + hex("0d00"));

        // Command 12 moves 2 blocks from block 5 to block 3, sends five zero bytes and the halved
        // table length 13, then the table.
        const QByteArray move = makeWriteTable(5, 3, 2, block);
        QCOMPARE(move.size(), 19 + 26);
        QCOMPARE(move.left(9), QByteArray("\x0cPCzPhone"));
        QCOMPARE(move.mid(9, 10), hex("050302") + hex("0000000000") + hex("0d00"));
        QCOMPARE(move.mid(19), block.tableBytes());
    }

    // Counter 0: keep-alive; counter 1: ordinary request; counter 2: long operation.
    void supervisionKeepAlive()
    {
        Supervision s;
        // After an answered poll, the next tick polls again.
        s.pollAnswered(); // reply 2
        QCOMPARE(s.tick(), Supervision::Tick::Poll);
        s.pollAnswered();
        QCOMPARE(s.tick(), Supervision::Tick::Poll);
        // No answers: polls go on until the counter reaches 7.
        int polls = 0;
        Supervision::Tick t;
        while ((t = s.tick()) == Supervision::Tick::Poll)
            ++polls;
        QCOMPARE(t, Supervision::Tick::Lost);
        QCOMPARE(polls, 5); // counter 2..7 over six ticks, lost on the seventh
    }

    void supervisionPendingRequest()
    {
        Supervision s;
        s.pollAnswered();
        // While a request is outstanding, ticks stay quiet and keep the keep-alive counter at 0.
        // The seventh tick without an answer reports the link lost.
        s.requestSent();
        for (int i = 0; i < 6; ++i)
            QCOMPARE(s.tick(), Supervision::Tick::Quiet);
        QCOMPARE(s.counter(0), 0);
        QCOMPARE(s.tick(), Supervision::Tick::Lost);

        Supervision answered;
        // Once the request is answered, polling comes back.
        answered.requestSent();
        answered.tick();
        answered.requestAnswered();
        QCOMPARE(answered.tick(), Supervision::Tick::Poll);
    }

    void supervisionLongOperation()
    {
        Supervision s;
        // With a limit of 4, three ticks stay quiet and the fourth reports the link lost.
        s.setLongOperationLimit(4);
        s.longOperationStarted();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(s.tick(), Supervision::Tick::Quiet);
        QCOMPARE(s.tick(), Supervision::Tick::Lost);
    }

    // A reply is taken once, and only as the answer to a request still outstanding.
    void repliesMatchRequests_data()
    {
        using R = ReplyMatcher::Request;
        QTest::addColumn<QList<int>>("sent");    // requests, in order
        QTest::addColumn<QList<int>>("replies"); // reply codes, in order
        QTest::addColumn<QList<bool>>("accepted");
        // A second table reply finds no request left.
        QTest::newRow("table once") << QList<int>{int(R::ReadConfig)} << QList<int>{14, 14}
                                    << QList<bool>{true, false};
        // Replies 12 and 11 each answer one window write, and a third reply has nothing left to
        // answer.
        QTest::newRow("window answers") << QList<int>{int(R::WriteWindow), int(R::WriteWindow)}
                                        << QList<int>{12, 11, 12} << QList<bool>{true, true, false};
        QTest::newRow("12 never answers a table write")
            << QList<int>{int(R::WriteTable)} << QList<int>{12, 9} << QList<bool>{false, true};
        // 20 answers the start of a network write and 18 answers the write itself. 19 is then
        // refused.
        QTest::newRow("network write") << QList<int>{int(R::BeginNetworkWrite), int(R::WriteNetwork)}
                                       << QList<int>{20, 18, 19} << QList<bool>{true, true, false};
        QTest::newRow("board information after hello") << QList<int>{} << QList<int>{2} << QList<bool>{false};
        // After LeaveLoader, reply 5 and the start-up reports through the first 22 are taken, and
        // the reports after it are refused.
        QTest::newRow("start-up reports after leaving")
            << QList<int>{int(R::LeaveLoader)} << QList<int>{5, 21, 21, 22, 21, 22}
            << QList<bool>{true, true, true, true, false, false};
        QTest::newRow("start-up reports unasked")
            << QList<int>{} << QList<int>{5, 21, 22} << QList<bool>{false, false, false};
        // Codes 4, 13 and 23 are taken with no request outstanding.
        QTest::newRow("sent on the board's own")
            << QList<int>{} << QList<int>{4, 13, 23} << QList<bool>{true, true, true};
    }
    void repliesMatchRequests()
    {
        QFETCH(QList<int>, sent);
        QFETCH(QList<int>, replies);
        QFETCH(QList<bool>, accepted);
        ReplyMatcher matcher;
        // All requests are registered first, then the replies are checked in order.
        for (int r : sent)
            matcher.sent(ReplyMatcher::Request(r));
        QList<bool> got;
        for (int code : replies)
            got.append(matcher.accept(code));
        QCOMPARE(got, accepted);
    }
};

QTEST_GUILESS_MAIN(ProtocolTest)
#include "tst_loader_protocol.moc"
