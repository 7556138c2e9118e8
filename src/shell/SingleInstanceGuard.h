#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace rc::shell {

// Keeps the control centre to one running copy per user. The first copy holds a lock file and a
// local server in the user's private runtime folder; a later copy finds the lock held, asks the
// first copy over the local socket to come to the front and is told to end.
class SingleInstanceGuard : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* defaultName = "N4Shell";

    // `folder` empty = the user's runtime folder (XDG_RUNTIME_DIR, private to the user).
    explicit SingleInstanceGuard(const QString& name = QString::fromLatin1(defaultName),
                                 const QString& folder = {}, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // True when this is the first copy: it now holds the lock and listens for requests.
    // False when another copy runs; that copy has been asked to come to the front.
    bool claim();

    QString lockPath() const;
    QString serverPath() const;

signals:
    // Another start of the program asked this copy to come to the front.
    void activationRequested();

private:
    void readRequests();

    QString m_name;
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace rc::shell
