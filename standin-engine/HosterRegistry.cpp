/*
 * Reads the URL patterns of plug-ins from their Python source as text and picks a plug-in by
 * trying the patterns in turn. load replaces the whole list; pluginFor returns the first match, so
 * with overlapping patterns the earlier file name wins.
 */
#include "HosterRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const QString HosterRegistry::BasePlugin = QStringLiteral("BasePlugin");
const QString HosterRegistry::CaptchaTestHoster = QStringLiteral("CaptchaTestHoster");

void HosterRegistry::load(const QString& folder)
{
    // The closing quote must equal the opening one, and the greedy group runs to the last such
    // quote on the line.
    static const QRegularExpression patternLine(QStringLiteral(R"(^__pattern__\s*=\s*r?(["'])(.*)\1\s*$)"),
                                                QRegularExpression::MultilineOption);
    m_hosters.clear();
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.py")}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : files) {
        const QString name = info.completeBaseName();
        if (name.startsWith(QLatin1Char('_')) || name == BasePlugin)
            continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QRegularExpressionMatch match = patternLine.match(QString::fromUtf8(file.readAll()));
        const QRegularExpression pattern(match.captured(2));
        // Without a match the captured text is empty, which is a valid pattern that fits every
        // URL, hence the hasMatch test.
        if (match.hasMatch() && pattern.isValid())
            m_hosters.append({name, pattern});
        else
            qWarning("hoster %s has no usable __pattern__", qPrintable(info.fileName()));
    }
}

QString HosterRegistry::pluginFor(const QString& url) const
{
    for (const Hoster& hoster : m_hosters) {
        if (hoster.pattern
                .match(url, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption)
                .hasMatch())
            return hoster.name;
    }
    return BasePlugin;
}
