#pragma once

class Api;
class ConfigManager;
class DownloadDialog;
class QObject;
class QmlMainWindow;
class SearchManager;
class TaskListModelHandler;

// The QML interface and the long-lived objects know nothing of each other; these
// join the root's signals to the objects' slots and the objects' signals to the
// root's functions. A signal or slot that cannot be found leaves Qt's warning in
// the log, and that pair unconnected.

// The download list's row actions and navigation, and the ways to add links.
void connectTaskSignals(QObject* root, TaskListModelHandler* taskList, DownloadDialog* downloadDialog,
                        QmlMainWindow* mainWindow, Api* api);

// The settings page, the web-interface access, browser integration and search.
void connectConfigAndSearchSignals(QObject* root, TaskListModelHandler* taskList, QmlMainWindow* mainWindow,
                                   Api* api, ConfigManager* config, SearchManager* search);
