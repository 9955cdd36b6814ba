#pragma once

#include "SpeedLimiter.h"
#include "TargetNames.h"
#include "Transfer.h"

#include <QHash>
#include <QObject>
#include <QPair>
#include <memory>

class FileDatabase;
class QNetworkAccessManager;

// The transfers of the engine, on a thread of their own (TransferThread), so that
// network reads and file writes never hold up the thread that answers the API.
// All of them share one network manager, one speed limit and the names they
// hold, and a connection to files.db of their own for the partial files that
// stopped transfers leave. Each is known by an id that the API thread gives;
// what a transfer reports comes out with its id.
class Transfers : public QObject
{
    Q_OBJECT

public:
    explicit Transfers(const QString& configFolder, QObject* parent = nullptr);
    ~Transfers() override;

    void start(int id, const TransferRequest& request);
    // Stops a transfer (see Transfer for its partial file). Unknown ids (ended
    // ones) are passed over.
    void abort(int id);
    void abortAll();
    void setSpeedLimit(qint64 bytesPerSecond);
    // Removes the partial files of these links, which are going, and those given
    // as a folder and a name, where no transfer holds them.
    void removePartialFiles(const QList<int>& linkIds, const QList<QPair<QString, QString>>& files);

signals:
    void receiving(int id, const QString& name, qint64 size, qint64 received);
    void progressed(int id, qint64 received);
    void finished(int id, const QString& name, qint64 size);
    void failed(int id, int status, const QString& error);
    void skipped(int id);

private:
    QNetworkAccessManager& network();
    FileDatabase& database();
    void ended(int id);

    SpeedLimiter* m_limiter;
    TargetNames m_names;
    QString m_databasePath;
    std::unique_ptr<QNetworkAccessManager> m_network; // made on the transfer thread
    std::unique_ptr<FileDatabase> m_database;         // a connection of this thread's own
    QHash<int, Transfer*> m_transfers;
};
