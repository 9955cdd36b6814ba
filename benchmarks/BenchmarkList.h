#pragma once

#include <QJsonArray>
#include <QString>

class EngineFilesDb;

// The download list the benchmarks measure: ten links a package on average (half
// the packages hold one link, the others 19, so that the top level has both kinds
// of row), half the links finished, most others queued, a few failed, and hosts
// of both kinds: the engine's generic plug-in, named by its link's address, and
// a hoster plug-in. The finished files lie in the download folder, where an
// earlier run of the program moved them. No package is in the engine's queue, so
// the engine starts none of the links.
namespace BenchmarkList {

// Fills an empty database with `packages` packages. The first `downloading`
// packages of 19 links have one link each that is downloading; their entries as
// statusDownloads gives them go to `activeEntries`. False when a write failed.
bool fill(EngineFilesDb& database, int packages, const QString& downloadFolder, int downloading = 0,
          QJsonArray* activeEntries = nullptr);
// Fills an empty database with one package of `links` finished links, link ids
// from 1, whose files lie in the download folder. False when a write failed.
bool fillFinishedPackage(EngineFilesDb& database, int package, int links, const QString& downloadFolder);

} // namespace BenchmarkList
