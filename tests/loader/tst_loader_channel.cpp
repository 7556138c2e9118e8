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
        connect(channel_, &CommandChannel::datagramReceived, this,
                [this](quint64, const QByteArray& d) { received_.append(d); });
        connect(channel_, &CommandChannel::windowDone, this, [this](quint64 id) { done_.append(id); });
        call([c = channel_, port = board_.localPort()] { c->open(QHostAddress::LocalHost, port, 1); });
        QTRY_VERIFY(channelPort_ != 0);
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
