#pragma once

#include "SpeedLimiter.h"
#include "TargetNames.h"
#include "Transfer.h"

#include <QHash>
#include <QObject>
#include <QPair>
#include <memory>

class QNetworkAccessManager;

// The transfers of the engine, on a thread of their own (TransferThread), so that
// network reads and file writes never hold up the thread that answers the API.
// All of them share one network manager, one speed limit and the names they
// hold. Each is known by an id that the API thread gives; what a transfer
// reports comes out with its id.
class Transfers : public QObject
{
    Q_OBJECT

public:
    explicit Transfers(const QString& configFolder, QObject* parent = nullptr);
    ~Transfers() override;

    void start(int id, const TransferRequest& request);
    // Stops a transfer; its partial file goes. Unknown ids (ended ones) are passed over.
    void abort(int id);
    void abortAll();
    void setSpeedLimit(qint64 bytesPerSecond);
    // Removes partial files, each given as a folder and a name, that no transfer holds.
    void removePartialFiles(const QList<QPair<QString, QString>>& files);

signals:
    void receiving(int id, const QString& name, qint64 size);
    void progressed(int id, qint64 received);
    void finished(int id, const QString& name, qint64 size);
    void failed(int id, int status, const QString& error);
    void skipped(int id);

private:
    QNetworkAccessManager& network();
    void ended(int id);

    SpeedLimiter* m_limiter;
    TargetNames m_names;
    std::unique_ptr<QNetworkAccessManager> m_network; // made on the transfer thread
    QHash<int, Transfer*> m_transfers;
};
