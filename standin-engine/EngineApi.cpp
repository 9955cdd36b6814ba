/*
 * Turns a named API call and its form fields into an HTTP reply. login is answered apart; for the
 * rest, call finds the handler in a table, checks the session and only then runs it. Handlers act
 * directly on the database, scheduler, captcha tasks and configuration, which they share with the
 * engine by reference. Deleting, restarting and stopping follow one order: abort the transfers,
 * write the database, then let changed report the result and wake the scheduler.
 */
#include "EngineApi.h"

#include "CaptchaTasks.h"
#include "Download.h"
#include "DownloadFolder.h"
#include "EngineConfig.h"
#include "FileDatabase.h"
#include "FileNames.h"
#include "FormFields.h"
#include "HosterRegistry.h"
#include "JsonObjectText.h"
#include "LinkStatus.h"
#include "PasswordDigest.h"
#include "Scheduler.h"
#include "SessionStore.h"
#include "TextFormat.h"

#include <QJsonObject>

namespace {

// Also used for a field that is there but empty, such as a blank package name.
HttpReply missing(const QString& field)
{
    return HttpReply::error(QStringLiteral("missing or malformed field: %1").arg(field));
}

// Passes nullopt on, so that callers can answer with missing instead of acting on an empty list
// nobody sent.
std::optional<QList<int>> idList(const FormFields& fields, const QString& name)
{
    const std::optional<QList<qint64>> numbers = fields.numberList(name);
    if (!numbers)
        return std::nullopt;
    QList<int> ids;
    for (qint64 number : *numbers)
        ids << int(number);
    return ids;
}

// The answers the program asks for every second are written straight into
// their bytes; their fields go in the order of their names.
HttpReply jsonReply(const QByteArray& json)
{
    return HttpReply::text(200, "application/json", json);
}

} // namespace

// The table holds neither login nor kill, which call handles itself. A new handler must be entered
// here under its public name, or call answers that it is not found. The copied Parts holds
// references, so the objects behind them must outlive this one.
EngineApi::EngineApi(const Parts& parts, QObject* parent)
    : QObject(parent)
    , m_parts(parts)
    , m_methods{
          {QStringLiteral("statusDownloads"), &EngineApi::statusDownloads},
          {QStringLiteral("getPackageInfo"), &EngineApi::getPackageInfo},
          {QStringLiteral("getFileData"), &EngineApi::getFileData},
          {QStringLiteral("addPackage"), &EngineApi::addPackage},
          {QStringLiteral("deleteFiles"), &EngineApi::deleteFiles},
          {QStringLiteral("deletePackages"), &EngineApi::deletePackages},
          {QStringLiteral("restartFile"), &EngineApi::restartFile},
          {QStringLiteral("restartPackage"), &EngineApi::restartPackage},
          {QStringLiteral("stopDownloads"), &EngineApi::stopDownloads},
          {QStringLiteral("getConfigValue"), &EngineApi::getConfigValue},
          {QStringLiteral("setConfigValue"), &EngineApi::setConfigValue},
          {QStringLiteral("changePassword"), &EngineApi::changePassword},
          {QStringLiteral("isCaptchaWaiting"), &EngineApi::isCaptchaWaiting},
          {QStringLiteral("getCaptchaTask"), &EngineApi::getCaptchaTask},
          {QStringLiteral("setCaptchaResult"), &EngineApi::setCaptchaResult},
      }
{
}

// The order of the checks decides the answer: an unknown method is reported as not found even
// without a session, a known one is forbidden until the session is accepted. login comes before
// the session check because it is the call that opens a session.
HttpReply EngineApi::call(const QString& method, const FormFields& fields, bool fromLoopback)
{
    // An engine that has taken kill serves nothing more until it is gone: a
    // caller that goes on at once, on a connection it keeps, is to meet the
    // engine that follows, never this one.
    if (m_ending)
        return HttpReply::error(QStringLiteral("the engine is ending"));
    if (method == QLatin1String("login"))
        return login(fields);
    const bool isKill = method == QLatin1String("kill");
    const auto found = m_methods.constFind(method);
    // kill has no table entry, so it is let past this test; found is then the end iterator, and
    // the kill branch below must return before it is used.
    if (!isKill && found == m_methods.constEnd())
        return HttpReply::notFound();
    // Any local account can reach the port: only a logged-in user drives the
    // engine, and only one on this machine ends it.
    if (!m_parts.sessions.use(fields.session()) || (isKill && !fromLoopback))
        return HttpReply::forbidden();
    if (isKill) {
        // Set here and not in shutDown, which runs later through a queued connection: a request
        // handled in between already meets the check at the top.
        m_ending = true;
        emit killRequested();
        return HttpReply::json(true);
    }
    return (this->*found.value())(fields);
}

// An unknown user, an absent password and a wrong one all get the same false, so the answer does
// not tell which it was.
HttpReply EngineApi::login(const FormFields& fields)
{
    const QString user = fields.text(QStringLiteral("username")).value_or(QString());
    const std::optional<QString> password = fields.text(QStringLiteral("password"));
    const std::optional<QString> digest = m_parts.database.userPassword(user);
    if (!password || !digest || !PasswordDigest::matches(*digest, *password))
        return HttpReply::json(false);
    return HttpReply::json(m_parts.sessions.open());
}

HttpReply EngineApi::statusDownloads(const FormFields&)
{
    QByteArray list("[");
    for (const Download* download : m_parts.scheduler.downloads()) {
        // The list starts as the bracket alone, size 1, so the first object gets no comma, and no
        // downloads at all give [].
        if (list.size() > 1)
            list += ',';
        list += downloadStatus(*download);
    }
    return jsonReply(list + ']');
}

HttpReply EngineApi::getPackageInfo(const FormFields& fields)
{
    HttpReply failure;
    const std::optional<PackageRecord> package = namedPackage(fields, &failure);
    if (!package)
        return failure;
    // links is null in each answer; the ids are in fids, and getFileData gives the details of one.
    return jsonReply(JsonObjectText()
                         .add("dest", package->queue)
                         .add("fids", package->linkIds)
                         .add("folder", package->folder)
                         .addNull("links")
                         .add("linksdone", package->linksDone)
                         .add("linkstotal", package->linksTotal)
                         .add("name", package->name)
                         .add("order", package->order)
                         .add("password", package->password)
                         .add("pid", package->id)
                         .add("site", package->site)
                         .add("sizedone", package->sizeDone)
                         .add("sizetotal", package->sizeTotal)
                         .take());
}

HttpReply EngineApi::getFileData(const FormFields& fields)
{
    HttpReply failure;
    const std::optional<LinkRecord> link = namedLink(fields, &failure);
    return link ? jsonReply(fileData(*link)) : failure;
}

// Needs a name and at least one link that are more than blanks. Blank links are dropped without an
// error; an absent list is read as an empty one and ends in the same missing answer.
HttpReply EngineApi::addPackage(const FormFields& fields)
{
    const QString name = fields.text(QStringLiteral("name")).value_or(QString()).trimmed();
    if (name.isEmpty())
        return missing(QStringLiteral("name"));
    QList<NewLink> links;
    for (const QString& url : fields.textList(QStringLiteral("links")).value_or(QStringList())) {
        if (!url.trimmed().isEmpty())
            links.append(
                {url.trimmed(), FileNames::fromUrl(url.trimmed()), m_parts.hosters.pluginFor(url.trimmed())});
    }
    if (links.isEmpty())
        return missing(QStringLiteral("links"));
    const int pid = m_parts.database.addPackage(name, FileNames::packageFolder(name), links);
    // A negative id signals failure; any other goes back to the caller, who can use it as pid.
    if (pid < 0)
        return HttpReply::error(
            QStringLiteral("cannot add the package: %1").arg(m_parts.database.lastError()));
    m_parts.scheduler.scheduleSoon();
    return HttpReply::json(pid);
}

HttpReply EngineApi::deleteFiles(const FormFields& fields)
{
    const std::optional<QList<int>> fids = idList(fields, QStringLiteral("fids"));
    if (!fids)
        return missing(QStringLiteral("fids"));
    // Read before the deletion, because removePartialFiles needs the records that deleteLinks
    // takes away. The abort comes before the files go, since a running transfer could still be
    // writing to them.
    const QList<LinkRecord> links = m_parts.database.links(*fids);
    m_parts.scheduler.abort(*fids);
    m_parts.scheduler.removePartialFiles(links);
    return changed(m_parts.database.deleteLinks(*fids));
}

HttpReply EngineApi::deletePackages(const FormFields& fields)
{
    const std::optional<QList<int>> pids = idList(fields, QStringLiteral("pids"));
    if (!pids)
        return missing(QStringLiteral("pids"));
    // Same order as in deleteFiles, but abort takes link ids, not package ids, so the links are
    // looked up while their packages still exist.
    const QList<LinkRecord> links = m_parts.database.linksOfPackages(*pids);
    QList<int> linkIds;
    for (const LinkRecord& link : links)
        linkIds << link.id;
    m_parts.scheduler.abort(linkIds);
    m_parts.scheduler.removePartialFiles(links);
    return changed(m_parts.database.deletePackages(*pids));
}

HttpReply EngineApi::restartFile(const FormFields& fields)
{
    HttpReply failure;
    const std::optional<LinkRecord> link = namedLink(fields, &failure);
    return link ? requeue({link->id}) : failure;
}

HttpReply EngineApi::restartPackage(const FormFields& fields)
{
    HttpReply failure;
    const std::optional<PackageRecord> package = namedPackage(fields, &failure);
    // The scheduler chooses which links of the package start again; the others keep their status.
    return package ? requeue(m_parts.scheduler.linksToRestart(*package)) : failure;
}

// Marks as aborted just the named links that are running or queued. With 4 running, 7 queued and 9
// finished, linkIds becomes 4, 7, 9 and stopped becomes 4, 7, so link 9 keeps its status.
HttpReply EngineApi::stopDownloads(const FormFields& fields)
{
    const std::optional<QList<int>> ids = idList(fields, QStringLiteral("fids"));
    if (!ids)
        return missing(QStringLiteral("fids"));
    QList<int> linkIds;
    QList<int> stopped;
    for (int id : *ids) {
        // The program may name a captcha task in place of the link that waits on it.
        const int linkId = m_parts.captchas.waitingLink(id).value_or(id);
        linkIds << linkId;
        if (m_parts.scheduler.download(linkId))
            stopped << linkId;
    }
    // The loop passed over links without a download in the scheduler; the database picks out those
    // that are still queued.
    stopped << m_parts.database.queuedAmong(linkIds);
    m_parts.scheduler.abort(stopped);
    return changed(m_parts.database.setStatus(stopped, LinkStatus::Aborted));
}

HttpReply EngineApi::getConfigValue(const FormFields& fields)
{
    // An absent category or option becomes an empty name, which ends in the unknown option answer
    // rather than in missing.
    const QString category = fields.text(QStringLiteral("category")).value_or(QString());
    const QString option = fields.text(QStringLiteral("option")).value_or(QString());
    const std::optional<QString> value = m_parts.config.value(category, option);
    if (!value)
        return HttpReply::error(QStringLiteral("unknown option %1.%2").arg(category, option));
    return HttpReply::json(*value);
}

HttpReply EngineApi::setConfigValue(const FormFields& fields)
{
    const std::optional<QString> value = fields.text(QStringLiteral("value"));
    if (!value)
        return missing(QStringLiteral("value"));
    const QString category = fields.text(QStringLiteral("category")).value_or(QString());
    const QString option = fields.text(QStringLiteral("option")).value_or(QString());
    // EngineConfig checks a value by its type only, so this folder is refused here, before
    // anything is written.
    if (category == QLatin1String("general") && option == QLatin1String("download_folder")
        && !m_parts.downloadFolder.isUsable(*value))
        return HttpReply::error(QStringLiteral("the download folder cannot be the engine's config folder"));
    QString error;
    if (!m_parts.config.setValue(category, option, *value, &error))
        return HttpReply::error(error);
    // Reached only once the file is written, so the scheduler does not take up a value that a
    // failed save put back.
    m_parts.scheduler.applyConfig();
    return HttpReply::json(true);
}

// The session that call has checked is not enough: the old password must match as well. The
// account is read from user, whereas login reads username.
HttpReply EngineApi::changePassword(const FormFields& fields)
{
    const QString user = fields.text(QStringLiteral("user")).value_or(QString());
    const std::optional<QString> oldPassword = fields.text(QStringLiteral("oldpw"));
    const std::optional<QString> newPassword = fields.text(QStringLiteral("newpw"));
    if (!newPassword || newPassword->isEmpty())
        return missing(QStringLiteral("newpw"));
    const std::optional<QString> digest = m_parts.database.userPassword(user);
    if (!oldPassword || !digest || !PasswordDigest::matches(*digest, *oldPassword))
        return HttpReply::forbidden();
    // Sessions are ended only after this write succeeds; when it fails, nobody is logged out.
    if (!m_parts.database.setUserPassword(user, PasswordDigest::make(*newPassword)))
        return HttpReply::error(m_parts.database.lastError());
    // Whoever logged in with the old password is out; the caller goes on.
    m_parts.sessions.endAllBut(fields.session());
    return HttpReply::json(true);
}

HttpReply EngineApi::isCaptchaWaiting(const FormFields&)
{
    return HttpReply::json(m_parts.captchas.isWaiting());
}

HttpReply EngineApi::getCaptchaTask(const FormFields&)
{
    const std::optional<CaptchaTasks::Task> task = m_parts.captchas.oldestWaiting();
    if (!task) {
        // Nothing waiting is a normal answer with the same four fields, marked by a tid of -1.
        return HttpReply::json(QJsonObject{{QStringLiteral("tid"), -1},
                                           {QStringLiteral("data"), QJsonValue::Null},
                                           {QStringLiteral("type"), QJsonValue::Null},
                                           {QStringLiteral("resultType"), QJsonValue::Null}});
    }
    // JSON cannot carry raw bytes, so the image goes as Base64 text.
    return HttpReply::json(QJsonObject{{QStringLiteral("tid"), task->id},
                                       {QStringLiteral("data"), QString::fromLatin1(task->png.toBase64())},
                                       {QStringLiteral("type"), QStringLiteral("png")},
                                       {QStringLiteral("resultType"), QStringLiteral("textual")}});
}

HttpReply EngineApi::setCaptchaResult(const FormFields& fields)
{
    const std::optional<qint64> tid = fields.number(QStringLiteral("tid"));
    const std::optional<QString> result = fields.text(QStringLiteral("result"));
    // When both are absent, tid is the one named.
    if (!tid || !result)
        return missing(tid ? QStringLiteral("result") : QStringLiteral("tid"));
    if (!m_parts.captchas.answer(int(*tid), *result))
        return HttpReply::error(QStringLiteral("no captcha task %1 waits").arg(*tid));
    return HttpReply::json(true);
}

// Writes failure only when it returns nothing, so callers may read it only then. An absent fid
// gives the missing answer; a fid of 12 without a link gives "no file 12". namedPackage works the
// same way for pid.
std::optional<LinkRecord> EngineApi::namedLink(const FormFields& fields, HttpReply* failure)
{
    const std::optional<qint64> fid = fields.number(QStringLiteral("fid"));
    const std::optional<LinkRecord> link = fid ? m_parts.database.link(int(*fid)) : std::nullopt;
    if (!link)
        *failure = fid ? HttpReply::error(QStringLiteral("no file %1").arg(*fid))
                       : missing(QStringLiteral("fid"));
    return link;
}

std::optional<PackageRecord> EngineApi::namedPackage(const FormFields& fields, HttpReply* failure)
{
    const std::optional<qint64> pid = fields.number(QStringLiteral("pid"));
    const std::optional<PackageRecord> package = pid ? m_parts.database.package(int(*pid)) : std::nullopt;
    if (!package)
        *failure = pid ? HttpReply::error(QStringLiteral("no package %1").arg(*pid))
                       : missing(QStringLiteral("pid"));
    return package;
}

// Aborts first, so that a link is not queued again while its old transfer still runs.
HttpReply EngineApi::requeue(const QList<int>& linkIds)
{
    m_parts.scheduler.abort(linkIds);
    return changed(m_parts.database.setStatus(linkIds, LinkStatus::Queued));
}

// Callers pass the result of their database call straight in, and nothing else uses the database
// before lastError is read, so the text belongs to that call. A failed write does not wake the
// scheduler.
HttpReply EngineApi::changed(bool written)
{
    if (!written)
        return HttpReply::error(m_parts.database.lastError());
    m_parts.scheduler.scheduleSoon();
    return HttpReply::json(true);
}

// With size 1000, received 400 and speed 200, left is 600, eta 3 seconds and percent 40. A size of
// 0 gives 0 for eta and percent, which also avoids a division by zero.
QByteArray EngineApi::downloadStatus(const Download& download) const
{
    const qint64 speed = download.speed();
    // Held at 0 when more has arrived than the size says, as with a size of 0.
    const qint64 left = qMax<qint64>(download.size() - download.received(), 0);
    const qint64 eta = speed > 0 && download.size() > 0 ? left / speed : 0;
    const QDateTime waitUntil = download.waitUntil();
    // An invalid time stands for no wait and gives 0, here and in wait_until.
    const qint64 wait = waitUntil.isValid() ? QDateTime::currentDateTimeUtc().secsTo(waitUntil) : 0;
    return JsonObjectText()
        .add("bleft", left)
        .add("eta", eta)
        .add("fid", download.linkId())
        .add("format_eta", TextFormat::duration(eta))
        .add("format_size", TextFormat::size(download.size()))
        .add("format_wait", TextFormat::duration(wait))
        .add("name", download.name())
        .add("packageID", download.packageId())
        .add("packageName", download.packageName())
        .add("percent", download.size() > 0 ? int(download.received() * 100 / download.size()) : 0)
        .add("plugin", download.plugin())
        .add("size", download.size())
        .add("speed", speed)
        .add("status", download.status())
        .add("statusmsg", LinkStatus::name(download.status()))
        .add("wait_until", waitUntil.isValid() ? waitUntil.toSecsSinceEpoch() : 0)
        .take();
}

// A running download supplies status, size and name in place of the record; the other fields come
// from the record either way. statusmsg and format_size are made from the chosen values, so they
// agree with status and size.
QByteArray EngineApi::fileData(const LinkRecord& link) const
{
    const Download* download = m_parts.scheduler.download(link.id);
    const int status = download ? download->status() : link.status;
    const qint64 size = download ? download->size() : link.size;
    return JsonObjectText()
        .add("error", link.error)
        .add("fid", link.id)
        .add("format_size", TextFormat::size(size))
        .add("name", download ? download->name() : link.name)
        .add("order", link.order)
        .add("packageID", link.package)
        .add("plugin", link.plugin)
        .add("size", size)
        .add("status", status)
        .add("statusmsg", LinkStatus::name(status))
        .add("url", link.url)
        .take();
}
