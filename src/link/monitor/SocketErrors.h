#pragma once

#include <QAbstractSocket>
#include <QString>
#include <QStringList>

// Socket errors as the control centre reports them in its error window: a Winsock-style code and its
// Russian text, whatever socket layer is underneath.
namespace rc::link {

// Code of an operation on a socket that is already closed; never reported.
inline constexpr int SocketClosedCode = 10038;

// The code reported for a socket error. RemoteHostClosedError is not an error of the link (the peer ended
// the session) and gives 10101; errors without a counterpart give 0.
int socketErrorCode(QAbstractSocket::SocketError error);
// The text of a code; empty for a code the table does not know.
QString socketErrorText(int code);
// The lines added to the error window for a code: "[ErrorCode:" code "] " text (empty for a code without
// one), then 72 "-". Nothing for 10038.
QStringList errorWindowLines(int code);

} // namespace rc::link
