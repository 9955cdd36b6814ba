// The waits and checks that every reply of the client, engine call or web call, goes through.

#include "Api.h"

#include "JsonParser.h"
#include "app/LogStream.h"

#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

#include <exception>

namespace {

// The address as the log shows it: an access key in the query stays out.
QString loggedUrl(QUrl url)
{
    QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("key"))) {
        query.removeAllQueryItems(QStringLiteral("key"));
        url.setQuery(query);
    }
    return url.toString();
}

// How much of a synchronous reply Qt's network thread reads before the reply
// has taken it: the reply is read a window at a time.
constexpr qint64 ReadWindow = 64 * 1024;

// Whether a reply announces, or has brought, more than `maxBytes`.
bool exceeds(QNetworkReply* reply, qint64 received, qint64 maxBytes)
{
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    return announced > maxBytes || received > maxBytes;
}

void refuse(QNetworkReply* reply, qint64 maxBytes)
{
    LogStream(QtWarningMsg) << "reply refused, larger than" << maxBytes
                            << "bytes:" << loggedUrl(reply->url());
    reply->abort();
}

} // namespace

void Api::waitForReply(QNetworkReply* reply, int milliseconds)
{
    if (!reply)
        return;
    QEventLoop loop;
    QTimer timer;
    // Queued, so that a quit meant for an outer wait that arrives while an inner
    // one runs takes effect only once control is back in the outer loop.
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    if (milliseconds != 0) {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        timer.start(milliseconds);
    }
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!reply->isFinished()) {
        LogStream(QtWarningMsg) << "reply timed out for:" << loggedUrl(reply->url());
        ++timedOutReplyCount;
        silenceAndAbort(reply, &loop);
        timer.stop();
    }
}

bool Api::isReplyOk(QNetworkReply* reply)
{
    if (!reply)
        return false;
    // A reply cut off (timed out, or refused as too large) holds part of a body at most.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return false;
    bool converted = false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(&converted);
    return converted && (status == 200 || status == 0);
}

QVariant Api::parseJson(const QByteArray& json)
{
    // The reply goes into the log as it is: no quotes, no escapes, a "%" or a
    // trailing blank unchanged.
    try {
        bool parsed = false;
        const QVariant value = JsonParser::parse(json, &parsed);
        if (parsed)
            return value;
        qWarning().noquote().nospace()
            << QStringLiteral("jSON parse failed, json: %1").arg(QString::fromUtf8(LogStream::excerpt(json)));
    } catch (const std::exception& exception) {
        qWarning().noquote().nospace() << QStringLiteral("jSON parse exception: %1, json: %2")
                                              .arg(QString::fromLocal8Bit(exception.what()),
                                                   QString::fromUtf8(LogStream::excerpt(json)));
    }
    return QVariant();
}

Api::Answer Api::finish(QNetworkReply* reply, qint64 maxBytes, int milliseconds)
{
    if (!reply)
        return Answer();
    // Without a read buffer size, Qt's network thread reads a chunked body in one
    // loop for as long as bytes keep coming, and no abort reaches it there. Set
    // before the request is under way, the size never reaches that thread; set
    // next, it reaches it before an answer can be read: the request has still to
    // be sent.
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(ReadWindow); }, Qt::QueuedConnection);
    QByteArray body;
    const QObject reading; // its connections end with this wait
    const auto take = [reply, maxBytes, &body] {
        body += reply->readAll();
        if (!reply->isFinished() && exceeds(reply, body.size(), maxBytes))
            refuse(reply, maxBytes);
    };
    connect(reply, &QNetworkReply::metaDataChanged, &reading, take);
    connect(reply, &QNetworkReply::readyRead, &reading, take);
    waitForReply(reply, milliseconds);
    // Deleted once control is back in the event loop; it is read before that.
    reply->deleteLater();
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (isReplyOk(reply))
        answer.body = body + reply->readAll();
    return answer;
}

void Api::discardReply(QNetworkReply*& reply)
{
    if (!reply)
        return;
    silenceAndAbort(reply, this);
    delete reply;
    reply = nullptr;
}

bool Api::startWebCall(QNetworkReply*& pending, const QUrl& url, qint64 maxBytes)
{
    discardReply(pending);
    pending = manager->get(QNetworkRequest(url));
    if (pending && maxBytes > 0)
        limitReply(pending, maxBytes);
    return pending != nullptr;
}

void Api::limitReply(QNetworkReply* reply, qint64 maxBytes)
{
    const auto refuseWhenTooLarge = [reply, maxBytes] {
        if (!reply->isFinished() && exceeds(reply, reply->bytesAvailable(), maxBytes))
            refuse(reply, maxBytes);
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, refuseWhenTooLarge);
    connect(reply, &QNetworkReply::readyRead, reply, refuseWhenTooLarge);
}

void Api::silenceAndAbort(QNetworkReply* reply, QObject* receiver)
{
    // Only our receivers are cut off: blocking all of the reply's signals would
    // also hold back the one that tells the network layer to drop the request,
    // and its connection would stay open until the server answers or gives up.
    disconnect(reply, nullptr, receiver, nullptr);
    reply->abort();
}
