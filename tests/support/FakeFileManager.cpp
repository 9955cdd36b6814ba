/*
 * Offers the freedesktop file manager interface on a test bus and keeps what was asked of it.
 * Calls from the program reach the two slots on the service's thread, which pass them to record();
 * the test reads the list through calls() from its own thread. A mutex guards the list between the
 * two.
 */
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
        // The copy is made under the lock, so the test can walk it while new calls arrive.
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

// m_object is declared before m_service, so it exists when the service's arguments use it.
FakeFileManager::FakeFileManager(const QString& busAddress)
    : m_object(new FileManagerObject)
    , m_service(busAddress, QStringLiteral("fake-file-manager"), m_object,
                {{objectPath, m_object, QDBusConnection::ExportAllSlots}}, {serviceName})
{
}

QStringList FakeFileManager::calls() const
{
    return m_object->calls();
}

#include "FakeFileManager.moc"
