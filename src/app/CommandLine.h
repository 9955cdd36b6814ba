#pragma once

#include <QString>
#include <QStringList>

// What the switches of one start ask for. Every switch is a whole argument,
// compared exactly, wherever it stands.
class CommandLine
{
public:
    explicit CommandLine(const QStringList& arguments);

    // False with /minimized or with a link that starts with "_silentlink_".
    bool showWindow() const { return m_showWindow; }
    // The argument after the first -link; empty when -link is the last argument,
    // null without -link.
    QString linkText() const { return m_linkText; }
    bool removeEngineConfig() const { return m_removeEngineConfig; }
    bool refreshSettings() const { return m_refreshSettings; }

private:
    bool m_showWindow = true;
    bool m_refreshSettings = false;
    bool m_removeEngineConfig = false;
    QString m_linkText;
};
