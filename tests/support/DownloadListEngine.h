#pragma once

#include "EngineFilesDb.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class Api;
class ConfigManager;
class RunningEngine;

// What the download list needs around it, all real: the engine, started by the
// program's own PyLoad over a files.db that the test fills, and the program's
// settings front end with a download folder of the test's own, which is also the
// one the engine downloads into. The active
// downloads that the engine reports can be stated where a test needs entries the
// engine would not produce on its own. Needs a TestEnvironment; makes the build
// folder the current folder.
class DownloadListEngine
{
public:
    explicit DownloadListEngine(const QString& downloadFolder);
    ~DownloadListEngine();

    // False when the engine did not start, its database did not open or it did not
    // take the download folder.
    bool isUp() const;
    EngineFilesDb& database() const { return *m_database; }
    Api& api() const;
    ConfigManager& config() const { return *m_config; }
    QString downloadFolder() const { return m_downloadFolder; }
    // The engine's process id; 0 when it does not run.
    qint64 engineProcessId() const;

    // Adds a package the way the program does, and the engine downloads its links;
    // its id, or -1. removePackages() takes it away again.
    int addPackage(const QString& name, const QStringList& links);
    // The link ids of a package, in the engine's order.
    QList<int> filesOf(int packageId) const;
    // Removes the packages addPackage() added and the engine still has, their
    // downloads and captcha tasks with them; false when the engine refused.
    bool removePackages();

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
    bool m_engineFolderSet = false;
    QList<int> m_addedPackages;
};
