#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The program's one client of the download engine's HTTP API and of its web
// calls. Engine calls are synchronous: each sends one request and waits for the
// answer in a nested event loop that keeps timers, sockets and other replies
// going but holds back user input, and returns a plain value (false, -1, a null
// text or an invalid QVariant on failure). Web calls are asynchronous and report
// through signals.
class Api : public QObject
{
    Q_OBJECT
public:
    // How long an engine call waits for its reply, in milliseconds.
    static constexpr int EngineReplyTimeout = 2000;
    // How long the FilesTube related-files call waits for its reply.
    static constexpr int RelatedFilesTimeout = 6000;

    Api();
    ~Api() override;

    // Engine calls. Every one but login sends the session of the last successful
    // login first.
    QString login(const QString& user, const QString& password);
    bool isCaptchaWaiting();
    QVariant getCaptchaTask();
    bool setCaptchaResult(int taskId, const QString& result);
    QVariant statusDownloads();
    bool deleteFiles(const QList<int>& fileIds);
    bool deletePackages(const QList<int>& packageIds);
    QVariant getFileData(int fileId);
    QVariant getPackageInfo(int packageId);
    bool restartFile(int fileId);
    bool restartPackage(int packageId);
    bool setConfigValue(const QString& category, const QString& option, const QString& value);
    QString getConfigValue(const QString& category, const QString& option);
    bool stopDownloads(const QList<int>& fileIds);
    int addPackage(const QString& packageName, const QStringList& links, bool silent);
    bool changePassword(const QString& user, const QString& oldPassword, const QString& newPassword);
    bool kill();
    // Asks the engine to end so that it is started again; restartIncoming(true)
    // announces it before the request goes out, restartIncoming(false) withdraws
    // it when the request fails.
    bool restartCore();

    // Calls to the maker's services. Each reports through its signal, exactly once,
    // unless a newer call of the same kind replaces it first.
    //
    // Whether the engine's web interface can be reached from the internet:
    // webinterfaceGlobalAccess(access, address, silent), or (false, "", false).
    void checkWebinterfaceGlobalAccess(bool silent);
    // Whether a newer version exists: appUpdateAvailable.
    void checkAppUpdate();
    // Fetches the current installer into a private folder of its own and checks
    // its signature: appUpdateFile with the installer's path, or an empty text.
    void downloadAppUpdateFile();

    // The largest installer accepted; a larger one is refused while it arrives.
    static constexpr qint64 MaxInstallerSize = qint64(512) * 1024 * 1024;

    // Asks FilesTube for one page of results; the answer comes as
    // fillModelWithFilesTubeResults, an empty list and 0 pages when the search
    // failed. A new search silences the one still pending. The hosting list (a
    // bracketed list of hosting numbers) restricts the search when not empty.
    void searchInFilesTube(const QString& phrase, int page, const QString& hostingList);
    // The parsed FilesTube answer naming the download links of one result, or an
    // invalid QVariant; waits at most RelatedFilesTimeout.
    QVariant getRelatedFiles(const QString& relatedToken);

    // How many replies have run out of time so far, engine calls and web calls
    // alike; a caller compares two readings to learn whether a wait in between
    // ran out.
    int timedOutReplies() const { return timedOutReplyCount; }

    // The loopback port the engine calls go to; ProgramSettings::enginePort()
    // unless changed, which only tests do, to reach a server of their own.
    void setEnginePort(quint16 port);

signals:
    void webinterfaceGlobalAccess(bool access, QString webinterfaceUrl, bool isSilentCheck = false);
    void packageAddNotification(QString packageName, bool status);
    void fillModelWithFilesTubeResults(QVariantList results, int totalPages);
    void restartIncoming(bool status);
    void appUpdateAvailable(bool status);
    void appUpdateFile(QString path);

public slots:
    void searchInFilesTubeFinished();
    void checkWebinterfaceGlobalAccessFinished();
    void checkAppUpdateFinished();
    void downloadAppUpdateFileReadyRead();
    void downloadAppUpdateFileFinished();

private:
    void waitForReply(QNetworkReply* reply, int milliseconds);
    static bool isReplyOk(QNetworkReply* reply);
    static QVariant parseJson(const QByteArray& json);

    QUrl engineUrl(const QString& method) const;
    // Sends a form to an engine method as it is given (login sends no session).
    std::optional<QByteArray> post(const QString& method, const QString& form);
    // The session, then the fields.
    std::optional<QByteArray> call(const QString& method, const QString& fields);
    std::optional<QByteArray> get(const QString& method);
    // Waits for a reply and hands it to Qt for deletion; the body of a reply
    // that passed the status test, nothing otherwise.
    std::optional<QByteArray> finish(QNetworkReply* reply, int milliseconds = EngineReplyTimeout);
    bool callForStatus(const QString& method, const QString& fields);
    QVariant callForJson(const QString& method, const QString& fields);
    void discardReply(QNetworkReply*& reply);
    // Starts a web call of the kind whose pending reply is `pending`: the pending
    // one is discarded, the new one takes its place. False when no reply came.
    bool startWebCall(QNetworkReply*& pending, const QUrl& url);
    // The address of a FilesTube path; the query's values are encoded already.
    static QUrl filesTubeUrl(const char* path, const QString& query);
    // The results and page count of a finished search; none and 0 when it failed.
    static QPair<QVariantList, int> filesTubeSearchOutcome(QNetworkReply* reply);
    // Moves every byte the installer download has received into updateData;
    // false when that would take it above MaxInstallerSize.
    bool takeUpdateBytes(QNetworkReply* reply);
    // Saves the installer in a private folder and checks its signature; its path,
    // or an empty text with nothing left on disk.
    static QString saveVerifiedInstaller(const QByteArray& data);
    // Aborts a reply without a word to the receiver that waited for it.
    static void silenceAndAbort(QNetworkReply* reply, QObject* receiver);

    QNetworkAccessManager* manager;
    QString session;
    QNetworkReply* searchInFilesTubeReply = nullptr;
    QNetworkReply* checkWebinterfaceGlobalAccessReply = nullptr;
    QNetworkReply* checkAppUpdateReply = nullptr;
    QNetworkReply* downloadAppUpdateFileReply = nullptr;
    QByteArray updateData;
    bool isSilentCheck = false;
    quint16 enginePort;
    int timedOutReplyCount = 0;
};
