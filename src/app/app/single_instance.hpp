#pragma once
// One running app per user. The first start holds an flock on
// "<socket>.lock" for as long as its process lives and listens on a local
// socket in $XDG_RUNTIME_DIR (user-only); a later start connects, hands over
// its links (or asks for the main window) with its activation token, and
// exits.
//
// The lock, not the socket, says who is first: a start whose hand-over fails
// becomes the first only once it holds the lock, so it never takes over from
// an instance that still lives. An instance that quits stops accepting at
// once but keeps the lock until it has gone; a start in that time waits for
// it (up to takeOverWait) and then becomes the first. Messages are bounded in
// count and size.

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace orvane::app {

struct HandOver {
    QStringList urls;
    QString activationToken;
    bool showMainWindow = false;

    friend bool operator==(const HandOver&, const HandOver&) = default;
};

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxUrls = 64;
    static constexpr int kMaxUrlLength = 8192;
    static constexpr int kMaxTokenLength = 1024;
    // Room for kMaxUrls links of kMaxUrlLength UTF-16 units and the token.
    static constexpr qint64 kMaxMessageBytes = 2 * 1024 * 1024;

    enum class Role { primary, handedOver, failed };

    // Default socket: $XDG_RUNTIME_DIR/orvane-tools.socket, else
    // <data directory>/orvane-tools.socket.
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the primary instance, or hands `message` to the one that runs.
    // Blocks while an instance that does not answer still lives.
    Role start(const HandOver& message);
    // A quitting primary: refuses hand-overs from now on; the lock goes with the process.
    void stopAccepting();
    // The primary had to wait for an earlier instance to go first.
    bool tookOver() const { return tookOver_; }
    void setTakeOverWait(std::chrono::milliseconds wait) { takeOverWait_ = wait; }
    const QString& socketPath() const { return socketPath_; }
    QString errorText() const { return error_; }

    // The message of a start from its command-line arguments: the links of our
    // scheme within the bounds, in order; the main window when none is left.
    // Links beyond the bounds are left out and named in `dropped`.
    static HandOver messageFor(const QStringList& arguments, const QString& activationToken,
                               QStringList* dropped = nullptr);

    static QString defaultSocketPath();
    static QByteArray encode(const HandOver& message);
    // None for a message that is malformed or beyond the bounds.
    static std::optional<HandOver> decode(const QByteArray& frame);

signals:
    void received(const HandOver& message);

private:
    bool tryHandOver(const HandOver& message);
    bool takeLock();
    bool listen();
    void accept();

    QString socketPath_;
    QLocalServer server_;
    QString error_;
    int lockFd_ = -1;
    bool tookOver_ = false;
    std::chrono::milliseconds takeOverWait_{10'000};
};

}  // namespace orvane::app

Q_DECLARE_METATYPE(orvane::app::HandOver)
