#include "shell/SingleInstanceGuard.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace rc::shell {

namespace {
constexpr int socketTimeoutMs = 2000;
const QByteArray activateRequest = QByteArrayLiteral("show\n");
} // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString& name, const QString& folder, QObject* parent)
    : QObject(parent)
    , m_name(name)
    , m_folder(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : folder)
{}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_server)
        m_server->close();
}

QString SingleInstanceGuard::lockPath() const
{
    return QDir(m_folder).filePath(m_name + QStringLiteral(".lock"));
}

QString SingleInstanceGuard::serverPath() const
{
    return QDir(m_folder).filePath(m_name);
}

bool SingleInstanceGuard::claim()
{
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(lockPath());
    // The lock counts as stale only when its owner process is gone, never by age.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        QLocalSocket socket;
        socket.connectToServer(serverPath());
        if (socket.waitForConnected(socketTimeoutMs)) {
            socket.write(activateRequest);
            socket.waitForBytesWritten(socketTimeoutMs);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(socketTimeoutMs);
        }
        return false;
    }

    // We own the lock, so a socket file left there belongs to a copy that has died.
    QLocalServer::removeServer(serverPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::readRequests);
    m_server->listen(serverPath());
    return true;
}

void SingleInstanceGuard::readRequests()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto handle = [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine() == activateRequest)
                    emit activationRequested();
            }
            // A peer that sends garbage without a line end is cut off early.
            if (socket->bytesAvailable() > 64)
                socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, this, handle);
        handle();
    }
}

} // namespace rc::shell
