#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

// The hoster plug-ins shipped in module/plugins/hoster/. A file's
//
//     __pattern__ = r"..."
//
// line routes the URLs it matches (from their start, as a hoster expects) to the
// plug-in named like the file; every other URL goes to BasePlugin.
class HosterRegistry
{
public:
    static const QString BasePlugin;
    static const QString CaptchaTestHoster;

    // Reads the patterns of the folder's .py files, in file-name order.
    void load(const QString& folder);
    QString pluginFor(const QString& url) const;

private:
    struct Hoster
    {
        QString name;
        QRegularExpression pattern;
    };
    QList<Hoster> m_hosters;
};
