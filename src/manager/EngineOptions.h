#pragma once

#include <QString>

// The names of the engine's configuration that the settings and the engine's
// configuration at login both write.
namespace EngineOptions {

inline const QString General = QStringLiteral("general");
inline const QString DownloadFolder = QStringLiteral("download_folder");

} // namespace EngineOptions
