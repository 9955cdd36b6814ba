#pragma once

#include "TestBusService.h"

#include <QString>
#include <QStringList>

class FileManagerObject;

// A desktop file manager on a test bus that records what it is asked to show, one
// text per call: the method and the URIs ("ShowItems file:///tmp/a%20b"). It
// answers from a thread of its own, since the program blocks while it waits.
class FakeFileManager
{
public:
    explicit FakeFileManager(const QString& busAddress);

    // Whether it holds the file manager's name on the bus.
    bool isRegistered() const { return m_service.isRegistered(); }
    QStringList calls() const;

private:
    FileManagerObject* m_object; // lives on the service's thread
    TestBusService m_service;
};
