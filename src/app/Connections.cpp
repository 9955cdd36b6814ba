/*
 * Wires the QML root to the program's long-lived objects in two steps: the download list with its
 * ways to add links, then settings and search. User actions leave the root as signals and land in
 * slots of the other objects; answers return to the root's functions, their values as QVariant,
 * the type under which QML functions take untyped parameters. Both functions expect a loaded root
 * and objects that already exist. Each is meant for one call per set of objects: a second call
 * would double the connections and run each slot twice per signal.
 */
#include "Connections.h"

#include "engine/Api.h"
#include "manager/ConfigManager.h"
#include "manager/SearchManager.h"
#include "manager/TaskListModelHandler.h"
#include "ui/DownloadDialog.h"
#include "ui/QmlMainWindow.h"

// The root's signals and functions exist only once its document has loaded, so
// they are joined by name; the objects' own pairs are checked by the compiler.
void connectTaskSignals(QObject* root, TaskListModelHandler* taskList, DownloadDialog* downloadDialog,
                        QmlMainWindow* mainWindow, Api* api)
{
    // The signature text has to match the declared parameter types, without parameter names.
    // Renaming a signal in QML or changing a slot's parameters still compiles, and the pair is
    // then missing at run time.
    QObject::connect(root, SIGNAL(stopTaskSignal(int)), taskList, SLOT(stopTask(int)));
    QObject::connect(root, SIGNAL(startTaskSignal(int)), taskList, SLOT(startTask(int)));
    QObject::connect(root, SIGNAL(removeTaskSignal(int, int)), taskList, SLOT(removeTask(int, int)));
    QObject::connect(root, SIGNAL(restartTaskSignal(int)), taskList, SLOT(restartTask(int)));
    QObject::connect(root, SIGNAL(startPackageSignal(int)), taskList, SLOT(startPackage(int)));
    QObject::connect(root, SIGNAL(stopPackageSignal(int)), taskList, SLOT(stopPackage(int)));
    QObject::connect(root, SIGNAL(removePackageSignal(int, int)), taskList, SLOT(removePackage(int, int)));
    QObject::connect(root, SIGNAL(restartPackageSignal(int)), taskList, SLOT(restartPackage(int)));
    QObject::connect(root, SIGNAL(itemRightClicked(int, int, int)), taskList,
                     SLOT(listItemRightClicked(int, int, int)));
    QObject::connect(root, SIGNAL(itemDoubleClicked(int)), taskList, SLOT(listItemDoubleClicked(int)));
    QObject::connect(taskList, SIGNAL(changeHeaderVisibility(QVariant)), root,
                     SLOT(changeHeaderVisibility(QVariant)));
    QObject::connect(root, SIGNAL(headerDoubleClicked()), taskList, SLOT(changeToTopMenu()));
    QObject::connect(root, SIGNAL(addDownload()), downloadDialog, SLOT(addDownload()));
    // A second way into the same slot as the root's addDownload above. qOverload with no types
    // picks the version without parameters, as a bare member pointer cannot tell overloads apart.
    QObject::connect(mainWindow, &QmlMainWindow::addLinks, downloadDialog,
                     qOverload<>(&DownloadDialog::addDownload));
    QObject::connect(root, SIGNAL(textDropped(QString)), downloadDialog, SLOT(addCapturedText(QString)));
    QObject::connect(api, &Api::packageAddNotification, mainWindow, &QmlMainWindow::onPackageAdd);
    QObject::connect(downloadDialog, &DownloadDialog::linksNotAdded, mainWindow,
                     &QmlMainWindow::linksNotAdded);
}

void connectConfigAndSearchSignals(QObject* root, TaskListModelHandler* taskList, QmlMainWindow* mainWindow,
                                   Api* api, ConfigManager* config, SearchManager* search)
{
    QObject::connect(root, SIGNAL(configBandwidthLimit(int)), config, SLOT(setBandwidthLimit(int)));
    QObject::connect(root, SIGNAL(configMaxThreadsPerFile(int)), config, SLOT(setMaxThreadsPerFile(int)));
    QObject::connect(root, SIGNAL(configMaxSimDownloads(int)), config, SLOT(setMaxSimDownloads(int)));
    QObject::connect(root, SIGNAL(configClipboardMonitoring(bool)), config,
                     SLOT(setClipboardMonitoring(bool)));
    QObject::connect(root, SIGNAL(configDestDir(QString)), config, SLOT(setDestDir(QString)));
    QObject::connect(root, SIGNAL(configHandleCaptchaTask(bool)), config, SLOT(setCaptchaTaskHandling(bool)));
    QObject::connect(root, SIGNAL(configAutoUpdate(bool)), config, SLOT(setAutoUpdateCheck(bool)));
    QObject::connect(root, SIGNAL(configWebinterfaceGlobal(bool)), config, SLOT(setWebinterfaceGlobal(bool)));
    QObject::connect(root, SIGNAL(configBrowserIntegration(bool)), config, SLOT(setBrowserIntegration(bool)));
    QObject::connect(root, SIGNAL(configAutostart(bool)), config, SLOT(setAutostart(bool)));
    // Browsing and applying are separate paths: a chosen directory comes back through
    // newChosenDirectory, while configDestDir above hands a directory to setDestDir, and
    // destDirNotApplied reports back with two values.
    QObject::connect(root, SIGNAL(browseButtonClicked(QString)), config, SLOT(onBrowseClicked(QString)));
    QObject::connect(config, SIGNAL(newChosenDirectory(QVariant)), root,
                     SLOT(updateDestinationDirectory(QVariant)));
    QObject::connect(config, SIGNAL(destDirNotApplied(QVariant, QVariant)), root,
                     SLOT(destinationDirectoryNotApplied(QVariant, QVariant)));
    QObject::connect(config, SIGNAL(setWebinterfaceGlobalFinished()), root, SLOT(setWebinterfaceFinished()));
    // The list hears of captcha handling from the config object, not from the root's
    // configHandleCaptchaTask, so it depends on ConfigManager emitting this signal.
    QObject::connect(config, &ConfigManager::captchaTaskHandlingChanged, taskList,
                     &TaskListModelHandler::newCaptchaTaskHandlingStatus);
    // QmlMainWindow uses this name twice: the QVariant form is its signal to the root, and the
    // three-parameter form, picked by qOverload in the next connection, receives the Api signal.
    QObject::connect(mainWindow, SIGNAL(webinterfaceGlobalAccess(QVariant)), root,
                     SLOT(setWebinterfaceLink(QVariant)));
    QObject::connect(api, &Api::webinterfaceGlobalAccess, mainWindow,
                     qOverload<bool, const QString&, bool>(&QmlMainWindow::webinterfaceGlobalAccess));
    QObject::connect(config, &ConfigManager::browserIntegrationError, mainWindow,
                     &QmlMainWindow::browserIntegrationError);
    QObject::connect(root, SIGNAL(searchFor(QString, int, bool)), search,
                     SLOT(searchFor(QString, int, bool)));
    QObject::connect(root, SIGNAL(searchResultDoubleClicked(QString, QString)), search,
                     SLOT(listItemDoubleClicked(QString, QString)));
    // Carries no query, unlike searchFor, so the receiver has to know which search to continue.
    QObject::connect(root, SIGNAL(searchMore()), search, SLOT(getMoreResultsForLastSearch()));
    QObject::connect(search, SIGNAL(moreResultsAvailable(QVariant)), root, SLOT(moreSearchResults(QVariant)));
    QObject::connect(root, SIGNAL(linkActivated(QString)), mainWindow, SLOT(openLink(QString)));
    QObject::connect(root, SIGNAL(searchLinkHovered(bool)), mainWindow, SLOT(onLinkHovered(bool)));
}
