#pragma once

#include "FileDatabase.h"
#include "HttpReply.h"

#include <QHash>
#include <QObject>

class CaptchaTasks;
class Download;
class DownloadFolder;
class EngineConfig;
class FormFields;
class HosterRegistry;
class Scheduler;
class SessionStore;

// The engine's API methods: "/api/<method>" with a form body. Every method but
// login needs a session (kill also comes from the loopback only); a failure
// inside a method is a 500 answer with {"error": ...}; no method waits for a
// download or the network.
class EngineApi : public QObject
{
    Q_OBJECT

public:
    struct Parts
    {
        EngineConfig& config;
        const DownloadFolder& downloadFolder;
        FileDatabase& database;
        SessionStore& sessions;
        Scheduler& scheduler;
        CaptchaTasks& captchas;
        const HosterRegistry& hosters;
    };

    explicit EngineApi(const Parts& parts, QObject* parent = nullptr);

    HttpReply call(const QString& method, const FormFields& fields, bool fromLoopback);

signals:
    // kill was answered: the engine is to stop.
    void killRequested();

private:
    using Method = HttpReply (EngineApi::*)(const FormFields&);

    HttpReply login(const FormFields& fields);
    HttpReply statusDownloads(const FormFields& fields);
    HttpReply getPackageInfo(const FormFields& fields);
    HttpReply getFileData(const FormFields& fields);
    HttpReply addPackage(const FormFields& fields);
    HttpReply deleteFiles(const FormFields& fields);
    HttpReply deletePackages(const FormFields& fields);
    HttpReply restartFile(const FormFields& fields);
    HttpReply restartPackage(const FormFields& fields);
    HttpReply stopDownloads(const FormFields& fields);
    HttpReply getConfigValue(const FormFields& fields);
    HttpReply setConfigValue(const FormFields& fields);
    HttpReply changePassword(const FormFields& fields);
    HttpReply isCaptchaWaiting(const FormFields& fields);
    HttpReply getCaptchaTask(const FormFields& fields);
    HttpReply setCaptchaResult(const FormFields& fields);

    // The link or package that the "fid" or "pid" field names; without one, the
    // answer that says why.
    std::optional<LinkRecord> namedLink(const FormFields& fields, HttpReply* failure);
    std::optional<PackageRecord> namedPackage(const FormFields& fields, HttpReply* failure);
    HttpReply requeue(const QList<int>& linkIds);
    // The answer to a change of the links: true once it is written, and the
    // scheduler looks again.
    HttpReply changed(bool written);
    QByteArray downloadStatus(const Download& download) const;
    QByteArray fileData(const LinkRecord& link) const;

    Parts m_parts;
    bool m_ending = false; // kill was taken
    QHash<QString, Method> m_methods;
};
