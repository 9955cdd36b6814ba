#pragma once

#include <QList>
#include <QString>

// One package of the engine as its database holds it: what the download list
// needs of a package that has no active downloads.
struct PyloadPackage
{
    QString name;
    QList<int> fileIds; // every link of the package, in the engine's order
};
