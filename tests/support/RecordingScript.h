#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A shell script that records how it was started: the path it runs as and its
// arguments, one a line, written into the file `record` (a path without single
// quotes) whole once complete. The shell stops before anything that follows the
// script in its file, such as a signature.
QByteArray recordingScript(const QString& record);

// What the script recorded into `record`, line by line; empty until it has run.
QStringList recordedStart(const QString& record);
