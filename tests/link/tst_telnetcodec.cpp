// The TELNET layer: a client and a server codec wired back to back, byte by byte where it matters.
#include "link/TelnetCodec.h"

#include <QtTest>

using rc::link::TelnetCodec;

namespace {

// Two codecs joined by two in-memory wires; delivery is explicit so a test can split the bytes.
struct Pair
{
    QByteArray toServer;
    QByteArray toClient;
    QByteArray serverData;
    QByteArray clientData;
    TelnetCodec server{TelnetCodec::Role::Server, [this](QByteArrayView b) { toClient += b.toByteArray(); },
                       [this](QByteArrayView b) { serverData += b.toByteArray(); }};
    TelnetCodec client{TelnetCodec::Role::Client, [this](QByteArrayView b) { toServer += b.toByteArray(); },
                       [this](QByteArrayView b) { clientData += b.toByteArray(); }};

    // Delivers everything in flight until both wires are empty; `oneByte` splits every chunk into bytes.
    void pump(bool oneByte = false)
    {
        while (!toServer.isEmpty() || !toClient.isEmpty()) {
            const QByteArray a = std::exchange(toServer, {});
            const QByteArray b = std::exchange(toClient, {});
            for (qsizetype i = 0; i < a.size(); i += oneByte ? 1 : a.size())
                server.receive(QByteArrayView(a).sliced(i, oneByte ? 1 : a.size()));
            for (qsizetype i = 0; i < b.size(); i += oneByte ? 1 : b.size())
                client.receive(QByteArrayView(b).sliced(i, oneByte ? 1 : b.size()));
        }
    }
};

} // namespace

class TelnetCodecTest : public QObject
{
    Q_OBJECT

private slots:
    void serverOffersEchoAndSuppressGoAhead()
    {
        Pair p;
        p.server.start();
        QCOMPARE(p.toClient, QByteArray("\xff\xfb\x01\xff\xfb\x03")); // IAC WILL ECHO, IAC WILL SGA
        p.pump(true);
        QVERIFY(p.client.echoAgreed());
        QVERIFY(p.client.suppressGoAheadAgreed());
        QVERIFY(p.server.echoAgreed());
        QVERIFY(p.server.suppressGoAheadAgreed());
        QVERIFY(p.clientData.isEmpty()); // negotiation is not data
        QVERIFY(p.serverData.isEmpty());
        QVERIFY(!p.client.failed() && !p.server.failed());
    }

    void dataPassesBothWaysWithIacDoubled()
    {
        Pair p;
        p.server.start();
        p.pump();
        const QByteArray reply("100001: OERR REPORT\x1b"
                               "E\xff"
                               "100001>");
        p.server.send(reply);
        QVERIFY(p.toClient.contains("\xff\xff")); // IAC in data is doubled on the wire
        p.pump(true);
        QCOMPARE(p.clientData, reply);
        p.client.send("oerr w\r");
        QCOMPARE(p.toServer, QByteArray("oerr w\r")); // no line feed is added
        p.pump();
        QCOMPARE(p.serverData, QByteArray("oerr w\r"));
    }

    void clientRefusesOptionsItDoesNotKnow()
    {
        QByteArray wire;
        QByteArray data;
        TelnetCodec client(
            TelnetCodec::Role::Client, [&](QByteArrayView b) { wire += b.toByteArray(); },
            [&](QByteArrayView b) { data += b.toByteArray(); });
        client.receive("\xff\xfd\x18");             // IAC DO TERMINAL-TYPE
        QCOMPARE(wire, QByteArray("\xff\xfc\x18")); // IAC WONT TERMINAL-TYPE
        wire.clear();
        client.receive("\xff\xfb\x1f"
                       "100001>");                  // IAC WILL NAWS, then text
        QCOMPARE(wire, QByteArray("\xff\xfe\x1f")); // IAC DONT NAWS
        QCOMPARE(data, QByteArray("100001>"));
    }

    // A peer that starts compressing (IAC SB COMPRESS2 IAC SE) without the client's agreement has broken
    // the session: what follows is neither inflated into data nor taken as plain text.
    void unagreedCompressionEndsTheSession_data()
    {
        QTest::addColumn<bool>("oneByte");
        QTest::newRow("in one chunk") << false;
        QTest::newRow("byte by byte") << true;
    }
    void unagreedCompressionEndsTheSession()
    {
        QFETCH(bool, oneByte);
        QByteArray data;
        TelnetCodec client(
            TelnetCodec::Role::Client, [](QByteArrayView) {},
            [&](QByteArrayView b) { data += b.toByteArray(); });
        const QByteArray stream("100001>\xff\xfa\x56\xff\xf0report\x1b"
                                "E100001>");
        for (qsizetype i = 0; i < stream.size(); i += oneByte ? 1 : stream.size())
            client.receive(QByteArrayView(stream).sliced(i, oneByte ? 1 : stream.size()));
        QCOMPARE(data, QByteArray("100001>"));
        QVERIFY(client.failed());
        QVERIFY(!client.errorString().isEmpty());
    }

    void serverAcceptsTerminalsUsualRequests()
    {
        QByteArray wire;
        QByteArray data;
        TelnetCodec server(
            TelnetCodec::Role::Server, [&](QByteArrayView b) { wire += b.toByteArray(); },
            [&](QByteArrayView b) { data += b.toByteArray(); });
        // A terminal in character mode: DO SGA, WILL TTYPE, WILL NAWS, then a line ended by CR NUL.
        server.receive("\xff\xfd\x03\xff\xfb\x18\xff\xfb\x1fvcfg\r");
        server.receive(QByteArrayView("\0", 1));
        QVERIFY(wire.contains("\xff\xfb\x03")); // WILL SGA
        QVERIFY(wire.contains("\xff\xfe\x18")); // DONT TTYPE
        QCOMPARE(data, QByteArray("vcfg\r\0", 6));
    }
};

QTEST_APPLESS_MAIN(TelnetCodecTest)
#include "tst_telnetcodec.moc"
