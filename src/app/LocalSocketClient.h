#pragma once

#include <QLocalSocket>
#include <QObject>
#include <QString>

// Sends one message to the running instance. A client lives for one message:
// it is created, connects, writes, and is destroyed.
class LocalSocketClient : public QObject
{
    Q_OBJECT
public:
    LocalSocketClient(QString serverName, QObject* parent = nullptr);
    ~LocalSocketClient() override;

public slots:
    // Connects and writes the message before it returns; a server that cannot
    // be reached is logged and the message is lost.
    void sendMessage(QString message);
    void socketConnected();
    void socketDisconnected();
    void socketReadReady();
    void socketError(QLocalSocket::LocalSocketError error);

private:
    QLocalSocket* socket;
    QString message;
    QString serverName;
};
