#pragma once

#include <QString>

// The per-user folder of the program's data: the log, config.db, the engine's
// configuration and database, and initial_links.txt. It follows the application
// name, so it is only meaningful once that name is set.
QString dataFolder();
