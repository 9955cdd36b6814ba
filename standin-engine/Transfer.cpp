#include "Transfer.h"

#include "FileDatabase.h"
#include "FileNames.h"
#include "LinkStatus.h"
#include "SpeedLimiter.h"
#include "TargetNames.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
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
    m_request.name = FileNames::fitted(m_request.name, m_request.folder);
    m_name = m_request.name;
    if (m_request.minFreeBytes > 0
        && QStorageInfo(m_request.folder).bytesAvailable() < m_request.minFreeBytes) {
        fail(LinkStatus::Failed, QStringLiteral("not enough free space in %1").arg(m_request.folder));
        return;
    }
    takePartialFile();
    if (skipIfExists())
        return;
    sendRequest();
}

void Transfer::takePartialFile()
{
    const std::optional<PartialFile> partial = m_services.database.partialFile(m_request.linkId);
    if (!partial)
        return;
    const QString path = partial->path();
    const qint64 length = QFileInfo(path).size();
    // A partial file longer than the whole file is not its beginning.
    const bool usable = partial->folder == m_request.folder && length > 0 && !partial->validator.isEmpty()
                        && (partial->size == 0 || length <= partial->size);
    if (usable && holdExactName(partial->name)) {
        m_validator = partial->validator.toLatin1();
        m_size = partial->size;
        // A file that lacks only its renaming asks for its last byte all the same,
        // so that the server checks the validator.
        m_offset = partial->size > 0 ? qMin(length, partial->size - 1) : length;
        return;
    }
    m_services.database.forgetPartialFiles({m_request.linkId});
    // Another transfer holds the name when the file that was the link's is its own now.
    if (!m_services.names.isHeld(partial->folder, partial->name))
        QFile::remove(path);
}

void Transfer::sendRequest()
{
    QNetworkRequest request(m_request.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The file's own bytes: ranges of a compressed answer count other bytes.
    request.setRawHeader("Accept-Encoding", "identity");
    if (m_offset > 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_offset) + '-');
        request.setRawHeader("If-Range", m_validator);
    }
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
        if (read <= 0 || !writeAll(m_buffer.constData(), read)) {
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
    // The range asked for is past the end: the file is shorter than it was.
    if (status == 416 && m_offset > 0) {
        startOver();
        return;
    }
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
    if (m_offset > 0) {
        if (httpStatus() == 206) {
            const std::optional<qint64> size = continuedSize();
            if (size)
                return openPartialFile(*size);
        }
        // The whole file comes (it has changed, or the server sends no ranges),
        // or a part that does not continue this file: the file starts over.
        if (httpStatus() != 200) {
            startOver();
            return false;
        }
        m_offset = 0;
    }
    return openNewFile();
}

std::optional<qint64> Transfer::continuedSize() const
{
    static const QRegularExpression contentRange(QStringLiteral("^bytes (\\d+)-\\d+/(\\d+|\\*)$"));
    const QRegularExpressionMatch range = contentRange.match(
        QString::fromLatin1(m_reply->rawHeader("Content-Range").trimmed()));
    if (!range.hasMatch() || range.captured(1).toLongLong() != m_offset)
        return std::nullopt;
    bool known = false;
    const qint64 size = range.captured(2).toLongLong(&known);
    if (known && m_size > 0 && size != m_size)
        return std::nullopt;
    // A server that honours the range but not its condition still names the
    // version it sends.
    const QByteArray named = m_reply->rawHeader(m_validator.startsWith('"') ? "ETag" : "Last-Modified");
    if (!named.isEmpty() && named != m_validator)
        return std::nullopt;
    return known ? size : m_size;
}

bool Transfer::openPartialFile(qint64 size)
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)
        || !m_file.resize(m_offset)) {
        failWriting();
        return false;
    }
    m_size = size;
    m_received = m_offset;
    m_lastReport.start();
    emit receiving(m_name, m_size, m_received);
    return true;
}

bool Transfer::openNewFile()
{
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_size = length.isValid() ? length.toLongLong() : 0;
    // A file that starts over keeps the name it has.
    if (!m_holdsName) {
        const QString offered = FileNames::fromContentDisposition(m_reply->rawHeader("Content-Disposition"));
        if (!offered.isEmpty())
            m_name = FileNames::fitted(offered, m_request.folder);
        if (skipIfExists())
            return false;
        // The link's own name may have a partial file left by an engine that ended.
        if (!holdName(m_name, m_request.name)) {
            fail(LinkStatus::Failed,
                 QStringLiteral("no free name for %1 in %2").arg(m_name, m_request.folder));
            return false;
        }
    }
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        failWriting();
        return false;
    }
    // Recorded only now that the file holds nothing of an earlier version.
    recordValidator();
    m_received = 0;
    m_lastReport.start();
    emit receiving(m_name, m_size, m_received);
    return true;
}

void Transfer::recordValidator()
{
    // Only a strong tag promises the same bytes; a date does so to the second.
    const QByteArray tag = m_reply->rawHeader("ETag");
    m_validator = !tag.isEmpty() && !tag.startsWith("W/") ? tag : m_reply->rawHeader("Last-Modified");
    const PartialFile file{m_request.folder, m_name, QString::fromLatin1(m_validator), m_size};
    if (m_validator.isEmpty() || !m_services.database.setPartialFile(m_request.linkId, file)) {
        m_validator.clear();
        m_services.database.forgetPartialFiles({m_request.linkId});
    }
}

void Transfer::startOver()
{
    dropReply();
    m_offset = 0;
    sendRequest();
}

bool Transfer::holdName(const QString& wanted, const QString& leftover)
{
    const QStringList claimed = m_services.database.partialFileNames(m_request.folder, m_request.linkId);
    const QString name = m_services.names.take(m_request.folder, wanted, leftover, claimed);
    if (name.isEmpty())
        return false;
    m_name = name;
    m_holdsName = true;
    m_file.setFileName(partPath());
    return true;
}

bool Transfer::holdExactName(const QString& exactly)
{
    if (!holdName(exactly, exactly))
        return false;
    if (m_name == exactly)
        return true;
    // Only a numbered name was free: the partial file's own name is taken.
    m_services.names.release(m_request.folder, m_name);
    m_holdsName = false;
    m_name = m_request.name;
    m_file.setFileName(QString());
    return false;
}

bool Transfer::skipIfExists()
{
    if (!m_request.skipExisting || !QFileInfo::exists(targetPath()))
        return false;
    // The file is there: nothing of the link is to be continued.
    m_validator.clear();
    m_services.database.forgetPartialFiles({m_request.linkId});
    release();
    m_ended = true;
    emit skipped();
    return true;
}

bool Transfer::writeAll(const char* data, qint64 length)
{
    // A write that the disk cuts short carries no error; writing the rest brings
    // it ("No space left on device").
    while (length > 0) {
        const qint64 written = m_file.write(data, length);
        if (written <= 0)
            return false;
        data += written;
        length -= written;
    }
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
    m_services.database.forgetPartialFiles({m_request.linkId});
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

void Transfer::dropReply()
{
    if (!m_reply)
        return;
    m_reply->disconnect(this);
    m_reply->abort();
    m_reply->deleteLater();
    m_reply = nullptr;
}

void Transfer::release()
{
    dropReply();
    // The partial file goes, once, unless a later transfer of the link can
    // continue it; a later transfer of the link may write its own.
    if (!m_file.fileName().isEmpty()) {
        m_file.close();
        if (m_validator.isEmpty())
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
    return PartialFile::path(m_request.folder, m_name);
}
