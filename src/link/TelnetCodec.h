#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>

// The TELNET layer of a session (libtelnet underneath), for both ends: the control centre's link is a client,
// the ring simulator's gateway a server. It separates option negotiation from the data, escapes IAC bytes in
// both directions and answers the peer's option requests.
//
//  - Server: offers to echo and to suppress go-ahead (WILL ECHO, WILL SGA) as a usual telnetd does, so a
//    terminal switches to character mode; accepts DO SGA and refuses every other option.
//  - Client: accepts the server's echo and suppress go-ahead, refuses every other option, and asks for none.
//
// Socket agnostic: received bytes go in through receive(), and the codec hands bytes to write to the peer
// and decoded data to the application through the two callbacks given at construction. The callbacks must
// not destroy the codec.
namespace rc::link {

class TelnetCodec
{
public:
    enum class Role
    {
        Client,
        Server
    };
    using Sink = std::function<void(QByteArrayView)>;

    TelnetCodec(Role role, Sink toPeer, Sink toApplication);
    ~TelnetCodec();
    TelnetCodec(const TelnetCodec&) = delete;
    TelnetCodec& operator=(const TelnetCodec&) = delete;

    Role role() const { return m_role; }
    // Sends the opening negotiation of the role (the server's offers; nothing for a client).
    void start();
    // Bytes received from the peer.
    void receive(QByteArrayView raw);
    // Application data for the peer (IAC bytes are doubled).
    void send(QByteArrayView data);

    // The peer agreed that the server echoes (client: the server echoes; server: the client let it).
    bool echoAgreed() const { return m_echo; }
    bool suppressGoAheadAgreed() const { return m_sga; }
    // Set when the peer broke the protocol beyond repair (the session should be closed).
    bool failed() const { return m_failed; }
    const QString& errorString() const { return m_error; }

private:
    struct TelnetDeleter
    {
        void operator()(void* telnet) const;
    };
    static void onEvent(void* telnet, void* event, void* self);
    void handle(void* event);

    Role m_role;
    Sink m_toPeer;
    Sink m_toApplication;
    std::unique_ptr<void, TelnetDeleter> m_telnet;
    bool m_echo = false;
    bool m_sga = false;
    bool m_failed = false;
    bool m_compressed = false; // the peer switched to a compressed stream nobody agreed to
    QString m_error;
};

} // namespace rc::link
