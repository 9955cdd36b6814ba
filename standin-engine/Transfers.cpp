/*
 * Runs transfers by id and passes their signals on under that id. The transfers share one network
 * manager, limiter, set of held names and database connection, the manager and the connection
 * being made at first use. A transfer leaves m_transfers either through an abort, which deletes it
 * at once, or through ended(), which runs before its last signal goes out.
 */
#include "Transfers.h"

#include "FileDatabase.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>

Transfers::Transfers(const QString& configFolder, QObject* parent)
    : QObject(parent)
    , m_limiter(new SpeedLimiter(this))
    , m_names(configFolder)
    , m_databasePath(QDir(configFolder).filePath(QStringLiteral("files.db")))
{
}

Transfers::~Transfers()
{
    // Left to ~QObject, the transfers would go only after the members they were given references
    // to.
    abortAll();
}

void Transfers::start(int id, const TransferRequest& request)
{
    auto* transfer = new Transfer(request, {network(), *m_limiter, m_names, database()}, this);
    m_transfers.insert(id, transfer);
    connect(transfer, &Transfer::receiving, this,
            [this, id](const QString& name, qint64 size, qint64 received) {
                emit receiving(id, name, size, received);
            });
    connect(transfer, &Transfer::progressed, this,
            [this, id](qint64 received) { emit progressed(id, received); });
    connect(transfer, &Transfer::finished, this, [this, id](const QString& name, qint64 size) {
        ended(id);
        emit finished(id, name, size);
    });
    connect(transfer, &Transfer::failed, this, [this, id](int status, const QString& error) {
        ended(id);
        emit failed(id, status, error);
    });
    connect(transfer, &Transfer::skipped, this, [this, id] {
        ended(id);
        emit skipped(id);
    });
    // Comes last, so that an end reported from inside start() finds the connections and the entry
    // in m_transfers.
    transfer->start();
}

void Transfers::abort(int id)
{
    delete m_transfers.take(id);
}

void Transfers::abortAll()
{
    qDeleteAll(m_transfers);
    m_transfers.clear();
}

void Transfers::setSpeedLimit(qint64 bytesPerSecond)
{
    m_limiter->setLimit(bytesPerSecond);
}

void Transfers::removePartialFiles(const QList<int>& linkIds, const QList<QPair<QString, QString>>& files)
{
    // Both sources can name the same file; removing it a second time just fails.
    QList<QPair<QString, QString>> all = files;
    for (const PartialFile& partial : database().forgetPartialFiles(linkIds))
        all.append({partial.folder, partial.name});
    for (const auto& [folder, name] : all) {
        if (!m_names.isHeld(folder, name))
            QFile::remove(QDir(folder).filePath(name + QLatin1String(".part")));
    }
}

QNetworkAccessManager& Transfers::network()
{
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    return *m_network;
}

FileDatabase& Transfers::database()
{
    if (!m_database) {
        m_database = std::make_unique<FileDatabase>();
        QString error;
        // Without it, stopped transfers start over.
        if (!m_database->open(m_databasePath, &error))
            qWarning("pyLoadCore: %s", qPrintable(error));
    }
    return *m_database;
}

void Transfers::ended(int id)
{
    // It has reported its end from inside its own code: delete it afterwards.
    if (Transfer* transfer = m_transfers.take(id))
        transfer->deleteLater();
}
