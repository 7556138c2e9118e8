/*
 * Wraps a libtelnet state for one end of a TELNET session, choosing its option table by role.
 * Received bytes enter through receive() and application data through send(), and libtelnet turns
 * both into events. The static onEvent trampoline forwards each event to handle() on the codec
 * passed as user data. handle() routes decoded data to the application sink and encoded bytes to
 * the peer sink, and tracks the agreed ECHO and SGA options. It records a failure on a protocol
 * error or on unagreed compression, and after unagreed compression it ignores every later event.
 */
#include "link/TelnetCodec.h"

// libtelnet.h uses size_t without including its header.
#include <cstddef>
#include <libtelnet.h>

namespace rc::link {

namespace {

// Each row gives the option, what this end agrees to do itself (us) and what it accepts from the
// peer (him). The server agrees to echo and to suppress go-ahead, never lets the peer echo, and
// lets the peer suppress go-ahead; the -1 row ends the table.
const telnet_telopt_t ServerOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// The client never agrees to either option itself but accepts both from the server.
const telnet_telopt_t ClientOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

} // namespace

void TelnetCodec::TelnetDeleter::operator()(void* telnet) const
{
    telnet_free(static_cast<telnet_t*>(telnet));
}

TelnetCodec::TelnetCodec(Role role, Sink toPeer, Sink toApplication)
    : m_role(role)
    , m_toPeer(std::move(toPeer))
    , m_toApplication(std::move(toApplication))
{
    const telnet_telopt_t* options = role == Role::Server ? ServerOptions : ClientOptions;
    // A lambda without captures converts to the plain function pointer libtelnet expects. The
    // codec is reached through the user-data pointer, which stays valid because the class can be
    // neither copied nor moved.
    auto handler = [](telnet_t* telnet, telnet_event_t* event, void* self) { onEvent(telnet, event, self); };
    m_telnet.reset(telnet_init(options, handler, 0, this));
    // With a null state every later start, receive and send call returns at once, and failed()
    // reports the cause.
    if (!m_telnet) {
        m_failed = true;
        m_error = QStringLiteral("out of memory");
    }
}

TelnetCodec::~TelnetCodec() = default;

void TelnetCodec::start()
{
    if (!m_telnet || m_role != Role::Server)
        return;
    auto* telnet = static_cast<telnet_t*>(m_telnet.get());
    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_SGA);
}

void TelnetCodec::receive(QByteArrayView raw)
{
    if (!m_telnet || raw.isEmpty())
        return;
    telnet_recv(static_cast<telnet_t*>(m_telnet.get()), raw.data(), std::size_t(raw.size()));
}

void TelnetCodec::send(QByteArrayView data)
{
    if (!m_telnet || data.isEmpty())
        return;
    telnet_send(static_cast<telnet_t*>(m_telnet.get()), data.data(), std::size_t(data.size()));
}

void TelnetCodec::onEvent(void*, void* event, void* self)
{
    static_cast<TelnetCodec*>(self)->handle(event);
}

void TelnetCodec::handle(void* rawEvent)
{
    auto* event = static_cast<telnet_event_t*>(rawEvent);
    if (m_compressed)
        return; // the stream is no longer the language's: nothing more is taken from it
    switch (event->type) {
    case TELNET_EV_COMPRESS:
        // Neither end agrees to compression, yet libtelnet starts inflating on the peer's marker alone.
        if (event->compress.state != 0) {
            m_compressed = true;
            m_failed = true;
            m_error = QStringLiteral("the peer started compression that was not agreed");
        }
        break;
    case TELNET_EV_DATA:
        if (m_toApplication)
            m_toApplication(QByteArrayView(event->data.buffer, qsizetype(event->data.size)));
        break;
    case TELNET_EV_SEND:
        if (m_toPeer)
            m_toPeer(QByteArrayView(event->data.buffer, qsizetype(event->data.size)));
        break;
    // libtelnet reports an option only once both ends agreed on it.
    case TELNET_EV_WILL: // the peer will do it
        if (event->neg.telopt == TELNET_TELOPT_ECHO)
            m_echo = true;
        else if (event->neg.telopt == TELNET_TELOPT_SGA)
            m_sga = true;
        break;
    case TELNET_EV_WONT:
        if (event->neg.telopt == TELNET_TELOPT_ECHO)
            m_echo = false;
        else if (event->neg.telopt == TELNET_TELOPT_SGA)
            m_sga = false;
        break;
    case TELNET_EV_DO: // the peer lets us do it
        if (event->neg.telopt == TELNET_TELOPT_ECHO)
            m_echo = true;
        else if (event->neg.telopt == TELNET_TELOPT_SGA)
            m_sga = true;
        break;
    case TELNET_EV_DONT:
        if (event->neg.telopt == TELNET_TELOPT_ECHO)
            m_echo = false;
        else if (event->neg.telopt == TELNET_TELOPT_SGA)
            m_sga = false;
        break;
    case TELNET_EV_ERROR:
        m_failed = true;
        m_error = QString::fromLatin1(event->error.msg);
        break;
    default:
        break; // warnings, subnegotiations and plain IAC commands carry nothing for the language
    }
}

} // namespace rc::link
