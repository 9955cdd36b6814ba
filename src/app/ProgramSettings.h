#pragma once

#include <QString>

#include <optional>

// Values the program is built with that a local setup or a test may need to
// change. Each has a compiled-in default and an environment override:
//
//   VESPERFLY_DEFAULT_ENGINE_PASSWORD  engine password while the user has set none
//                                      (the engine template holds its digest)
//   VESPERFLY_ENGINE_PORT              loopback port of the engine's web server in
//                                      place of the one in the data folder's
//                                      pyload.conf, and no other: the program binds
//                                      it for its engine or starts none; only tests
//                                      set it, so that they never meet an engine of
//                                      the user's (the engine honours it in its test
//                                      mode when it binds its own port)
//   VESPERFLY_ENGINE_CALL_PORT         port that the program's calls to its running
//                                      engine go to instead; only benchmarks set it,
//                                      to a counter that passes the calls on. The
//                                      engine then keeps the port of its
//                                      configuration, whatever VESPERFLY_ENGINE_PORT
//                                      says (which builds before it took as the
//                                      port to call)
//   VESPERFLY_FILESTUBE_URL            base address (scheme and host) of the FilesTube
//                                      file-search service
//   VESPERFLY_FILESTUBE_KEY            access key sent with every FilesTube request;
//                                      it is never written to the log
//   VESPERFLY_WEB_SEARCH_URL           base address of the web search engine whose
//                                      result page the search box opens
//   VESPERFLY_MAKER_SITE_URL           scheme and host of the maker's site (remote-access
//                                      and version checks)
//   VESPERFLY_DOWNLOAD_SITE_URL        scheme and host of the maker's download site
//                                      (the installer of a newer version)
//   VESPERFLY_PROGRAM_NAME             executable name that a start looks for to
//                                      learn whether another instance runs; only
//                                      tests set it, so that their instances and a
//                                      real one never see each other
//   VESPERFLY_UPDATE_CHECK_INTERVAL    milliseconds between automatic update checks;
//                                      only tests set it, to see the timer at work
//   VESPERFLY_HANDOVER_LIMIT           milliseconds that a later start keeps trying to
//                                      hand its request to the running instance; only
//                                      tests set it, to see a start give up
//
// An override of the FilesTube or web search address is taken only when it is an
// http or https address with a host; anything else leaves the default in place.
namespace ProgramSettings {

QString defaultEnginePassword();
// The override of the engine's port, when one is set.
std::optional<quint16> enginePortOverride();
// The override of the port that calls to the running engine go to.
std::optional<quint16> engineCallPortOverride();
QString makerSiteUrl();
QString downloadSiteUrl();
QString filesTubeUrl();
QString filesTubeKey();
QString webSearchUrl();
QString programName();
int updateCheckInterval();
int handOverLimit();

} // namespace ProgramSettings
