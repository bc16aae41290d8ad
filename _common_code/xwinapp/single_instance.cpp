#include "_common_code/xwinapp/single_instance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace pelmora {

namespace {

// A handed-over message is a 4-byte big-endian length and the bytes: the first
// instance knows when it has all of it even if the sender is already gone.
constexpr int kConnectWaitMs = 3000;
constexpr int kWriteWaitMs = 3000;
constexpr qint64 kMaxMessage = 1 << 20;

QString UserTag()
{
    // The numeric id cannot be spoofed through the environment and contains no
    // characters a socket name could trip on.
    return QString::number(static_cast<qulonglong>(::getuid()));
}

// A socket path must stay short (about 100 bytes): a readable start of the
// key and a digest of all of it.
QString SafeKey(const QString& key)
{
    QString out;
    for (QChar c : key.left(24))
        out += (c.isLetterOrNumber() || c == u'_' || c == u'-') ? c : QChar(u'_');
    if (out.isEmpty())
        out = QStringLiteral("program");
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return out + u'-' + QString::fromLatin1(digest);
}

QString RuntimeFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    return dir;
}

}  // namespace

SingleInstance::SingleInstance(const QString& programKey, QObject* parent)
    : QObject(parent), key_(SafeKey(programKey) + u'-' + UserTag())
{
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();
}

QString SingleInstance::LockFilePath() const
{
    return QDir(RuntimeFolder()).filePath(key_ + QStringLiteral(".lock"));
}

QString SingleInstance::ServerName() const
{
    // A full path in the user's own runtime folder: nobody else can take the
    // name before us, as they could with a bare name in the shared temp folder.
    return QDir(RuntimeFolder()).filePath(key_ + QStringLiteral(".socket"));
}

bool SingleInstance::Acquire(const QByteArray& messageForFirst)
{
    if (server_)
        return true;
    lock_ = std::make_unique<QLockFile>(LockFilePath());
    // A lock left by a crashed run is taken over by QLockFile (the process is gone).
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        lock_.reset();
        SendToFirst(messageForFirst, kConnectWaitMs);
        return false;
    }
    // We hold the lock: any socket file with our name is left from a crash.
    QLocalServer::removeServer(ServerName());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::AcceptConnections);
    if (!server_->listen(ServerName()))
        qWarning("single instance: cannot listen on %s: %s", qPrintable(ServerName()), qPrintable(server_->errorString()));
    return true;
}

bool SingleInstance::AskToComeForward(const QString& programKey, int waitMs)
{
    const SingleInstance probe(programKey);
    return probe.SendToFirst(QByteArrayLiteral("activate"), waitMs);
}

bool SingleInstance::SendToFirst(const QByteArray& message, int waitMs) const
{
    // The first instance may hold the lock a moment before it listens.
    QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(ServerName());
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
            QByteArray packet;
            QDataStream out(&packet, QIODevice::WriteOnly);
            out.setByteOrder(QDataStream::BigEndian);
            out << static_cast<quint32>(message.size());
            packet.append(message);
            socket.write(packet);
            bool sent = true;
            while (socket.bytesToWrite() > 0 && sent)
                sent = socket.waitForBytesWritten(kWriteWaitMs);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(kWriteWaitMs);
            return sent;
        }
        QThread::msleep(50);
    }
    return false;
}

void SingleInstance::AcceptConnections()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        ReadFrom(socket);
    }
}

void SingleInstance::ReadFrom(QLocalSocket* socket)
{
    // Each connection carries one message; it is reported once complete.
    if (socket->property("done").toBool())
        return;
    if (socket->bytesAvailable() < 4)
        return;
    QByteArray head = socket->peek(4);
    const quint32 size = (quint32(quint8(head[0])) << 24) | (quint32(quint8(head[1])) << 16) |
                         (quint32(quint8(head[2])) << 8) | quint32(quint8(head[3]));
    if (size > kMaxMessage) {
        socket->setProperty("done", true);
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < 4 + qint64(size))
        return;
    socket->read(4);
    const QByteArray message = socket->read(size);
    socket->setProperty("done", true);
    emit activationRequested(message);
}

}  // namespace pelmora
