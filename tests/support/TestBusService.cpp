/*
 * Puts a set of objects on a private bus connection and lets them answer from their own thread.
 * The thread runs before the objects are registered, and they are registered before the names, so
 * that whoever sees a name finds its objects there.
 */
#include "TestBusService.h"

#include <QObject>

TestBusService::TestBusService(const QString& busAddress, const QString& name, QObject* root,
                               const QList<Object>& objects, const QStringList& services)
    : m_connectionName(QStringLiteral("%1-%2").arg(name).arg(quintptr(this)))
    , m_services(services)
{
    root->moveToThread(&m_thread);
    // Deferred deletions are still carried out while the thread finishes, so root is gone once
    // wait() returns.
    QObject::connect(&m_thread, &QThread::finished, root, &QObject::deleteLater);
    m_thread.start();
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, m_connectionName);
    for (const Object& object : objects) {
        m_paths << object.path;
        m_registered = m_registered && bus.registerObject(object.path, object.object, object.options);
    }
    for (const QString& service : services)
        m_registered = m_registered && bus.registerService(service);
}

TestBusService::~TestBusService()
{
    {
        QDBusConnection bus(m_connectionName);
        for (const QString& service : m_services)
            bus.unregisterService(service);
        for (const QString& path : m_paths)
            bus.unregisterObject(path);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    m_thread.wait();
}
