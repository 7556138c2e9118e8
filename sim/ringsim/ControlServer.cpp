/*
 * Accepts TCP clients and turns each line they send into one call of Simulator::control(), writing
 * its JSON answer back as one compact line. Lines that are not a single JSON object get an error
 * object and never reach the simulator. Each connection is parented to the server and deleted once
 * it disconnects.
 */
#include "ringsim/ControlServer.h"

#include "ringsim/Simulator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace rc::ringsim {

namespace {

// Largest request line accepted: 1 MiB.
constexpr qsizetype MaxRequest = 1 << 20;

QByteArray answerLine(const QJsonObject& answer)
{
    // Compact output keeps the answer on one line, so the trailing newline alone frames it for the
    // client.
    return QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

ControlServer::ControlServer(Simulator& simulator, QObject* parent)
    : QObject(parent)
    , m_simulator(simulator)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ControlServer::onNewConnection);
}

bool ControlServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (m_server.listen(address, port))
        return true;
    if (error) {
        *error = QStringLiteral("control: cannot listen on %1:%2: %3")
                     .arg(address.toString())
                     .arg(port)
                     .arg(m_server.errorString());
    }
    return false;
}

void ControlServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(MaxRequest).trimmed();
                // Blank lines are skipped and get no answer.
                if (line.isEmpty())
                    continue;
                QJsonParseError parseError;
                const QJsonDocument request = QJsonDocument::fromJson(line, &parseError);
                QJsonObject answer;
                if (parseError.error != QJsonParseError::NoError || !request.isObject()) {
                    answer = {{QStringLiteral("ok"), false},
                              {QStringLiteral("error"),
                               QStringLiteral("a request is one JSON object on one line")}};
                } else {
                    answer = m_simulator.control(request.object());
                }
                socket->write(answerLine(answer));
            }
            // What stays buffered after every complete line was handled is an unterminated line;
            // once it passes 1 MiB the client gets an error and the connection is closed.
            if (socket->bytesAvailable() > MaxRequest) {
                socket->write(answerLine({{QStringLiteral("ok"), false},
                                          {QStringLiteral("error"), QStringLiteral("request too long")}}));
                socket->disconnectFromHost();
            }
        });
    }
}

} // namespace rc::ringsim
