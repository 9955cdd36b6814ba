#include "SharedNetworkManager.h"

#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QThread>

QHash<Qt::HANDLE, QPair<QNetworkAccessManager*, int>> SharedNetworkManager::registry;
QMutex SharedNetworkManager::registryMutex;

QNetworkAccessManager* SharedNetworkManager::acquire()
{
    QMutexLocker lock(&registryMutex);
    auto entry = registry.find(QThread::currentThreadId());
    if (entry != registry.end()) {
        ++entry->second;
        return entry->first;
    }
    auto* manager = new QNetworkAccessManager;
    // A redirect is answered to the caller as it is, never followed: the engine
    // and the maker's services do not redirect, and an answer from elsewhere
    // must not pass for theirs.
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    registry.insert(QThread::currentThreadId(), qMakePair(manager, 1));
    return manager;
}

void SharedNetworkManager::release()
{
    QMutexLocker lock(&registryMutex);
    auto entry = registry.find(QThread::currentThreadId());
    if (entry == registry.end())
        return;
    if (--entry->second == 0) {
        delete entry->first;
        registry.erase(entry);
    }
}
