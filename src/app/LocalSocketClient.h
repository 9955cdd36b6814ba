#pragma once

#include <QLocalSocket>
#include <QObject>
#include <QString>

#include <optional>

// Sends a message to the running instance: it connects, writes, and is
// destroyed, or tries the same message again while the instance starts up.
class LocalSocketClient : public QObject
{
    Q_OBJECT
public:
    LocalSocketClient(QString serverName, QObject* parent = nullptr);
    ~LocalSocketClient() override;

public slots:
    // Connects and writes the message before it returns; true when the whole
    // message went to the server, false (and the failure logged) otherwise.
    bool sendMessage(QString message);
    void socketConnected();
    void socketDisconnected();
    void socketReadReady();
    void socketError(QLocalSocket::LocalSocketError error);

private:
    QLocalSocket* socket;
    QString message;
    QString serverName;
    bool written = false;
    std::optional<QLocalSocket::LocalSocketError> loggedError;
};
