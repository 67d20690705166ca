#include "app/app/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "app/app/app_delegate.hpp"
#include "core/base/system_error_text.hpp"

namespace orvane::app {

namespace {
constexpr quint32 kMagic = 0x4f525654;  // "ORVT"
constexpr quint32 kVersion = 1;
constexpr char kAck = 'k';
}  // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {
    // No socket options: with them Qt binds beside the path and renames the
    // socket into place, which would replace a live instance's socket. The
    // folder is user-only and the socket is made so right after it is bound.
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() {
    server_.close();
    if (lockFd_ >= 0) ::close(lockFd_);
}

HandOver SingleInstance::messageFor(const QStringList& arguments, const QString& activationToken,
                                    QStringList* dropped) {
    HandOver message;
    for (const QString& argument : arguments) {
        if (!AppDelegate::isOurScheme(argument)) continue;
        if (argument.size() > kMaxUrlLength || message.urls.size() >= kMaxUrls) {
            if (dropped) *dropped << argument;
            continue;
        }
        message.urls << argument;
    }
    message.showMainWindow = message.urls.isEmpty();
    // A token the first instance would refuse is worth less than the hand-over.
    if (activationToken.size() <= kMaxTokenLength) message.activationToken = activationToken;
    return message;
}

QString SingleInstance::defaultSocketPath() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A runtime folder that is unset or does not exist falls back to a folder under the user's
    // data directory, created if needed and closed to other users.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        const QString data = qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
        folder = data + QStringLiteral("/OrvaneTools");
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    return folder + QStringLiteral("/orvane-tools.socket");
}

QByteArray SingleInstance::encode(const HandOver& message) {
    // The body is serialized first because its size has to go in front of it.
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << kMagic << kVersion << message.showMainWindow << message.activationToken << message.urls;
    }
    QByteArray frame;
    QDataStream header(&frame, QIODevice::WriteOnly);
    header << quint32(body.size());
    return frame + body;
}

std::optional<HandOver> SingleInstance::decode(const QByteArray& frame) {
    // Any mismatch gives none, with no partly filled message. The size limit covers the whole
    // frame, including the 4 length bytes.
    if (frame.size() < 4 || frame.size() > kMaxMessageBytes) return std::nullopt;
    QDataStream in(frame);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 length = 0;
    in >> length;
    // The length counts the body alone: a 44-byte frame must say 40.
    if (qint64(length) != frame.size() - 4) return std::nullopt;
    quint32 magic = 0, version = 0;
    HandOver message;
    in >> magic >> version;
    if (magic != kMagic || version != kVersion) return std::nullopt;
    in >> message.showMainWindow >> message.activationToken;
    // The list is read by hand so a lying count cannot make us allocate.
    quint32 count = 0;
    in >> count;
    // A read past the end sets the stream's status, so this one test also covers the flag and
    // token read before it.
    if (in.status() != QDataStream::Ok || count > quint32(kMaxUrls)) return std::nullopt;
    for (quint32 i = 0; i < count; ++i) {
        QString url;
        in >> url;
        if (in.status() != QDataStream::Ok || url.size() > kMaxUrlLength) return std::nullopt;
        message.urls << url;
    }
    // Bytes left over after the last URL make the frame invalid too.
    if (in.status() != QDataStream::Ok || !in.atEnd() || message.activationToken.size() > 1024) return std::nullopt;
    return message;
}

// Blocks the caller, but each step has its own limit: 1 s to connect, 2 s to write and 3 s for the
// acknowledgement, about 6 s at worst.
bool SingleInstance::tryHandOver(const HandOver& message) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(1000)) return false;
    socket.write(encode(message));
    if (!socket.waitForBytesWritten(2000)) return false;
    // The acknowledgement says the primary took the message.
    if (!socket.waitForReadyRead(3000)) return false;
    return socket.read(1) == QByteArray(1, kAck);
}

bool SingleInstance::takeLock() {
    if (lockFd_ >= 0) return true;
    const QByteArray path = QFile::encodeName(socketPath_ + QStringLiteral(".lock"));
    // Close-on-exec: an app we start must not keep us "running" after we are gone.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = QStringLiteral("无法打开锁文件 ") + QFile::decodeName(path) + QStringLiteral("：") +
                 QString::fromStdString(systemErrorText(errno));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    return true;
}

bool SingleInstance::listen() {
    // Holding the lock, we are the only instance: a socket file left there is stale.
    if (!server_.listen(socketPath_)) {
        QLocalServer::removeServer(socketPath_);
        if (!server_.listen(socketPath_)) {
            // Qt's own text is English; the socket's path tells where to look.
            error_ = QStringLiteral("无法在 ") + socketPath_ + QStringLiteral(" 建立本机通信接口");
            return false;
        }
    }
    ::chmod(QFile::encodeName(socketPath_).constData(), 0600);
    return true;
}

SingleInstance::Role SingleInstance::start(const HandOver& message) {
    const auto deadline = std::chrono::steady_clock::now() + takeOverWait_;
    bool waited = false;
    while (true) {
        if (tryHandOver(message)) return Role::handedOver;
        error_.clear();
        if (takeLock()) {
            tookOver_ = waited;
            return listen() ? Role::primary : Role::failed;
        }
        if (!error_.isEmpty()) return Role::failed;
        // The instance that holds the lock is starting, busy, or quitting.
        if (std::chrono::steady_clock::now() >= deadline) break;
        waited = true;
        QThread::msleep(100);
    }
    error_ = QStringLiteral("另一个 Orvane Tools 仍在运行，但没有应答");
    return Role::failed;
}

void SingleInstance::stopAccepting() { server_.close(); }

void SingleInstance::accept() {
    // One signal may stand for several waiting connections, so all of them are taken.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never finishes its message is not waited for.
        QTimer::singleShot(5000, socket, &QLocalSocket::abort);
        // Shared with the handler below, because a message may arrive over several readyRead
        // signals and must be kept between them.
        auto buffer = std::make_shared<QByteArray>();
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard, buffer] {
            if (!guard) return;
            buffer->append(guard->readAll());
            if (buffer->size() > kMaxMessageBytes) {
                guard->abort();
                return;
            }
            if (buffer->size() < 4) return;
            QDataStream header(*buffer);
            quint32 length = 0;
            header >> length;
            // Refused on the announced length alone, before the body is collected.
            if (qint64(length) > kMaxMessageBytes) {
                guard->abort();
                return;
            }
            // Waits for the rest: with a length of 40, nothing is decoded until 44 bytes are
            // there.
            if (buffer->size() < qint64(length) + 4) return;
            auto message = decode(buffer->left(qint64(length) + 4));
            if (!message) {
                guard->abort();
                return;
            }
            // Acknowledged before the signal, so slow work in a receiver does not use up the
            // sender's 3 s wait.
            guard->write(QByteArray(1, kAck));
            guard->flush();
            guard->disconnectFromServer();
            emit received(*message);
        });
    }
}

}  // namespace orvane::app
