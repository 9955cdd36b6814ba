#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

class FileManagerObject;

// A desktop file manager on a test bus that records what it is asked to show, one
// text per call: the method and the URIs ("ShowItems file:///tmp/a%20b"). It
// answers from a thread of its own, since the program blocks while it waits.
class FakeFileManager
{
public:
    explicit FakeFileManager(const QString& busAddress);
    ~FakeFileManager();
    FakeFileManager(const FakeFileManager&) = delete;
    FakeFileManager& operator=(const FakeFileManager&) = delete;

    // Whether it holds the file manager's name on the bus.
    bool isRegistered() const { return m_registered; }
    QStringList calls() const;

private:
    QString m_connectionName;
    QThread m_thread;
    FileManagerObject* m_object;
    bool m_registered;
};
