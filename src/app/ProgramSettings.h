#pragma once

#include <QString>

// Values the program is built with that a local setup or a test may need to
// change. Each has a compiled-in default and an environment override:
//
//   VESPERFLY_DEFAULT_ENGINE_PASSWORD  engine password while the user has set none
//                                      (the engine template holds its digest)
//   VESPERFLY_ENGINE_PORT              loopback port of the engine's web server; only
//                                      tests set it, so that they never meet an
//                                      engine of the user's (the engine honours it
//                                      in its test mode)
//   VESPERFLY_MAKER_SITE_URL           scheme and host of the maker's site (remote-access
//                                      and version checks)
//   VESPERFLY_DOWNLOAD_SITE_URL        scheme and host of the maker's download site
//                                      (the installer of a newer version)
//   VESPERFLY_UPDATE_CHECK_INTERVAL    milliseconds between automatic update checks;
//                                      only tests set it, to see the timer at work
namespace ProgramSettings {

QString defaultEnginePassword();
quint16 enginePort();
QString makerSiteUrl();
QString downloadSiteUrl();
int updateCheckInterval();

} // namespace ProgramSettings
