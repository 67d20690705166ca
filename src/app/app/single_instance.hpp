#pragma once
// One running app per user. The first start listens on a local socket in
// $XDG_RUNTIME_DIR (user-only); a later start connects, hands over its links
// (or asks for the main window) with its activation token, and exits.
//
// A socket file is removed as stale only after connecting to it failed;
// starts that race each other retry. Messages are bounded in count and size.

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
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
    static constexpr qint64 kMaxMessageBytes = 1024 * 1024;

    enum class Role { primary, handedOver, failed };

    // Default socket: $XDG_RUNTIME_DIR/orvane-tools.socket, else
    // <data directory>/orvane-tools.socket.
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the primary instance, or hands `message` to the one that runs.
    Role start(const HandOver& message);
    const QString& socketPath() const { return socketPath_; }
    QString errorText() const { return error_; }

    static QString defaultSocketPath();
    static QByteArray encode(const HandOver& message);
    // None for a message that is malformed or beyond the bounds.
    static std::optional<HandOver> decode(const QByteArray& frame);

signals:
    void received(const HandOver& message);

private:
    bool tryHandOver(const HandOver& message);
    bool tryListen();
    void accept();

    QString socketPath_;
    QLocalServer server_;
    QString error_;
};

}  // namespace orvane::app

Q_DECLARE_METATYPE(orvane::app::HandOver)
