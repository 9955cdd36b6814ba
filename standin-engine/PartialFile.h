#pragma once

#include <QDir>
#include <QString>
#include <QtGlobal>

// What a link's stopped download left, so that its next transfer continues it:
// "<folder>/<name>.part" holds the first bytes of the server's file as it was
// when `validator` (its strong ETag, else its Last-Modified) was sent with it.
// The bytes themselves are counted by the file's own length, which the file
// system keeps with them.
struct PartialFile
{
    QString folder;
    QString name;
    QString validator;
    qint64 size = 0; // the whole file's size; 0 when the server did not say

    static QString path(const QString& folder, const QString& name)
    {
        return QDir(folder).filePath(name + QLatin1String(".part"));
    }
    QString path() const { return path(folder, name); }
};
