#pragma once

#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <memory>

// What the engine client's files share: how a text value travels, and how a
// finished reply goes.
namespace ApiSupport {

// Text values travel percent-encoded (UTF-8, unreserved characters as they are),
// so that "&", "=", "+", "%" or a non-ASCII letter in a password or a captcha
// answer reaches the engine as typed and never splits the form.
inline QString encoded(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A finished web reply goes to Qt for deletion: it may be inside one of its own
// signals still.
struct DeleteLater
{
    void operator()(QObject* object) const { object->deleteLater(); }
};
using FinishedReply = std::unique_ptr<QNetworkReply, DeleteLater>;

} // namespace ApiSupport
