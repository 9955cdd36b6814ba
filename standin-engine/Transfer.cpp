#include "Transfer.h"

#include "FileNames.h"
#include "LinkStatus.h"
#include "SpeedLimiter.h"
#include "TargetNames.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStorageInfo>

namespace {

// What QNetworkReply may hold in memory before the socket is left unread.
const qint64 ReadBufferBytes = 512 * 1024;
const qint64 ChunkBytes = 256 * 1024;
const qint64 ReportIntervalMs = 100;

} // namespace

Transfer::Transfer(const TransferRequest& request, const Services& services, QObject* parent)
    : QObject(parent)
    , m_request(request)
    , m_services(services)
    , m_name(request.name)
    , m_buffer(ChunkBytes, Qt::Uninitialized)
{
    connect(&m_services.limiter, &SpeedLimiter::refilled, this, &Transfer::readAvailable);
}

Transfer::~Transfer()
{
    release();
}

void Transfer::start()
{
    if (!QDir().mkpath(m_request.folder)) {
        fail(LinkStatus::Failed, QStringLiteral("cannot create the folder %1").arg(m_request.folder));
        return;
    }
    if (m_request.minFreeBytes > 0
        && QStorageInfo(m_request.folder).bytesAvailable() < m_request.minFreeBytes) {
        fail(LinkStatus::Failed, QStringLiteral("not enough free space in %1").arg(m_request.folder));
        return;
    }
    if (skipIfExists())
        return;
    QNetworkRequest request(m_request.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = m_services.network.get(request);
    m_reply->setReadBufferSize(ReadBufferBytes);
    connect(m_reply, &QNetworkReply::readyRead, this, &Transfer::readAvailable);
    connect(m_reply, &QNetworkReply::finished, this, &Transfer::answerFinished);
}

void Transfer::readAvailable()
{
    if (!m_reply || m_ended)
        return;
    if (!m_file.isOpen()) {
        if (!isFileAnswer()) {
            m_reply->readAll(); // an error page: the end of the answer decides
            return;
        }
        if (!openTarget())
            return;
    }
    while (m_reply->bytesAvailable() > 0) {
        const qint64 granted = m_services.limiter.take(qMin(m_reply->bytesAvailable(), ChunkBytes));
        if (granted <= 0)
            break;
        const qint64 read = m_reply->read(m_buffer.data(), granted);
        if (read <= 0 || m_file.write(m_buffer.constData(), read) != read) {
            failWriting();
            return;
        }
        m_received += read;
    }
    reportProgress();
    if (m_reply->isFinished() && m_reply->bytesAvailable() == 0)
        complete();
}

void Transfer::answerFinished()
{
    const int status = httpStatus();
    if (status == 404 || status == 410) {
        fail(LinkStatus::Offline, QStringLiteral("HTTP %1: the file is gone").arg(status));
        return;
    }
    if (status != 0 && !isFileAnswer()) {
        const QString reason = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        fail(LinkStatus::Failed, QStringLiteral("HTTP %1 %2").arg(status).arg(reason).trimmed());
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(LinkStatus::Failed, m_reply->errorString());
        return;
    }
    // What the speed limit still holds back is read as tokens come in.
    readAvailable();
}

bool Transfer::isFileAnswer() const
{
    const int status = httpStatus();
    return status >= 200 && status < 300;
}

int Transfer::httpStatus() const
{
    return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool Transfer::openTarget()
{
    const QString offered = FileNames::fromContentDisposition(m_reply->rawHeader("Content-Disposition"));
    if (!offered.isEmpty())
        m_name = offered;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_size = length.isValid() ? length.toLongLong() : 0;
    if (skipIfExists())
        return false;
    // The link's own name may have a partial file left by an engine that ended.
    const QString name = m_services.names.take(m_request.folder, m_name, m_request.name);
    if (name.isEmpty()) {
        fail(LinkStatus::Failed, QStringLiteral("no free name for %1 in %2").arg(m_name, m_request.folder));
        return false;
    }
    m_name = name;
    m_holdsName = true;
    m_file.setFileName(partPath());
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        failWriting();
        return false;
    }
    m_lastReport.start();
    emit receiving(m_name, m_size);
    return true;
}

bool Transfer::skipIfExists()
{
    if (!m_request.skipExisting || !QFileInfo::exists(targetPath()))
        return false;
    release();
    m_ended = true;
    emit skipped();
    return true;
}

void Transfer::complete()
{
    if (m_size > 0 && m_received != m_size) {
        fail(LinkStatus::Failed, QStringLiteral("incomplete: %1 of %2 bytes").arg(m_received).arg(m_size));
        return;
    }
    m_file.close();
    if (m_file.error() != QFileDevice::NoError) {
        failWriting();
        return;
    }
    // Never over a file that appeared meanwhile.
    if (!QFile::rename(partPath(), targetPath())) {
        fail(LinkStatus::Failed, QStringLiteral("cannot rename %1 to %2").arg(partPath(), targetPath()));
        return;
    }
    m_file.setFileName(QString());
    release();
    m_ended = true;
    emit finished(m_name, m_received);
}

void Transfer::fail(int status, const QString& error)
{
    release();
    m_ended = true;
    emit failed(status, error);
}

void Transfer::failWriting()
{
    fail(LinkStatus::Failed, QStringLiteral("cannot write %1: %2").arg(partPath(), m_file.errorString()));
}

void Transfer::release()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    // The partial file goes, once: a later transfer of the link may write its own.
    if (!m_file.fileName().isEmpty()) {
        m_file.close();
        QFile::remove(m_file.fileName());
        m_file.setFileName(QString());
    }
    if (m_holdsName) {
        m_services.names.release(m_request.folder, m_name);
        m_holdsName = false;
    }
    disconnect(&m_services.limiter, nullptr, this, nullptr);
}

void Transfer::reportProgress()
{
    if (m_lastReport.elapsed() < ReportIntervalMs)
        return;
    m_lastReport.restart();
    emit progressed(m_received);
}

QString Transfer::targetPath() const
{
    return QDir(m_request.folder).filePath(m_name);
}

QString Transfer::partPath() const
{
    return targetPath() + QLatin1String(".part");
}
