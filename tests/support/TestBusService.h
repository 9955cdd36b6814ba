#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

class QObject;

// A desktop service played by a test on a test bus: objects that answer from a
// thread of their own, since a program may block while it waits for them. The
// root object moves to that thread with its children and is deleted there; the
// paths and names are let go again when this goes away.
class TestBusService
{
public:
    struct Object
    {
        QString path;
        QObject* object;
        QDBusConnection::RegisterOptions options;
    };

    // `name` tells the bus connection apart from the program's.
    TestBusService(const QString& busAddress, const QString& name, QObject* root,
                   const QList<Object>& objects, const QStringList& services);
    ~TestBusService();
    TestBusService(const TestBusService&) = delete;
    TestBusService& operator=(const TestBusService&) = delete;

    // Whether every object and every name was registered.
    bool isRegistered() const { return m_registered; }
    // The service's own connection, for calls it makes itself.
    QDBusConnection connection() const { return QDBusConnection(m_connectionName); }

private:
    QString m_connectionName;
    QThread m_thread;
    QStringList m_paths;
    QStringList m_services;
    bool m_registered = true;
};
