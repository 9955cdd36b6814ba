#pragma once

#include <QString>

#include <memory>

class Api;
class ConfigManager;
class DownloadDialog;
class LocalSocketServer;
class PyLoad;
class QmlMainWindow;
class SearchManager;
class TaskListModelHandler;
class UpdateManager;

// The program's long-lived objects, from the single-instance decision to the end
// of the event loop. Building it creates them in a fixed order (the engine starts
// before the interface loads), loads and connects the interface, logs in to the
// engine, and hands on the links that came with the start; only then does the
// single-instance server listen, or, when the start-up has to wait for the user
// or the engine, from then on, keeping what arrives until the start-up is over.
// Destroying it stops the engine and destroys the objects in the reverse order
// of their creation.
class LongLivedObjects
{
public:
    LongLivedObjects(bool showWindow, const QString& linkText);
    ~LongLivedObjects();
    LongLivedObjects(const LongLivedObjects&) = delete;
    LongLivedObjects& operator=(const LongLivedObjects&) = delete;

private:
    friend class LongLivedObjectsTest;

    void createObjects(bool showWindow);
    void loadInterface(bool showWindow);
    void setStartContext();
    void connectInterface();
    void setLoginContext();
    void addInitialLinks();
    void holdLaterStartsWhileTheEngineIsAway();
    // The single-instance server, made listening and holding its messages when
    // it is not there yet.
    LocalSocketServer* openLocalServer();
    void startLocalServer();

    // In the order of creation, so that they go in the reverse order.
    std::unique_ptr<Api> api;
    std::unique_ptr<QmlMainWindow> window;
    std::unique_ptr<ConfigManager> config;
    std::unique_ptr<TaskListModelHandler> taskList;
    std::unique_ptr<SearchManager> search;
    std::unique_ptr<PyLoad> engine;
    std::unique_ptr<UpdateManager> updates;
    std::unique_ptr<DownloadDialog> downloadDialog;
    std::unique_ptr<LocalSocketServer> localServer;
    bool startUpOver = false;
};
