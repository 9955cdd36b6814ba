/*
 * Leads the program to a local scripted server and a private temporary folder through environment
 * variables, which start() sets and the destructor removes.
 */
#include "MakerSites.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

MakerSites::MakerSites() = default;

MakerSites::~MakerSites()
{
    qunsetenv("TMPDIR");
    qunsetenv("VESPERFLY_MAKER_SITE_URL");
    qunsetenv("VESPERFLY_DOWNLOAD_SITE_URL");
}

bool MakerSites::start()
{
    // Checked before any variable is set, so a failed start leaves the environment as it was.
    if (!listen() || !temporary.isValid())
        return false;
    qputenv("VESPERFLY_MAKER_SITE_URL", baseUrl().toUtf8());
    qputenv("VESPERFLY_DOWNLOAD_SITE_URL", baseUrl().toUtf8() + "/downloads");
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    return true;
}

QStringList MakerSites::temporaryEntries() const
{
    return QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QString MakerSites::publisherCertificatePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/publisher.pem");
}
