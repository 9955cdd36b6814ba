#pragma once

#include "FileDatabase.h"
#include "Transfer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>

class CaptchaTasks;
class TransferThread;

// One link on its way to disk, as the API thread keeps it: its status, name,
// size and progress, and the captcha it may wait for first. Its bytes travel on
// the transfer thread (Transfer); this hears of them through the scheduler and
// tells the database of the status, the final name, the size and the reason of a
// failure, never of progress.
class Download : public QObject
{
    Q_OBJECT

public:
    struct Target
    {
        QString folder;         // where the file goes; created when the transfer starts
        QString downloadFolder; // `folder` itself, or the folder that holds it
        bool skipExisting = false;
        qint64 minFreeBytes = 0;
    };

    struct Services
    {
        FileDatabase& database;
        CaptchaTasks& captchas;
        TransferThread& transfers;
    };

    Download(const LinkRecord& link, const PackageRecord& package, const Target& target,
             const Services& services, QObject* parent = nullptr);
    ~Download() override;

    // Starts the transfer, or first the captcha when the link's hoster wants one.
    void start();
    // Stops without a word to the database (see Transfer for the partial file).
    void abort();

    // What the transfer reports.
    void transferReceiving(const QString& name, qint64 size, qint64 received);
    void transferProgressed(qint64 received);
    void transferFinished(const QString& name, qint64 size);
    void transferFailed(int status, const QString& error);
    void transferSkipped();

    int linkId() const { return m_link.id; }
    int packageId() const { return m_package.id; }
    QString packageName() const { return m_package.name; }
    QString name() const { return m_name; }
    QString plugin() const { return m_link.plugin; }
    int status() const { return m_status; }
    qint64 size() const { return m_size; }
    qint64 received() const { return m_received; }
    // Bytes per second over the last two seconds.
    qint64 speed() const;
    // When the captcha the link waits for times out; invalid when it waits for none.
    QDateTime waitUntil() const;
    // The transfer that carries the link's bytes; 0 while there is none.
    int transferId() const { return m_transferId; }

signals:
    // The download is over (finished, skipped, offline or failed); the database
    // already says how.
    void ended(int linkId);

private:
    void requestCaptcha();
    void captchaSolved(int taskId);
    void captchaFailed(int taskId, const QString& reason);
    void beginTransfer();
    void fail(int status, const QString& error);
    void setStatus(int status);
    void release();
    void end();
    void addSample();

    struct Sample
    {
        qint64 time;
        qint64 received;
    };

    LinkRecord m_link;
    PackageRecord m_package;
    Target m_target;
    Services m_services;
    QString m_name;
    int m_status;
    qint64 m_size;
    qint64 m_received = 0;
    int m_captchaTask = -1;
    int m_transferId = 0;
    QElapsedTimer m_clock;
    QList<Sample> m_samples;
};
