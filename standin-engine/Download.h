#pragma once

#include "FileDatabase.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPointer>

class CaptchaTasks;
class QNetworkAccessManager;
class QNetworkReply;
class SpeedLimiter;
class TargetNames;

// One link on its way to disk. The body is streamed into "<name>.part" in the
// target folder, renamed when it is complete, and only then is the link finished
// in the database. Progress stays in memory; the database hears of the status,
// the final name, the size and the reason of a failure.
class Download : public QObject
{
    Q_OBJECT

public:
    struct Target
    {
        QString folder; // where the file goes; created when the transfer starts
        bool skipExisting = false;
        qint64 minFreeBytes = 0;
    };

    struct Services
    {
        FileDatabase& database;
        QNetworkAccessManager& network;
        SpeedLimiter& limiter;
        CaptchaTasks& captchas;
        TargetNames& names;
    };

    Download(const LinkRecord& link, const PackageRecord& package, const Target& target,
             const Services& services, QObject* parent = nullptr);
    ~Download() override;

    // Starts the transfer, or first the captcha when the link's hoster wants one.
    void start();
    // Stops without a word to the database; the partial file goes.
    void abort();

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
    int captchaTask() const { return m_captchaTask; }

signals:
    // The download is over (finished, skipped, offline or failed); the database
    // already says how.
    void ended(int linkId);

private:
    void requestCaptcha();
    void captchaSolved(int taskId);
    void captchaFailed(int taskId, const QString& reason);
    void beginTransfer();
    void readAvailable();
    void transferFinished();
    bool isFileAnswer() const;
    int httpStatus() const;
    bool openTarget();
    bool skipIfExists();
    void complete();
    void fail(int status, const QString& error);
    void setStatus(int status);
    void release();
    void end();
    void addSample();
    QString targetPath() const;
    QString partPath() const;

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
    QPointer<QNetworkReply> m_reply;
    bool m_holdsName = false;
    QFile m_file;
    QElapsedTimer m_clock;
    QList<Sample> m_samples;
};
