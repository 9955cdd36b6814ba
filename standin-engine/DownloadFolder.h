#pragma once

#include <QString>

// Where downloads go: general/download_folder of pyload.conf, a relative folder
// below the config folder. It is never the config folder itself, where a download
// could replace pyload.conf, files.db or the session file.
class DownloadFolder
{
public:
    // What stands in for a folder that cannot be used.
    static const QString Fallback;

    explicit DownloadFolder(const QString& configFolder);

    // False when the value names the config folder ("", ".", its path, a link to it).
    bool isUsable(const QString& value) const;
    // The absolute folder of a value; the fallback below the config folder when the
    // value cannot be used.
    QString resolve(const QString& value) const;

private:
    QString absolute(const QString& value) const;

    QString m_configFolder;
};
