#pragma once

#include <QByteArray>
#include <QString>

// Writes a file with `content`, making the folders on its path first; false when
// it could not be written whole.
bool writeFile(const QString& path, const QByteArray& content);

// The whole content of a file (or of a resource, ":/name"); empty when it cannot
// be read.
QByteArray readFile(const QString& path);
