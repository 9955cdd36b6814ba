#pragma once

#include "CaptchaTasks.h"
#include "DownloadFolder.h"
#include "EngineConfig.h"
#include "FileDatabase.h"
#include "HosterRegistry.h"
#include "SessionStore.h"

#include <QObject>
#include <memory>

class ApiServer;
class EngineApi;
class Scheduler;
class TestControl;
class TransferThread;

// The engine as one object: its configuration and database in the config folder,
// its sessions, the downloads, and the web interface that drives them.
class Engine : public QObject
{
    Q_OBJECT

public:
    explicit Engine(const QString& configFolder, QObject* parent = nullptr);
    ~Engine() override;

    // Reads pyload.conf and files.db and starts serving; false with the reason when
    // either cannot be used.
    bool start(QString* error);
    // Ends the engine as its API's kill does: no new connections, running
    // downloads queued again, and the event loop ended with 0.
    void shutDown();

private:
    // Serves on the sockets the program handed over, else on the configured host
    // and port.
    bool listen(QString* error);
    std::optional<quint16> configuredPort(QString* error) const;
    // A download folder that is the config folder, which downloads could harm, is
    // replaced in pyload.conf.
    void repairDownloadFolder();
    static int captchaTimeoutSeconds();

    QString m_folder;
    DownloadFolder m_downloadFolder;
    EngineConfig m_config;
    FileDatabase m_database;
    SessionStore m_sessions;
    HosterRegistry m_hosters;
    CaptchaTasks m_captchas;
    std::unique_ptr<TransferThread> m_transfers;
    std::unique_ptr<Scheduler> m_scheduler;
    std::unique_ptr<EngineApi> m_api;
    std::unique_ptr<TestControl> m_testControl;
    std::unique_ptr<ApiServer> m_server;
};
