// The command socket in its transfer thread: acceptance of datagrams and the window transfer.
#include "loader/CommandChannel.h"
#include "loader/Protocol.h"

#include <QThread>
#include <QUdpSocket>
#include <QtTest>

using namespace loader;

namespace {

QByteArray boardDatagram(quint8 code, quint8 b9 = 0, const char* signature = "RavPhone")
{
    QByteArray d(24, '\0');
    d[0] = char(code);
    std::memcpy(d.data() + 1, signature, 8);
    d[9] = char(b9);
    return d;
}

struct Packet
{
    quint8 sequence = 0;
    quint32 offset = 0;
    int length = 0;
    QByteArray payload;
};

} // namespace

class ChannelTest : public QObject
{
    Q_OBJECT
private:
    QThread thread_;
    CommandChannel* channel_ = nullptr;
    QUdpSocket board_;
    QUdpSocket data_;
    quint16 channelPort_ = 0;
    QList<QByteArray> received_;
    QList<quint64> done_;
    QStringList order_; // windows started ahead and replies passed on, as the engine sees them

    template <typename F> void call(F f)
    {
        QMetaObject::invokeMethod(channel_, std::move(f), Qt::QueuedConnection);
    }

    std::optional<Packet> nextPacket(int timeoutMs = 2000)
    {
        if (!QTest::qWaitFor([&] { return data_.hasPendingDatagrams(); }, timeoutMs))
            return std::nullopt;
        QByteArray d(data_.pendingDatagramSize(), '\0');
        data_.readDatagram(d.data(), d.size());
        if (d.size() < 17 || quint8(d[0]) != cmd::Data || d.mid(1, 8) != "PCzPhone")
            return std::nullopt;
        Packet p;
        p.sequence = quint8(d[9]);
        p.offset = readLe24(d.constData() + 10);
        p.length = readLe16(d.constData() + 13);
        p.payload = d.mid(15, p.length);
        if (d.size() != 17 + p.length)
            return std::nullopt;
        return p;
    }

    void ack(quint8 sequence)
    {
        data_.writeDatagram(boardDatagram(reply::DataAck, sequence), QHostAddress::LocalHost, channelPort_);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(board_.bind(QHostAddress::LocalHost, 0));
        QVERIFY(data_.bind(QHostAddress::LocalHost, 0));
        channel_ = new CommandChannel;
        channel_->moveToThread(&thread_);
        connect(&thread_, &QThread::finished, channel_, &QObject::deleteLater);
        thread_.start();
        // Signals of the transfer thread arrive queued, as they do in the engine.
        connect(channel_, &CommandChannel::opened, this,
                [this](quint64, quint16 port) { channelPort_ = port; });
        connect(channel_, &CommandChannel::datagramReceived, this, [this](quint64, const QByteArray& d) {
            received_.append(d);
            order_.append(QStringLiteral("reply %1").arg(replyCode(d)));
        });
        connect(channel_, &CommandChannel::windowStartedAhead, this,
                [this](quint64 id) { order_.append(QStringLiteral("window %1").arg(id)); });
        connect(channel_, &CommandChannel::windowDone, this, [this](quint64 id) { done_.append(id); });
        call([c = channel_, port = board_.localPort()] { c->open(QHostAddress::LocalHost, port, 1); });
        QTRY_VERIFY(channelPort_ != 0);
    }

    void init()
    {
        received_.clear();
        done_.clear();
        order_.clear();
    }

    void cleanupTestCase()
    {
        QMetaObject::invokeMethod(
            channel_, [c = channel_] { c->close(); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    void acceptsOnlyTheBoard()
    {
        QUdpSocket stranger;
        QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        stranger.writeDatagram(boardDatagram(reply::PollAnswer), QHostAddress::LocalHost, channelPort_);
        board_.writeDatagram(boardDatagram(reply::PollAnswer, 0, "PCzPhone"), QHostAddress::LocalHost,
                             channelPort_);
        board_.writeDatagram(boardDatagram(reply::PollAnswer, 7), QHostAddress::LocalHost, channelPort_);
        // The longest reply a board sends passes whole; anything longer is not a board's.
        QByteArray longest = boardDatagram(reply::Config);
        longest.append(kTableLengthOffset - longest.size(), '\x5a');
        QByteArray tooLong = longest + QByteArray(kConfigBlockSize, 'x');
        board_.writeDatagram(tooLong, QHostAddress::LocalHost, channelPort_);
        board_.writeDatagram(longest, QHostAddress::LocalHost, channelPort_);
        QTRY_COMPARE(received_.size(), 2);
        QTest::qWait(50);
        QCOMPARE(received_.size(), 2);
        QCOMPARE(received_.first(), boardDatagram(reply::PollAnswer, 7));
        QCOMPARE(received_.last(), longest);
    }

    void commandsGoToTheRemotePort()
    {
        call([c = channel_] { c->send(makeShortCommand(cmd::Poll)); });
        QVERIFY(QTest::qWaitFor([&] { return board_.hasPendingDatagrams(); }, 2000));
        QByteArray d(board_.pendingDatagramSize(), '\0');
        board_.readDatagram(d.data(), d.size());
        QCOMPARE(d, makeShortCommand(cmd::Poll));
    }

    QByteArray nextCommand(int timeoutMs = 2000)
    {
        if (!QTest::qWaitFor([&] { return board_.hasPendingDatagrams(); }, timeoutMs))
            return {};
        QByteArray d(board_.pendingDatagramSize(), '\0');
        board_.readDatagram(d.data(), d.size());
        return d;
    }

    void reply(const QByteArray& d) { board_.writeDatagram(d, QHostAddress::LocalHost, channelPort_); }

    // The next window of a file, handed over with a window, starts on the table that follows that
    // window's write only when it is the table the plan was made from; its write command waits until the
    // engine confirms it, and an aborted one is never written.
    void plannedWindowStartsOnItsTable_data()
    {
        QTest::addColumn<int>("answer");     // the board's answer to the first window's command 7
        QTest::addColumn<bool>("sameTable"); // the table after it is the one the plan was made from
        QTest::addColumn<QString>("engine"); // what the engine does with a window started ahead
        QTest::addColumn<bool>("startsAhead");
        QTest::newRow("confirmed while it is sent") << int(reply::WindowWritten) << true << "confirm" << true;
        QTest::newRow("confirmed after its last packet")
            << int(reply::WindowWritten) << true << "confirm late" << true;
        QTest::newRow("aborted") << int(reply::WindowWritten) << true << "abort" << true;
        QTest::newRow("another table") << int(reply::WindowWritten) << false << "" << false;
        QTest::newRow("window not written") << int(reply::Failed) << true << "" << false;
    }

    void plannedWindowStartsOnItsTable()
    {
        QFETCH(int, answer);
        QFETCH(bool, sameTable);
        QFETCH(QString, engine);
        QFETCH(bool, startsAhead);
        const QByteArray image = "0123456789";
        QByteArray table = boardDatagram(reply::Config);
        table.append("table-of-the-plan");
        CommandChannel::PlannedWindow next;
        next.image = image;
        next.start = 1;
        next.end = 7; // a packet of one byte, then one of five
        next.windowId = 31;
        next.writeCommand = makeShortCommand(cmd::WriteWindow) + "second";
        next.table = table;
        const QByteArray firstWrite = makeShortCommand(cmd::WriteWindow) + "first";
        call([c = channel_, image, port = data_.localPort(), firstWrite, next] {
            c->startWindow(image, 0, 1, port, 30, firstWrite, next);
        });
        auto p = nextPacket();
        QVERIFY(p);
        ack(p->sequence);
        QCOMPARE(nextCommand(), firstWrite);
        reply(boardDatagram(quint8(answer)));
        QCOMPARE(nextCommand(), makeShortCommand(cmd::ReadConfig));
        QByteArray otherTable = table;
        otherTable[otherTable.size() - 1] = 'X';
        reply(sameTable ? table : otherTable);
        QTRY_VERIFY(order_.contains(QStringLiteral("reply 14")));

        if (!startsAhead) {
            QVERIFY(!nextPacket(100));
            QCOMPARE(order_,
                     QStringList({QStringLiteral("reply %1").arg(answer), QStringLiteral("reply 14")}));
            return;
        }
        // The window leaves before the engine has seen the table, and the engine hears of it first.
        QCOMPARE(order_, QStringList({QStringLiteral("reply 12"), QStringLiteral("window 31"),
                                      QStringLiteral("reply 14")}));
        p = nextPacket();
        QVERIFY(p);
        QCOMPARE(p->sequence, 1);
        QCOMPARE(p->offset, 0x8000u);
        QCOMPARE(p->payload, image.mid(1, 1));
        if (engine == QLatin1String("confirm"))
            call([c = channel_] { c->confirmWindow(31); });
        else if (engine == QLatin1String("abort"))
            call([c = channel_] { c->abortWindow(31); });
        QTest::qWait(20);
        ack(1);
        p = nextPacket(engine == QLatin1String("abort") ? 100 : 2000);
        if (engine == QLatin1String("abort")) {
            QVERIFY(!p);
            QVERIFY(nextCommand(100).isEmpty());
            QCOMPARE(done_, QList<quint64>{30});
            return;
        }
        QVERIFY(p);
        QCOMPARE(p->payload, image.mid(2, 5));
        ack(2);
        if (engine == QLatin1String("confirm late")) {
            QVERIFY(nextCommand(100).isEmpty()); // held until the engine takes the window
            QCOMPARE(done_, QList<quint64>{30});
            call([c = channel_] { c->confirmWindow(31); });
        }
        QCOMPARE(nextCommand(), next.writeCommand);
        QTRY_COMPARE(done_, QList<quint64>({30, 31}));
        QVERIFY(!nextPacket(50));
    }

    void windowPacketByPacket()
    {
        QByteArray image(200000, '\0');
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i * 7 + i / 251);
        const qint64 start = 196608 - 2500; // a window that does not start at zero
        const qint64 end = start + 2500;
        const QByteArray write = makeShortCommand(cmd::WriteWindow);
        call([c = channel_, image, start, end, port = data_.localPort(), write] {
            c->startWindow(image, start, end, port, 7, write);
        });

        auto p = nextPacket();
        QVERIFY(p);
        QCOMPARE(p->sequence, 1);
        QCOMPARE(p->offset, 0x8000u);
        QCOMPARE(p->length, 1);
        QCOMPARE(p->payload, image.mid(start, 1));

        // A repeated first acknowledgement moves the window once only.
        ack(1);
        ack(1);
        p = nextPacket();
        QVERIFY(p);
        QCOMPARE(p->sequence, 2);
        QCOMPARE(p->offset, 0x8001u);
        QCOMPARE(p->length, 1000);
        QCOMPARE(p->payload, image.mid(start + 1, 1000));
        QVERIFY(!nextPacket(100));
        QCOMPARE(channel_->position(), start + 1);

        // An acknowledgement of another packet is ignored; a lost one is answered by sending again.
        ack(9);
        QVERIFY(!nextPacket(100));
        call([c = channel_] { c->resendLast(7); });
        const auto again = nextPacket();
        QVERIFY(again);
        QCOMPARE(again->sequence, 2);
        QCOMPARE(again->payload, p->payload);

        ack(2);
        p = nextPacket();
        QVERIFY(p);
        QCOMPARE(p->sequence, 3);
        QCOMPARE(p->offset, 0x8000u + 1001);
        ack(3);
        p = nextPacket();
        QVERIFY(p);
        QCOMPARE(p->length, 499); // never beyond the window's end
        QCOMPARE(p->payload, image.mid(start + 2001, 499));
        QVERIFY(done_.isEmpty());
        QVERIFY(!board_.hasPendingDatagrams());
        // The last acknowledgement sends the window's write command at once.
        ack(4);
        QTRY_COMPARE(done_, QList<quint64>{7});
        QCOMPARE(channel_->position(), end);
        QVERIFY(!nextPacket(50));
        QVERIFY(board_.hasPendingDatagrams());
        QByteArray d(board_.pendingDatagramSize(), '\0');
        board_.readDatagram(d.data(), d.size());
        QCOMPARE(d, write);

        // Its first answer asks for the table at once, and is passed on; a repeated answer asks nothing.
        received_.clear();
        board_.writeDatagram(boardDatagram(reply::WindowWritten), QHostAddress::LocalHost, channelPort_);
        board_.writeDatagram(boardDatagram(reply::WindowWritten), QHostAddress::LocalHost, channelPort_);
        QTRY_COMPARE(received_.size(), 2);
        QVERIFY(QTest::qWaitFor([&] { return board_.hasPendingDatagrams(); }, 2000));
        d.resize(board_.pendingDatagramSize());
        board_.readDatagram(d.data(), d.size());
        QCOMPARE(d, makeShortCommand(cmd::ReadConfig));
        QTest::qWait(50);
        QVERIFY(!board_.hasPendingDatagrams());
    }
};

QTEST_GUILESS_MAIN(ChannelTest)
#include "tst_loader_channel.moc"
