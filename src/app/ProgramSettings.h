#pragma once

#include <QString>

// Addresses and secrets that the program is built with. Each has a compiled-in
// default and can be overridden by an environment variable, so that tests and
// local setups can point the program at servers of their own:
//
//   VESPERFLY_MAKER_SITE              maker's site (remote-access and version checks)
//   VESPERFLY_DOWNLOAD_SITE           maker's download site (update installers)
//   VESPERFLY_FILESTUBE_URL           file-search service
//   VESPERFLY_FILESTUBE_KEY           file-search service access key
//   VESPERFLY_WEB_SEARCH              web search engine (results at /search?q=)
//   VESPERFLY_DEFAULT_ENGINE_PASSWORD engine password while the user has set none
namespace ProgramSettings {

QString makerSiteUrl();
QString downloadSiteUrl();
QString fileSearchUrl();
QString fileSearchKey();
QString webSearchUrl();
QString defaultEnginePassword();

} // namespace ProgramSettings
