/*
 * Takes one link from its start to its outcome and writes the status changes to the database.
 * start checks the address, then opens a captcha task or begins the transfer; a solved captcha
 * leads on to the transfer, whose reports arrive through the transfer methods. Every outcome is in
 * the database before end emits the signal, while abort and the destructor only give back what is
 * held. m_captchaTask and m_transferId tell what that is.
 */
#include "Download.h"

#include "CaptchaTasks.h"
#include "FileNames.h"
#include "HosterRegistry.h"
#include "LinkStatus.h"
#include "TransferThread.h"

#include <QFileInfo>
#include <QUrl>

namespace {

// With samples at least 100 ms apart, the window of two seconds holds about 20 of them.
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
    // These signals concern the tasks of all links, so each slot first compares the id with
    // m_captchaTask.
    connect(&m_services.captchas, &CaptchaTasks::solved, this, &Download::captchaSolved);
    connect(&m_services.captchas, &CaptchaTasks::failed, this, &Download::captchaFailed);
}

Download::~Download()
{
    // Calls into the transfers or captchas when something is still held, so the services must
    // outlive the download.
    release();
}

// May be over before it returns: an unsupported scheme, such as that of an ftp address, or a
// refused captcha task emits ended within this call.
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

void Download::transferReceiving(const QString& name, qint64 size, qint64 received)
{
    m_name = name;
    m_size = size;
    m_received = received;
    m_status = LinkStatus::Downloading;
    m_services.database.setDownloading(m_link.id, m_name, m_size);
    m_clock.start();
    addSample();
}

void Download::transferProgressed(qint64 received)
{
    m_received = received;
    addSample();
}

void Download::transferFinished(const QString& name, qint64 size)
{
    m_transferId = 0;
    m_name = name;
    m_received = size;
    m_size = size;
    m_status = LinkStatus::Finished;
    m_services.database.setFinished(m_link.id, m_name, m_size, {m_target.folder, m_target.downloadFolder});
    end();
}

void Download::transferFailed(int status, const QString& error)
{
    // Cleared before fail, whose release would otherwise abort a transfer that is already over.
    m_transferId = 0;
    fail(status, error);
}

void Download::transferSkipped()
{
    m_transferId = 0;
    setStatus(LinkStatus::Skipped);
    end();
}

qint64 Download::speed() const
{
    if (m_samples.isEmpty() || m_status != LinkStatus::Downloading)
        return 0;
    const qint64 now = m_clock.elapsed();
    // The base is the newest sample that is at least two seconds old, or the first while none is.
    // With samples at 0, 1000 and 2500 ms and the clock at 3000, it is the one at 1000; 500000
    // bytes since then over 2000 ms make 250000 bytes per second.
    Sample from = m_samples.first();
    for (const Sample& sample : m_samples) {
        if (now - sample.time >= SpeedWindowMs)
            from = sample;
    }
    const qint64 span = now - from.time;
    // A span of zero, right after the first sample, gives 0 instead of a division by zero.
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
    // The list shows where the link stopped from the start on; the transfer
    // says so again once the server has agreed, or starts over from nothing.
    const std::optional<PartialFile> partial = m_services.database.partialFile(m_link.id);
    // A partial file in another folder is not counted. For a file that has vanished, QFileInfo
    // gives the size 0.
    if (partial && partial->folder == m_target.folder)
        m_received = QFileInfo(partial->path()).size();
    // Written before the transfer is asked for, so that it cannot overwrite a status the transfer
    // reports.
    setStatus(LinkStatus::Starting);
    TransferRequest request;
    request.linkId = m_link.id;
    request.url = QUrl(m_link.url);
    request.folder = m_target.folder;
    request.name = m_name;
    request.skipExisting = m_target.skipExisting;
    request.minFreeBytes = m_target.minFreeBytes;
    m_transferId = m_services.transfers.start(request);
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

// Each id is reset once it is given back, so an abort followed by the destructor gives back
// nothing twice.
void Download::release()
{
    if (m_transferId != 0) {
        m_services.transfers.abort(m_transferId);
        m_transferId = 0;
    }
    if (m_captchaTask >= 0) {
        m_services.captchas.drop(m_captchaTask);
        m_captchaTask = -1;
    }
}

void Download::end()
{
    // The callers do nothing more with the download after this, so a receiver can start to part
    // with it.
    emit ended(m_link.id);
}

void Download::addSample()
{
    const qint64 now = m_clock.elapsed();
    // Skips only the sample; m_received is already up to date, and speed uses it with the current
    // time.
    if (!m_samples.isEmpty() && now - m_samples.last().time < SampleIntervalMs)
        return;
    m_samples.append({now, m_received});
    // The first sample goes only when the second is itself two seconds old, so speed keeps a base
    // that spans the whole window.
    while (m_samples.size() > 2 && now - m_samples.at(1).time >= SpeedWindowMs)
        m_samples.removeFirst();
}
