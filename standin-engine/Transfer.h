#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class SpeedLimiter;
class TargetNames;

// What a download asks of its transfer.
struct TransferRequest
{
    QUrl url;
    QString folder; // created when the transfer starts
    QString name;   // the link's name, which a Content-Disposition name replaces
    bool skipExisting = false;
    qint64 minFreeBytes = 0;
};

// One link's bytes on their way to disk, on the transfer thread: the answer's
// body is streamed into "<name>.part" in the target folder, where the name is
// the transfer's own (TargetNames), and renamed when it is complete. It reports
// what the database is to hear; it ends with exactly one of finished, failed or
// skipped. Destroyed before that, it stops and its partial file goes.
class Transfer : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        QNetworkAccessManager& network;
        SpeedLimiter& limiter;
        TargetNames& names;
    };

    Transfer(const TransferRequest& request, const Services& services, QObject* parent = nullptr);
    ~Transfer() override;

    void start();

signals:
    // The answer is coming: the final name and the size (0 when unknown).
    void receiving(const QString& name, qint64 size);
    // Bytes in the file so far; at most ten times a second.
    void progressed(qint64 received);
    void finished(const QString& name, qint64 size);
    void failed(int status, const QString& error);
    void skipped();

private:
    void readAvailable();
    void answerFinished();
    bool isFileAnswer() const;
    int httpStatus() const;
    bool openTarget();
    bool skipIfExists();
    void complete();
    void fail(int status, const QString& error);
    void failWriting();
    void release();
    void reportProgress();
    QString targetPath() const;
    QString partPath() const;

    TransferRequest m_request;
    Services m_services;
    QString m_name;
    qint64 m_size = 0;
    qint64 m_received = 0;
    bool m_holdsName = false;
    bool m_ended = false;
    QPointer<QNetworkReply> m_reply;
    QFile m_file;
    QByteArray m_buffer;
    QElapsedTimer m_lastReport;
};
