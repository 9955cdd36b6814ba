#pragma once

#include "TestChildProcess.h"

#include <QImage>
#include <QString>
#include <QTemporaryDir>

// The test's browser (plugin_test_host) in a process of its own on an X display,
// driven one command at a time; see plugin_test_host.cpp for the commands.
class PluginHost
{
public:
    PluginHost(const QString& display, const QString& workingFolder);
    ~PluginHost();

    // Sends one command and gives the host's answer, "ok …" or "error …"; empty
    // when the host gave none.
    QString call(const QString& command);

    // The answer's words after "ok", at most `parts` of them, the last holding
    // the rest of the answer; empty when the answer is not "ok".
    QStringList callOk(const QString& command, int parts = 1);

    // What the host's window shows.
    QImage grab();

    // Ends the host, shutting the plug-in down first; true when both went well.
    bool quit();

private:
    TestChildProcess process;
    QTemporaryDir pictures;
};
