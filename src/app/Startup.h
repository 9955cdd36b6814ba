#pragma once

#include <QString>

class InstanceLock;
class QApplication;

// A new application object over the process's arguments, with Qt's default flags.
QApplication* makeApplication(int& argc, char** argv);

enum class HandOver { Delivered, InstanceEnded, Failed };

// Hands one message to the running instance over the single-instance channel.
// An instance that does not listen yet (it is still logging in to its engine)
// is tried again and again, up to the hand-over limit; an instance that ends
// meanwhile leaves `lock` to this start (InstanceEnded). Failed, logged, when
// neither happened in time.
HandOver sendToRunningInstance(const QString& message, InstanceLock& lock);

// Removes the copy of the engine configuration from the data folder, so that the
// next start copies a fresh one.
void removeEngineConfig();
