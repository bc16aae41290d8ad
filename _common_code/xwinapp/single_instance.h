#pragma once
// One running copy of a program per user. The first start takes a lock file in
// the user's runtime folder and listens on a local socket; a later start finds
// the lock, hands its message (for example its command line) to the first one
// and is expected to exit.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QLockFile;
class QLocalServer;
class QLocalSocket;

namespace pelmora {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& programKey, QObject* parent = nullptr);
    ~SingleInstance() override;

    // true: we are the first and now listen; false: another instance runs and
    // was sent the message (or holds the lock and could not be reached).
    bool Acquire(const QByteArray& messageForFirst = {});

    // Asks the running instance of another program (its key) to come
    // forward; true when one answered within `waitMs`.
    static bool AskToComeForward(const QString& programKey, int waitMs);

    // Where the lock and the socket live; tests point the runtime folder elsewhere.
    QString LockFilePath() const;
    QString ServerName() const;

signals:
    void activationRequested(QByteArray message);

private:
    void AcceptConnections();
    void ReadFrom(QLocalSocket* socket);
    bool SendToFirst(const QByteArray& message, int waitMs) const;

    QString key_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace pelmora
