#include "FakeFileManager.h"

#include <QDBusConnection>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.FileManager1");
const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");

} // namespace

class FileManagerObject : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

public slots:
    void ShowItems(const QStringList& uris, const QString&) { record(QStringLiteral("ShowItems"), uris); }
    void ShowItemProperties(const QStringList& uris, const QString&)
    {
        record(QStringLiteral("ShowItemProperties"), uris);
    }

private:
    void record(const QString& method, const QStringList& uris)
    {
        QMutexLocker lock(&m_mutex);
        m_calls << method + QLatin1Char(' ') + uris.join(QLatin1Char(' '));
    }

    mutable QMutex m_mutex;
    QStringList m_calls;
};

FakeFileManager::FakeFileManager(const QString& busAddress)
    : m_connectionName(QStringLiteral("fake-file-manager-%1").arg(quintptr(this)))
    , m_object(new FileManagerObject)
{
    m_object->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_object, &QObject::deleteLater);
    m_thread.start();
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, m_connectionName);
    m_registered = bus.registerObject(objectPath, m_object, QDBusConnection::ExportAllSlots)
                   && bus.registerService(serviceName);
}

FakeFileManager::~FakeFileManager()
{
    {
        QDBusConnection bus(m_connectionName);
        bus.unregisterService(serviceName);
        bus.unregisterObject(objectPath);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    m_thread.wait();
}

QStringList FakeFileManager::calls() const
{
    return m_object->calls();
}

#include "FakeFileManager.moc"
