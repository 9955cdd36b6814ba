#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>

class InstallerFile;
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
    // login first; a call whose session the engine refuses logs in again with
    // that login's user and password, and is sent once more (a password change
    // is not: the engine refuses a wrong old password the same way).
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
    // The largest answers to the remote-access and version checks, and to the
    // FilesTube calls; a larger one is refused as soon as it says so, or as its
    // bytes go past it.
    static constexpr qint64 MaxCheckReplySize = 8 * 1024;
    static constexpr qint64 MaxSearchReplySize = qint64(4) * 1024 * 1024;
    // The largest answer to an engine call, far above the largest one the engine
    // gives for a list of 10,000 links (their package's link ids, about 50 KB;
    // the 100 active downloads the settings allow take about 40 KB); a larger one
    // is refused as it arrives, so that no wait grows without end.
    static constexpr qint64 MaxEngineReplySize = qint64(4) * 1024 * 1024;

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

    // The loopback port the engine calls go to; PyLoad::port() at construction,
    // which a first start changes once it has chosen the port, and tests change
    // to reach a server of their own.
    void setEnginePort(quint16 port);

    // Whether the calls go out with a session of the engine that runs: false
    // before the first login, and from the end of the engine that gave the
    // session, or from a new login that it refused, until the next login.
    bool hasSession() const { return !session.isEmpty() && !sessionEnded; }

signals:
    void webinterfaceGlobalAccess(bool access, QString webinterfaceUrl, bool isSilentCheck = false);
    void packageAddNotification(QString packageName, bool status);
    void fillModelWithFilesTubeResults(QVariantList results, int totalPages);
    void restartIncoming(bool status);
    void appUpdateAvailable(bool status);
    void appUpdateFile(QString path);

public slots:
    // The engine that gave the session has ended, and its session with it: no
    // call is sent until the next login, which every new engine needs.
    void endSession();

    void searchInFilesTubeFinished();
    void checkWebinterfaceGlobalAccessFinished();
    void checkAppUpdateFinished();
    void downloadAppUpdateFileReadyRead();
    void downloadAppUpdateFileFinished();

private:
    void waitForReply(QNetworkReply* reply, int milliseconds);
    static bool isReplyOk(QNetworkReply* reply);
    static QVariant parseJson(const QByteArray& json);

    // What a synchronous call got.
    struct Answer
    {
        std::optional<QByteArray> body; // of a reply that passed the status test
        int status = 0;                 // the HTTP status; 0 without one
    };

    QUrl engineUrl(const QString& method) const;
    // Sends a form to an engine method as it is given (login sends no session).
    Answer post(const QString& method, const QString& form);
    // The session, then the fields.
    std::optional<QByteArray> call(const QString& method, const QString& fields);
    // Logs in again as the last login did; true when the engine gave a session.
    // A refused password ends the session.
    bool renewSession();
    // Waits for a synchronous reply, taking its body as it arrives; a reply that
    // announces or brings more than `maxBytes` is refused there, and its
    // connection closed. Hands the reply to Qt for deletion.
    Answer finish(QNetworkReply* reply, qint64 maxBytes, int milliseconds = EngineReplyTimeout);
    bool callForStatus(const QString& method, const QString& fields);
    QVariant callForJson(const QString& method, const QString& fields);
    void discardReply(QNetworkReply*& reply);
    // Starts a web call of the kind whose pending reply is `pending`: the pending
    // one is discarded, the new one takes its place, limited to `maxBytes` unless
    // that is 0. False when no reply came.
    bool startWebCall(QNetworkReply*& pending, const QUrl& url, qint64 maxBytes);
    // Aborts `reply` once it announces more than `maxBytes` or holds more.
    static void limitReply(QNetworkReply* reply, qint64 maxBytes);
    // The address of a FilesTube path; the query's values are encoded already.
    static QUrl filesTubeUrl(const char* path, const QString& query);
    // The results and page count of a finished search; none and 0 when it failed.
    static QPair<QVariantList, int> filesTubeSearchOutcome(QNetworkReply* reply);
    // Moves every byte the installer download has received into its file; false,
    // with the reason logged, when that would take it above MaxInstallerSize or
    // could not be written.
    bool takeUpdateBytes(QNetworkReply* reply);
    // Aborts a reply without a word to the receiver that waited for it.
    static void silenceAndAbort(QNetworkReply* reply, QObject* receiver);

    QNetworkAccessManager* manager;
    QString session;
    bool sessionEnded = false;
    // Of the last successful login, for a session the engine refuses.
    QString loginUser;
    QString loginPassword;
    QNetworkReply* searchInFilesTubeReply = nullptr;
    QNetworkReply* checkWebinterfaceGlobalAccessReply = nullptr;
    QNetworkReply* checkAppUpdateReply = nullptr;
    QNetworkReply* downloadAppUpdateFileReply = nullptr;
    std::unique_ptr<InstallerFile> updateFile;
    bool isSilentCheck = false;
    quint16 enginePort;
    int timedOutReplyCount = 0;
};
