#pragma once

#include "EngineFilesDb.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>

class Api;
class ConfigManager;
class RunningEngine;

// What the download list needs around it, all real: the engine, started by the
// program's own PyLoad over a files.db that the test fills, and the program's
// settings front end with a download folder of the test's own. The active
// downloads that the engine reports can be stated where a test needs entries the
// engine would not produce on its own. Needs a TestEnvironment; makes the build
// folder the current folder.
class DownloadListEngine
{
public:
    explicit DownloadListEngine(const QString& downloadFolder);
    ~DownloadListEngine();

    // False when the engine did not start or its database did not open.
    bool isUp() const;
    EngineFilesDb& database() const { return *m_database; }
    Api& api() const;
    ConfigManager& config() const { return *m_config; }
    QString downloadFolder() const { return m_downloadFolder; }

    // One entry of statusDownloads as the engine writes it for a running download.
    static QJsonObject activeEntry(int fid, int packageId, const QString& name, const QString& packageName);
    // Makes the engine answer its next `count` calls of `method` with `body`.
    static void fakeReply(const char* method, const QByteArray& body, int count = 1);
    static void fakeActiveDownloads(const QJsonArray& entries, int count = 1);

private:
    std::unique_ptr<EngineFilesDb> m_database;
    std::unique_ptr<RunningEngine> m_engine;
    std::unique_ptr<ConfigManager> m_config;
    QString m_downloadFolder;
};
