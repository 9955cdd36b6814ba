#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

class FileDatabase;
class QNetworkAccessManager;
class QNetworkReply;
class SpeedLimiter;
class TargetNames;

// What a download asks of its transfer.
struct TransferRequest
{
    int linkId = -1;
    QUrl url;
    QString folder; // created when the transfer starts
    QString name;   // the link's name, which a Content-Disposition name replaces
    bool skipExisting = false;
    qint64 minFreeBytes = 0;
};

// One link's bytes on their way to disk, on the transfer thread: the answer's
// body is streamed into "<name>.part" in the target folder, where the name is
// the transfer's own (TargetNames), and renamed when it is complete.
//
// A partial file that an earlier transfer of the link left (its PartialFile in
// the database) is continued with a range request that holds only while the
// server's file is the one it began (If-Range with the validator the server
// sent then). Any other answer starts the file over, so that a file never joins
// bytes of two versions. A transfer that stops or fails leaves its partial file
// and its record for the next one when the server gave a validator; without one
// the partial file goes, since nothing could tell whether it may be continued.
//
// It reports what the database's list is to hear; it ends with exactly one of
// finished, failed or skipped.
class Transfer : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        QNetworkAccessManager& network;
        SpeedLimiter& limiter;
        TargetNames& names;
        FileDatabase& database; // this thread's own connection, for the partial files
    };

    Transfer(const TransferRequest& request, const Services& services, QObject* parent = nullptr);
    ~Transfer() override;

    void start();

signals:
    // The answer is coming: the final name, the whole file's size (0 when
    // unknown) and the bytes already in the file from an earlier transfer.
    void receiving(const QString& name, qint64 size, qint64 received);
    // Bytes in the file so far; at most ten times a second.
    void progressed(qint64 received);
    void finished(const QString& name, qint64 size);
    void failed(int status, const QString& error);
    void skipped();

private:
    void takePartialFile();
    void sendRequest();
    void readAvailable();
    void answerFinished();
    bool isFileAnswer() const;
    int httpStatus() const;
    bool openTarget();
    // The whole file's size (0: unknown) when a partial answer continues the
    // partial file; none when it does not.
    std::optional<qint64> continuedSize() const;
    bool openPartialFile(qint64 size);
    bool openNewFile();
    void recordValidator();
    void startOver();
    // Holds the first free name for the file, `wanted` or a numbered form of it;
    // the partial file of `leftover` counts as free unless another link's record
    // claims it.
    bool holdName(const QString& wanted, const QString& leftover);
    bool holdExactName(const QString& name);
    bool skipIfExists();
    bool writeAll(const char* data, qint64 length);
    void complete();
    void fail(int status, const QString& error);
    void failWriting();
    void dropReply();
    void release();
    void reportProgress();
    QString targetPath() const;
    QString partPath() const;

    TransferRequest m_request;
    Services m_services;
    QString m_name;
    qint64 m_size = 0;
    qint64 m_received = 0;
    qint64 m_offset = 0;    // where the range asked for begins; 0: the whole file
    QByteArray m_validator; // recorded for the partial file; empty: it goes when the transfer ends
    bool m_holdsName = false;
    bool m_ended = false;
    QPointer<QNetworkReply> m_reply;
    QFile m_file;
    QByteArray m_buffer;
    QElapsedTimer m_lastReport;
};
