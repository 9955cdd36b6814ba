#include "Download.h"

#include "CaptchaTasks.h"
#include "FileNames.h"
#include "HosterRegistry.h"
#include "LinkStatus.h"
#include "SpeedLimiter.h"
#include "TargetNames.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStorageInfo>

namespace {

// What QNetworkReply may hold in memory before the socket is left unread.
const qint64 ReadBufferBytes = 256 * 1024;
const qint64 ChunkBytes = 64 * 1024;
const qint64 SpeedWindowMs = 2000;
const qint64 SampleIntervalMs = 100;

} // namespace

Download::Download(const LinkRecord& link, const PackageRecord& package, const Target& target,
                   const Services& services, QObject* parent)
    : QObject(parent)
    , m_link(link)
    , m_package(package)
    , m_target(target)
    , m_services(services)
    , m_name(FileNames::safe(link.name))
    , m_status(link.status)
    , m_size(link.size)
{
    connect(&m_services.captchas, &CaptchaTasks::solved, this, &Download::captchaSolved);
    connect(&m_services.captchas, &CaptchaTasks::failed, this, &Download::captchaFailed);
    connect(&m_services.limiter, &SpeedLimiter::refilled, this, &Download::readAvailable);
}

Download::~Download()
{
    release();
}

void Download::start()
{
    const QString scheme = QUrl(m_link.url).scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        fail(LinkStatus::Failed, scheme.isEmpty() ? QStringLiteral("not a download address")
                                                  : QStringLiteral("unsupported URL scheme: %1").arg(scheme));
        return;
    }
    if (m_link.plugin == HosterRegistry::CaptchaTestHoster)
        requestCaptcha();
    else
        beginTransfer();
}

void Download::abort()
{
    release();
}

qint64 Download::speed() const
{
    if (m_samples.isEmpty() || m_status != LinkStatus::Downloading)
        return 0;
    const qint64 now = m_clock.elapsed();
    Sample from = m_samples.first();
    for (const Sample& sample : m_samples) {
        if (now - sample.time >= SpeedWindowMs)
            from = sample;
    }
    const qint64 span = now - from.time;
    return span > 0 ? (m_received - from.received) * 1000 / span : 0;
}

QDateTime Download::waitUntil() const
{
    if (m_captchaTask < 0)
        return QDateTime();
    const std::optional<CaptchaTasks::Task> task = m_services.captchas.task(m_captchaTask);
    return task ? task->deadline : QDateTime();
}

void Download::requestCaptcha()
{
    m_captchaTask = m_services.captchas.create(m_link.id);
    if (m_captchaTask < 0) {
        fail(LinkStatus::Failed, QStringLiteral("cannot open a captcha task"));
        return;
    }
    setStatus(LinkStatus::Waiting);
}

void Download::captchaSolved(int taskId)
{
    if (taskId != m_captchaTask)
        return;
    m_captchaTask = -1;
    beginTransfer();
}

void Download::captchaFailed(int taskId, const QString& reason)
{
    if (taskId != m_captchaTask)
        return;
    m_captchaTask = -1;
    fail(LinkStatus::Failed, reason);
}

void Download::beginTransfer()
{
    if (!QDir().mkpath(m_target.folder)) {
        fail(LinkStatus::Failed, QStringLiteral("cannot create the folder %1").arg(m_target.folder));
        return;
    }
    if (m_target.minFreeBytes > 0 && QStorageInfo(m_target.folder).bytesAvailable() < m_target.minFreeBytes) {
        fail(LinkStatus::Failed, QStringLiteral("not enough free space in %1").arg(m_target.folder));
        return;
    }
    if (skipIfExists())
        return;
    setStatus(LinkStatus::Starting);
    QNetworkRequest request{QUrl(m_link.url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = m_services.network.get(request);
    m_reply->setReadBufferSize(ReadBufferBytes);
    connect(m_reply, &QNetworkReply::readyRead, this, &Download::readAvailable);
    connect(m_reply, &QNetworkReply::finished, this, &Download::transferFinished);
}

void Download::readAvailable()
{
    if (!m_reply)
        return;
    if (!m_file.isOpen()) {
        if (!isFileAnswer()) {
            m_reply->readAll(); // an error page: the end of the transfer decides
            return;
        }
        if (!openTarget())
            return;
    }
    while (m_reply->bytesAvailable() > 0) {
        const qint64 granted = m_services.limiter.take(qMin(m_reply->bytesAvailable(), ChunkBytes));
        if (granted <= 0)
            break;
        const QByteArray data = m_reply->read(granted);
        if (m_file.write(data) != data.size()) {
            fail(LinkStatus::Failed,
                 QStringLiteral("cannot write %1: %2").arg(partPath(), m_file.errorString()));
            return;
        }
        m_received += data.size();
        addSample();
    }
    if (m_reply->isFinished() && m_reply->bytesAvailable() == 0)
        complete();
}

void Download::transferFinished()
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

bool Download::isFileAnswer() const
{
    const int status = httpStatus();
    return status >= 200 && status < 300;
}

int Download::httpStatus() const
{
    return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool Download::openTarget()
{
    const QString offered = FileNames::fromContentDisposition(m_reply->rawHeader("Content-Disposition"));
    if (!offered.isEmpty())
        m_name = offered;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_size = length.isValid() ? length.toLongLong() : 0;
    if (skipIfExists())
        return false;
    // The name the link had in the database may have a partial file left by a crash.
    const QString name = m_services.names.take(m_target.folder, m_name, FileNames::safe(m_link.name));
    if (name.isEmpty()) {
        fail(LinkStatus::Failed, QStringLiteral("no free name for %1 in %2").arg(m_name, m_target.folder));
        return false;
    }
    m_name = name;
    m_holdsName = true;
    m_file.setFileName(partPath());
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(LinkStatus::Failed, QStringLiteral("cannot write %1: %2").arg(partPath(), m_file.errorString()));
        return false;
    }
    m_status = LinkStatus::Downloading;
    m_services.database.setDownloading(m_link.id, m_name, m_size);
    m_clock.start();
    addSample();
    return true;
}

bool Download::skipIfExists()
{
    if (!m_target.skipExisting || !QFileInfo::exists(targetPath()))
        return false;
    release();
    setStatus(LinkStatus::Skipped);
    end();
    return true;
}

void Download::complete()
{
    if (m_size > 0 && m_received != m_size) {
        fail(LinkStatus::Failed, QStringLiteral("incomplete: %1 of %2 bytes").arg(m_received).arg(m_size));
        return;
    }
    m_file.close();
    if (m_file.error() != QFileDevice::NoError) {
        fail(LinkStatus::Failed, QStringLiteral("cannot write %1: %2").arg(partPath(), m_file.errorString()));
        return;
    }
    if (!QFile::rename(partPath(), targetPath())) {
        fail(LinkStatus::Failed, QStringLiteral("cannot rename %1 to %2").arg(partPath(), targetPath()));
        return;
    }
    m_file.setFileName(QString());
    release();
    m_status = LinkStatus::Finished;
    m_size = m_received;
    m_services.database.setFinished(m_link.id, m_received);
    end();
}

void Download::fail(int status, const QString& error)
{
    release();
    m_status = status;
    m_services.database.setStatus({m_link.id}, status, error);
    end();
}

void Download::setStatus(int status)
{
    m_status = status;
    m_services.database.setStatus({m_link.id}, status);
}

void Download::release()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    // The partial file goes, once: a later download of the link may write its own.
    if (!m_file.fileName().isEmpty()) {
        m_file.close();
        QFile::remove(m_file.fileName());
        m_file.setFileName(QString());
    }
    if (m_holdsName) {
        m_services.names.release(m_target.folder, m_name);
        m_holdsName = false;
    }
    if (m_captchaTask >= 0) {
        m_services.captchas.drop(m_captchaTask);
        m_captchaTask = -1;
    }
}

void Download::end()
{
    disconnect(&m_services.limiter, nullptr, this, nullptr);
    emit ended(m_link.id);
}

void Download::addSample()
{
    const qint64 now = m_clock.elapsed();
    if (!m_samples.isEmpty() && now - m_samples.last().time < SampleIntervalMs)
        return;
    m_samples.append({now, m_received});
    while (m_samples.size() > 2 && now - m_samples.at(1).time >= SpeedWindowMs)
        m_samples.removeFirst();
}

QString Download::targetPath() const
{
    return QDir(m_target.folder).filePath(m_name);
}

QString Download::partPath() const
{
    return targetPath() + QLatin1String(".part");
}
