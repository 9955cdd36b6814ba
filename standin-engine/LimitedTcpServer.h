#pragma once

#include <QTcpServer>

class ConnectionLimits;

// A listening socket whose connections stay within the engine's limits. When
// accepting fails because the process has run out of file descriptors, it frees
// one and accepts again, instead of pausing for good.
class LimitedTcpServer : public QTcpServer
{
    Q_OBJECT

public:
    LimitedTcpServer(ConnectionLimits& limits, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void acceptFailed();

    ConnectionLimits& m_limits;
};
