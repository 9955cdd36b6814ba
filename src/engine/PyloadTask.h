#pragma once

#include <QString>
#include <QtGlobal>

// One download link of the engine as its database holds it. The defaults mark a
// record that no row filled: the engine database reader never returns status 14.
class PyloadTask
{
public:
    PyloadTask();

    QString name;
    QString plugin; // the engine's hoster plug-in
    int status;     // the engine's link status, 0 to 14
    int package;    // package id
    qint64 size;    // bytes
    QString folder; // the package's folder below the download folder
    int id;         // link id
    QString error;
};
