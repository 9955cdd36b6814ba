/*
 * Builds the rows by arithmetic on package and link numbers, so the same arguments give the same
 * rows. Small helpers choose the link count and status; both fill functions then write inside one
 * transaction, adding a package before its links and creating a file for each finished link. The
 * first write that fails ends the filling with false.
 */
#include "BenchmarkList.h"

#include "DownloadListEngine.h"
#include "EngineFilesDb.h"

#include <QFile>

namespace {

// Only an even number of packages averages ten links: 10 packages hold 5 + 95 = 100, while 1
// package holds just 1.
int linksOfPackage(int package)
{
    return package % 2 == 1 ? 1 : 19;
}

// The status of link `n` of a package: half finished, some queued, a few failed.
int statusOfLink(int n)
{
    // In a package of 19, n 0-4 and 10-14 are finished (10 links), 5-8 and 15-18 queued (8), and 9
    // failed (1).
    if (n % 10 < 5)
        return 0;
    return n % 10 < 9 ? 3 : 8;
}

// A finished link's file lies in the download folder.
bool addLink(EngineFilesDb& database, const EngineFilesDb::Link& link, const QString& downloadFolder)
{
    // The row goes in first; opening for writing is enough to create the file, which stays empty.
    return database.addLink(link)
           && (link.status != 0
               || QFile(downloadFolder + QLatin1Char('/') + link.name).open(QIODevice::WriteOnly));
}

} // namespace

namespace BenchmarkList {

bool fill(EngineFilesDb& database, int packages, const QString& downloadFolder, int downloading,
          QJsonArray* activeEntries)
{
    if (!database.exec(QStringLiteral("BEGIN")))
        return false;
    int linkId = 0;
    for (int package = 1; package <= packages; ++package) {
        const QString folder = QStringLiteral("Package %1").arg(package);
        if (!database.addPackage(package, folder, folder))
            return false;
        for (int n = 0; n < linksOfPackage(package); ++n) {
            ++linkId;
            const QString name = QStringLiteral("file-%1.part%2.rar").arg(package).arg(n);
            // One-link packages stop at n = 0, so with downloading = 3 this picks packages 2, 4
            // and 6. Link 5 would otherwise be queued, so the finished links stay as many.
            const bool isDownloading = n == 5 && package <= 2 * downloading;
            const int status = isDownloading ? 12 : statusOfLink(n);
            const QString plugin = n % 2 == 0 ? QStringLiteral("BasePlugin") : QStringLiteral("UploadHoster");
            if (!addLink(database,
                         {linkId, package, name, status, 1000000 + linkId, plugin,
                          QStringLiteral("https://host%1.example/%2").arg(package % 7).arg(name),
                          status == 8 ? QStringLiteral("connection reset") : QString()},
                         downloadFolder))
                return false;
            if (isDownloading && activeEntries) {
                QJsonObject entry = DownloadListEngine::activeEntry(linkId, package, name, folder);
                entry.insert("plugin", plugin);
                activeEntries->append(entry);
            }
        }
    }
    return database.exec(QStringLiteral("COMMIT"));
}

bool fillFinishedPackage(EngineFilesDb& database, int package, int links, const QString& downloadFolder)
{
    const QString folder = QStringLiteral("Package %1").arg(package);
    if (!database.exec(QStringLiteral("BEGIN")) || !database.addPackage(package, folder, folder))
        return false;
    for (int linkId = 1; linkId <= links; ++linkId) {
        if (!addLink(database, {linkId, package, QStringLiteral("file-%1.bin").arg(linkId), 0, 1000000},
                     downloadFolder))
            return false;
    }
    return database.exec(QStringLiteral("COMMIT"));
}

} // namespace BenchmarkList
