#pragma once

#include <QString>

// The per-user folder of the program's data: the log, config.db, the engine's
// configuration and database, and initial_links.txt. It follows the application
// name, so it is only meaningful once that name is set.
QString dataFolder();

// Makes `folder` (0700) and its missing parents; a folder that existed already
// loses every right of group and others. What the data folder holds (every
// download address, the engine's password digest and sessions) is nobody else's
// business. False when it does not exist afterwards.
bool makePrivateFolder(const QString& folder);

// Makes the data folder as makePrivateFolder does, and takes the rights of group
// and others from every file directly in it.
void prepareDataFolder();
