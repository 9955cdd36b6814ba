#pragma once

#include <QHash>
#include <QMutex>
#include <QPair>

class QNetworkAccessManager;

// One network manager per thread, shared by every client on that thread and
// counted by its users: the first acquire of a thread creates it, the last
// release deletes it.
class SharedNetworkManager
{
public:
    SharedNetworkManager() = delete;

    static QNetworkAccessManager* acquire();
    static void release();

private:
    // Keyed by the thread's identifier; the value holds the manager and its use
    // count. Guarded by the mutex, as acquire and release may come from any thread.
    static QHash<Qt::HANDLE, QPair<QNetworkAccessManager*, int>> registry;
    static QMutex registryMutex;
};
