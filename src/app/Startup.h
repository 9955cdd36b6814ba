#pragma once

#include <QString>

class QApplication;

// A new application object over the process's arguments, with Qt's default flags.
QApplication* makeApplication(int& argc, char** argv);

// Hands one message to the running instance over the single-instance channel.
// The message has been written (or its failure logged) when this returns.
void sendToRunningInstance(const QString& message);

// Removes the copy of the engine configuration from the data folder, so that the
// next start copies a fresh one.
void removeEngineConfig();
