// The program's calls to the maker's site: the remote-access check, the version check and the installer.

#include "Api.h"

#include "ApiSupport.h"
#include "InstallerFile.h"
#include "app/LogStream.h"
#include "app/ProgramSettings.h"

#include <QNetworkReply>

#include <memory>
#include <utility>

namespace {

// 1024 * 1024 is 1,048,576 bytes: the most Qt holds unread for the installer download before it
// stops taking more from the network.
constexpr qint64 InstallerReadBuffer = 1024 * 1024;

} // namespace

// Reports through webinterfaceGlobalAccess: at once when no request could be made, otherwise from
// the finished slot.
void Api::checkWebinterfaceGlobalAccess(bool silent)
{
    // Taken before the pending check is dropped: a check that replaces another
    // reports with the newer flag.
    isSilentCheck = silent;
    if (!startWebCall(checkWebinterfaceGlobalAccessReply,
                      QUrl(ProgramSettings::makerSiteUrl() + QLatin1String("/checkremote.json")),
                      MaxCheckReplySize)) {
        qWarning("checkWebinterfaceGlobalAccess reply is null");
        emit webinterfaceGlobalAccess(false, QString(), false);
        return;
    }
    connect(checkWebinterfaceGlobalAccessReply, &QNetworkReply::finished, this,
            &Api::checkWebinterfaceGlobalAccessFinished);
}

void Api::checkAppUpdate()
{
    // The version literal is joined to the path at compile time, so it goes into the query
    // unencoded and must hold only characters that are valid there.
    if (!startWebCall(checkAppUpdateReply,
                      QUrl(ProgramSettings::makerSiteUrl()
                           + QLatin1String("/checkversion.html?version=" VESPERFLY_VERSION)),
                      MaxCheckReplySize)) {
        qWarning("checkAppUpdateReply reply is null");
        emit appUpdateAvailable(false);
        return;
    }
    connect(checkAppUpdateReply, &QNetworkReply::finished, this, &Api::checkAppUpdateFinished);
}

void Api::downloadAppUpdateFile()
{
    // A new download never continues the bytes of an earlier one.
    discardReply(downloadAppUpdateFileReply);
    // Dropped only after the old reply is disconnected, so no late bytes can reach the file of the
    // new download. takeUpdateBytes creates the next file when the first bytes arrive.
    updateFile.reset();
    // Its size is watched as it is written to its file.
    if (!startWebCall(
            downloadAppUpdateFileReply,
            QUrl(ProgramSettings::downloadSiteUrl() + QLatin1String("/VesperflySetup-NoSearch.exe")), 0)) {
        qWarning("downloadAppUpdateFileReply is null");
        emit appUpdateFile(QString());
        return;
    }
    // The network is read no faster than the file is written.
    downloadAppUpdateFileReply->setReadBufferSize(InstallerReadBuffer);
    // Both slots work on the same member and file: readyRead stores bytes as they come, finished
    // takes the rest and reports.
    connect(downloadAppUpdateFileReply, &QNetworkReply::readyRead, this,
            &Api::downloadAppUpdateFileReadyRead);
    connect(downloadAppUpdateFileReply, &QNetworkReply::finished, this, &Api::downloadAppUpdateFileFinished);
}

void Api::checkWebinterfaceGlobalAccessFinished()
{
    // A negative answer never carries the silent flag.
    const auto noAccess = [this] { emit webinterfaceGlobalAccess(false, QString(), false); };
    if (!checkWebinterfaceGlobalAccessReply) {
        qWarning("checkWebinterfaceGlobalAccessReply is null");
        noAccess();
        return;
    }
    // Emptying the member first lets a receiver of the signal start another check at once; the
    // reply itself is deleted later, when this scope has ended.
    const ApiSupport::FinishedReply reply(std::exchange(checkWebinterfaceGlobalAccessReply, nullptr));
    if (!isReplyOk(reply.get())) {
        LogStream(QtWarningMsg) << "reply error:" << reply->error() << reply->errorString();
        noAccess();
        return;
    }
    const QByteArray body = reply->readAll();
    if (body.isEmpty()) {
        qWarning("webinterface global access response is empty");
        noAccess();
        return;
    }
    // A body that does not parse becomes an empty map, so "open" falls back to 0 and the answer
    // ends as no access.
    const QVariantMap answer = parseJson(body).toMap();
    bool isNumber = false;
    // Both conditions are needed: "open" as 1 grants access, 0 does not, and text that is no
    // number leaves isNumber false.
    const int open = answer.value(QStringLiteral("open"), 0).toInt(&isNumber);
    if (isNumber && open > 0) {
        emit webinterfaceGlobalAccess(true, answer.value(QStringLiteral("ip")).toString(), isSilentCheck);
        return;
    }
    LogStream(QtWarningMsg) << "no global access to webinterface, response:" << LogStream::excerpt(body);
    noAccess();
}

void Api::checkAppUpdateFinished()
{
    if (!checkAppUpdateReply) {
        qWarning("checkAppUpdateReply is null");
        emit appUpdateAvailable(false);
        return;
    }
    const ApiSupport::FinishedReply reply(std::exchange(checkAppUpdateReply, nullptr));
    if (!isReplyOk(reply.get())) {
        LogStream(QtWarningMsg) << "checkAppUpdateReply error:" << reply->error() << reply->errorString();
        emit appUpdateAvailable(false);
        return;
    }
    const QByteArray body = reply->readAll();
    if (body.isEmpty())
        qWarning("checkAppUpdateReply reply is empty");
    // The comparison is exact to the byte: "old" reports an update, while "OLD", "old" with a line
    // feed after it, or an empty body reports none.
    emit appUpdateAvailable(body == "old");
}

void Api::downloadAppUpdateFileReadyRead()
{
    if (!downloadAppUpdateFileReply) {
        qWarning("update download reply is NULL");
        return;
    }
    if (takeUpdateBytes(downloadAppUpdateFileReply))
        return;
    // Refused while it streams in: an endless answer never fills the disk. The
    // reply is inside one of its own signals, so it goes later.
    QNetworkReply* reply = std::exchange(downloadAppUpdateFileReply, nullptr);
    // Aborting makes the reply emit finished. Were the slot still connected, it would find the
    // member empty and report a second time.
    silenceAndAbort(reply, this);
    reply->deleteLater();
    // Cleared before the signal, so that a receiver that starts a new download at once does not
    // lose that download's file.
    updateFile.reset();
    emit appUpdateFile(QString());
}

// Reports exactly once, at the end: the path stays empty on each failure and is set only when
// finish() supplies it.
void Api::downloadAppUpdateFileFinished()
{
    QString path;
    if (!downloadAppUpdateFileReply) {
        qWarning("downloadAppUpdateFileReply is null");
    } else {
        const ApiSupport::FinishedReply reply(std::exchange(downloadAppUpdateFileReply, nullptr));
        if (!isReplyOk(reply.get())) {
            // Bytes that arrived after the last readyRead are still in the reply and must be
            // stored before the file is finished.
            LogStream(QtWarningMsg) << "downloadAppUpdateFileReply error:" << reply->error()
                                    << reply->errorString();
        } else if (takeUpdateBytes(reply.get())) {
            // A successful reply without a single byte passes takeUpdateBytes but creates no file,
            // hence this check before finish().
            if (!updateFile)
                qWarning("downloadAppUpdateFileReply is empty");
            else
                path = updateFile->finish();
        }
    }
    // The path is taken by now, and the member is free again before a receiver can start the next
    // download.
    updateFile.reset();
    emit appUpdateFile(path);
}

// Moves what the reply holds into the installer file. False means the download must stop: the
// announced size is over the limit, or the file did not take the bytes.
bool Api::takeUpdateBytes(QNetworkReply* reply)
{
    // Without a Content-Length header this is 0 and passes, so the limit given to InstallerFile
    // has to cover such answers.
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (announced > MaxInstallerSize) {
        LogStream(QtWarningMsg) << "update download refused, larger than" << MaxInstallerSize << "bytes";
        return false;
    }
    // Returning before the file is created keeps an empty updateFile as the sign that no byte has
    // come.
    if (reply->bytesAvailable() == 0)
        return true;
    if (!updateFile)
        updateFile = std::make_unique<InstallerFile>(MaxInstallerSize);
    return updateFile->append(reply->readAll());
}
