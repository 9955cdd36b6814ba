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
//   VESPERFLY_PROGRAM_NAME             executable name that a start looks for to
//                                      learn whether another instance runs; only
//                                      tests set it, so that their instances and a
//                                      real one never see each other
namespace ProgramSettings {

QString defaultEnginePassword();
quint16 enginePort();
QString makerSiteUrl();
QString downloadSiteUrl();
QString programName();

} // namespace ProgramSettings
