#pragma once

#include "Transfer.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPair>
#include <QThread>

class Transfers;

// The thread that network reads and file writes run on, seen from the thread
// that answers the API: transfers are started and stopped there without waiting
// for them, and what they report comes back here as signals, with the id that
// start() gave.
class TransferThread : public QObject
{
    Q_OBJECT

public:
    explicit TransferThread(const QString& configFolder, QObject* parent = nullptr);
    ~TransferThread() override;

    int start(const TransferRequest& request);
    // Stops a transfer (see Transfer for its partial file).
    void abort(int id);
    void setSpeedLimit(qint64 bytesPerSecond);
    // Removes the partial files of these links, which are going, and those given
    // as a folder and a name, where no transfer holds them.
    void removePartialFiles(const QList<int>& linkIds, const QList<QPair<QString, QString>>& files);
    // The test control's hang: the transfer thread stops until the deadline too.
    void hang(const QDeadlineTimer& deadline);
    // Stops every transfer, waits until they have let go of their files and ends the thread.
    void shutDown();

signals:
    void receiving(int id, const QString& name, qint64 size, qint64 received);
    void progressed(int id, qint64 received);
    void finished(int id, const QString& name, qint64 size);
    void failed(int id, int status, const QString& error);
    void skipped(int id);

private:
    template <typename Work>
    void post(Work work);

    QThread m_thread;
    Transfers* m_transfers;
    int m_lastId = 0;
};
