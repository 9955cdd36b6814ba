#pragma once

#include <QByteArray>
#include <QString>

// Names that the engine turns into paths below its download folder. Whatever a
// user, a link or a server sends, these never hold a separator, a control
// character or a format character and never name a folder above.
class FileNames
{
public:
    // A link's file name: the last segment of the URL's path, percent-decoded.
    static QString fromUrl(const QString& url);
    // The file name a Content-Disposition header gives ("filename*" before
    // "filename"); empty when it gives none.
    static QString fromContentDisposition(const QByteArray& header);
    // A package's folder: its name without control and format characters, "/",
    // "\", ":" and "..".
    static QString packageFolder(const QString& packageName);
    // A file name without control and format characters, separators and leading
    // dots (which would hide the file); "download" when nothing usable is left.
    static QString safe(const QString& name);
    // A name that a file or folder in `folder` can take, also with a number and
    // ".part" added: one longer than the folder's file system holds is shortened,
    // in UTF-8 bytes and by whole characters, before its extension, which it keeps.
    static QString fitted(const QString& name, const QString& folder);
    // A folder's path with links resolved, so that two spellings of one folder
    // compare equal; a folder that does not exist yet keeps its cleaned absolute path.
    static QString canonicalFolder(const QString& path);

private:
    static QString withoutControlsAndFormats(const QString& name);
    // The name, shortened by whole characters to at most `bytes` UTF-8 bytes.
    static QString cut(const QString& name, qsizetype bytes);
};
