// The engine client: the engine's calls and the form each of them sends.

#include "Api.h"

#include "ApiSupport.h"
#include "InstallerFile.h"
#include "PyLoad.h"
#include "SharedNetworkManager.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

QString quoted(const QString& text)
{
    return QLatin1Char('"') + ApiSupport::encoded(text) + QLatin1Char('"');
}

QString number(int value)
{
    return QString::number(value);
}

QString list(const QStringList& elements)
{
    return QLatin1Char('[') + elements.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString numberList(const QList<int>& values)
{
    QStringList elements;
    for (int value : values)
        elements << number(value);
    return list(elements);
}

QString quotedList(const QStringList& texts)
{
    QStringList elements;
    for (const QString& text : texts)
        elements << quoted(text);
    return list(elements);
}

// The engine's answer to a call whose session it does not know.
constexpr int Forbidden = 403;

QString field(const char* name, const QString& value)
{
    return QLatin1Char('&') + QLatin1String(name) + QLatin1Char('=') + value;
}

// A reply read as text: the engine's JSON is UTF-8, so a folder named with
// non-ASCII letters reads back as it was set; the quotes of a JSON string are
// dropped and nothing else is unescaped. An empty body is an empty text, never a
// null one, which stands for "no answer".
QString textOf(const QByteArray& body)
{
    QString text = QString::fromUtf8(body).remove(QLatin1Char('"'));
    return text.isNull() ? QString(QLatin1String("")) : text;
}

} // namespace

Api::Api()
    : manager(SharedNetworkManager::acquire())
    , enginePort(PyLoad::port())
{
}

Api::~Api()
{
    discardReply(searchInFilesTubeReply);
    discardReply(checkWebinterfaceGlobalAccessReply);
    discardReply(checkAppUpdateReply);
    discardReply(downloadAppUpdateFileReply);
    SharedNetworkManager::release();
}

void Api::setEnginePort(quint16 port)
{
    enginePort = port;
}

QString Api::login(const QString& user, const QString& password)
{
    if (user.isEmpty() || password.isEmpty()) {
        qWarning("user or password is epmty");
        return QString();
    }
    // The one form without a session in front.
    const std::optional<QByteArray> body = post(QStringLiteral("login"),
                                                QLatin1String("username=") + ApiSupport::encoded(user)
                                                    + field("password", ApiSupport::encoded(password)))
                                               .body;
    if (!body)
        return QString();
    const QString answer = textOf(*body);
    // A refused login keeps the session of an earlier one.
    if (answer != QLatin1String("false")) {
        session = QLatin1String("session=") + answer;
        sessionEnded = false;
        loginUser = user;
        loginPassword = password;
    }
    return answer;
}

bool Api::renewSession()
{
    if (loginPassword.isEmpty())
        return false;
    qWarning("The engine refused the program's session: it logs in again.");
    const QString answer = login(loginUser, loginPassword);
    if (answer == QLatin1String("false")) {
        // The engine answers a refused login only after a pause: asked again at
        // every call, it would hold the window each time.
        qCritical("The engine refused the program's password: nothing is sent to it until the next login.");
        endSession();
    }
    return !answer.isEmpty() && answer != QLatin1String("false");
}

void Api::endSession()
{
    sessionEnded = true;
}

bool Api::isCaptchaWaiting()
{
    const std::optional<QByteArray> body = call(QStringLiteral("isCaptchaWaiting"), QString());
    return body && *body == "true";
}

QVariant Api::getCaptchaTask()
{
    return callForJson(QStringLiteral("getCaptchaTask"), QString());
}

bool Api::setCaptchaResult(int taskId, const QString& result)
{
    if (result.isEmpty()) {
        qWarning("captchaResponse is epmty");
        return false;
    }
    return callForStatus(QStringLiteral("setCaptchaResult"),
                         field("tid", number(taskId)) + field("result", quoted(result)));
}

QVariant Api::statusDownloads()
{
    return callForJson(QStringLiteral("statusDownloads"), QString());
}

bool Api::deleteFiles(const QList<int>& fileIds)
{
    if (fileIds.isEmpty()) {
        qWarning("idList list is epmty");
        return false;
    }
    return callForStatus(QStringLiteral("deleteFiles"), field("fids", numberList(fileIds)));
}

bool Api::deletePackages(const QList<int>& packageIds)
{
    if (packageIds.isEmpty()) {
        qWarning("idList list is epmty");
        return false;
    }
    return callForStatus(QStringLiteral("deletePackages"), field("pids", numberList(packageIds)));
}

QVariant Api::getFileData(int fileId)
{
    return callForJson(QStringLiteral("getFileData"), field("fid", number(fileId)));
}

QVariant Api::getPackageInfo(int packageId)
{
    return callForJson(QStringLiteral("getPackageInfo"), field("pid", number(packageId)));
}

bool Api::restartFile(int fileId)
{
    return callForStatus(QStringLiteral("restartFile"), field("fid", number(fileId)));
}

bool Api::restartPackage(int packageId)
{
    return callForStatus(QStringLiteral("restartPackage"), field("pid", number(packageId)));
}

bool Api::setConfigValue(const QString& category, const QString& option, const QString& value)
{
    if (category.isEmpty() || option.isEmpty() || value.isEmpty()) {
        qWarning("category or option or value is epmty");
        return false;
    }
    return callForStatus(QStringLiteral("setConfigValue"), field("category", quoted(category))
                                                               + field("option", quoted(option))
                                                               + field("value", quoted(value)));
}

QString Api::getConfigValue(const QString& category, const QString& option)
{
    if (category.isEmpty() || option.isEmpty()) {
        qWarning("category or option is epmty");
        return QString();
    }
    const std::optional<QByteArray> body = call(QStringLiteral("getConfigValue"),
                                                field("category", quoted(category))
                                                    + field("option", quoted(option)));
    return body ? textOf(*body) : QString();
}

bool Api::stopDownloads(const QList<int>& fileIds)
{
    if (fileIds.isEmpty()) {
        qWarning("fidList is epmty");
        return false;
    }
    return callForStatus(QStringLiteral("stopDownloads"), field("fids", numberList(fileIds)));
}

int Api::addPackage(const QString& packageName, const QStringList& links, bool silent)
{
    // Every call but a silent one reports its outcome exactly once.
    const auto notify = [this, silent](const QString& name, bool status) {
        if (!silent)
            emit packageAddNotification(name, status);
    };
    if (packageName.isEmpty() || links.isEmpty()) {
        qWarning("package name or urls epmty");
        notify(QString(), false);
        return -1;
    }
    const std::optional<QByteArray> body = call(
        QStringLiteral("addPackage"), field("name", quoted(packageName)) + field("links", quotedList(links)));
    bool isNumber = false;
    const int packageId = body ? body->toInt(&isNumber, 10) : -1;
    if (!isNumber) {
        notify(packageName, false);
        return -1;
    }
    notify(packageName, packageId > 0);
    return packageId;
}

bool Api::changePassword(const QString& user, const QString& oldPassword, const QString& newPassword)
{
    if (user.isEmpty() || oldPassword.isEmpty() || newPassword.isEmpty()) {
        qWarning("invalid argument");
        return false;
    }
    const bool changed = callForStatus(QStringLiteral("changePassword"),
                                       field("user", quoted(user)) + field("oldpw", quoted(oldPassword))
                                           + field("newpw", quoted(newPassword)));
    // A session renewed later logs in with the password the engine has now.
    if (changed && user == loginUser)
        loginPassword = newPassword;
    return changed;
}

// A form with the session like every other call: an engine takes kill only from
// a logged-in user, so that no other account on the machine can end it. Without
// a login nothing is sent: whatever answers on the port is not the program's.
bool Api::kill()
{
    if (!hasSession() || !callForStatus(QStringLiteral("kill"), QString()))
        return false;
    // The engine ends, and its sessions with it: a call sent now would wait on
    // the port for the next engine, which refuses this session.
    endSession();
    return true;
}

bool Api::restartCore()
{
    // Announced before the request goes out: the engine may end, and its end be
    // seen, while this call still waits for the answer.
    emit restartIncoming(true);
    if (kill())
        return true;
    emit restartIncoming(false);
    return false;
}

QUrl Api::engineUrl(const QString& method) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("localhost"));
    url.setPort(enginePort);
    url.setPath(QLatin1String("/api/") + method);
    return url;
}

Api::Answer Api::post(const QString& method, const QString& form)
{
    QNetworkRequest request(engineUrl(method));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    return finish(manager->post(request, form.toLatin1()), MaxEngineReplySize);
}

// A session that ended with its engine would only be refused by the next one.
// One that the engine refuses while it runs (it ended it to make room for the
// logins of others, say) is renewed, and the call sent once more: without it,
// every call failed until the program was started again.
std::optional<QByteArray> Api::call(const QString& method, const QString& fields)
{
    if (sessionEnded)
        return std::nullopt;
    Answer answer = post(method, session + fields);
    // A password change with a wrong old password is refused with the same 403,
    // which a new login does not mend: the change is not sent twice.
    const bool sessionRefused = answer.status == Forbidden && method != QLatin1String("changePassword");
    if (sessionRefused && renewSession())
        answer = post(method, session + fields);
    return answer.body;
}

bool Api::callForStatus(const QString& method, const QString& fields)
{
    return call(method, fields).has_value();
}

QVariant Api::callForJson(const QString& method, const QString& fields)
{
    const std::optional<QByteArray> body = call(method, fields);
    return body ? parseJson(*body) : QVariant();
}
