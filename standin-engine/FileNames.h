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
    // A file name without control and format characters and separators; "download" when
    // nothing usable is left.
    static QString safe(const QString& name);
    // A folder's path with links resolved, so that two spellings of one folder
    // compare equal; a folder that does not exist yet keeps its cleaned absolute path.
    static QString canonicalFolder(const QString& path);

private:
    static QString withoutControlsAndFormats(const QString& name);
};
