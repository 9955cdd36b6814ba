/*
 * Talks to the engine's /_test/ paths over HTTP on the loopback address. url() builds an address
 * from the engine's port, and get() fetches it while blocking the caller in a local event loop.
 * The JSON readers and removeFaults() all go through get(), so a request that times out shows up
 * as an empty list or object, not as an error. link() and fileLink() only build text and send
 * nothing.
 */
#include "EngineTestControl.h"

#include "engine/PyLoad.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

QString EngineTestControl::url(const QString& pathAndQuery)
{
    return QStringLiteral("http://127.0.0.1:%1/_test/").arg(PyLoad::port()) + pathAndQuery;
}

QString EngineTestControl::link(const QString& pathAndQuery)
{
    QUrl address(url(pathAndQuery));
    address.setHost(QStringLiteral("localhost"));
    return address.toString();
}

QString EngineTestControl::fileLink(const QString& name, qint64 size, int rate)
{
    QString query = QStringLiteral("file/%1?size=%2").arg(name).arg(size);
    // A rate of zero or less is left out of the query: "a.zip", 10 and 0 give
    // "file/a.zip?size=10".
    if (rate > 0)
        query += QStringLiteral("&rate=%1").arg(rate);
    return link(query);
}

QByteArray EngineTestControl::get(const QString& pathAndQuery)
{
    QNetworkAccessManager manager;
    // The caller owns the reply; declared after the manager, it is deleted before it.
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url(pathAndQuery)))));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context, so a timer still pending when the reply comes first dies
    // with the loop.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    // An unfinished reply means that the timer ended the loop.
    return reply->isFinished() ? reply->readAll() : QByteArray();
}

QJsonArray EngineTestControl::calls(bool clear)
{
    // An empty or unreadable body parses to a null document, whose array is empty.
    return QJsonDocument::fromJson(get(clear ? QStringLiteral("calls?clear=1") : QStringLiteral("calls")))
        .array();
}

QStringList EngineTestControl::methods(bool clear)
{
    QStringList names;
    for (const QJsonValue call : calls(clear))
        names << call.toObject().value(QLatin1String("method")).toString();
    return names;
}

QList<QJsonObject> EngineTestControl::fieldsOf(const QString& method)
{
    QList<QJsonObject> found;
    // Asks without clearing, so the engine's list stays there for further questions.
    for (const QJsonValue call : calls()) {
        if (call[QLatin1String("method")].toString() == method)
            found << call[QLatin1String("fields")].toObject();
    }
    return found;
}

void EngineTestControl::removeFaults(const QStringList& methods)
{
    for (const QString& method : methods)
        get(QStringLiteral("fault?method=%1&count=0").arg(method));
}

QJsonArray EngineTestControl::captchaTasks()
{
    return QJsonDocument::fromJson(get(QStringLiteral("captchas"))).array();
}

QJsonObject EngineTestControl::captchaTask(int taskId)
{
    for (const QJsonValue task : captchaTasks()) {
        if (task.toObject().value(QLatin1String("tid")).toInt() == taskId)
            return task.toObject();
    }
    return QJsonObject();
}
