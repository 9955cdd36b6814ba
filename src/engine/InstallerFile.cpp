/*
 * Collects the bytes of a downloaded installer in a private temporary folder and gives out the
 * file's path once the publisher's signature has been checked. append() takes the pieces in order
 * and has open() create the folder and the file at the first piece that holds data. finish() comes
 * last and closes the file before the check. The folder is removed with the object unless finish()
 * has turned that off.
 */
#include "InstallerFile.h"

#include "app/LogStream.h"
#include "platform/platform.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

InstallerFile::InstallerFile(qint64 maxSize)
    : m_maxSize(maxSize)
{
}

InstallerFile::~InstallerFile() = default;

bool InstallerFile::append(const QByteArray& bytes)
{
    // Checked before anything is written, and the limit itself still fits: with a limit of 100 and
    // 90 bytes held, 10 more pass and 11 are refused.
    if (m_size + bytes.size() > m_maxSize) {
        LogStream(QtWarningMsg) << "update download refused, larger than" << m_maxSize << "bytes";
        return false;
    }
    if (bytes.isEmpty())
        return true;
    if (!m_file.isOpen() && !open())
        return false;
    // A short write counts as a failure too, and m_size then stays unchanged.
    if (m_file.write(bytes) != bytes.size()) {
        qCritical("could not write update data");
        return false;
    }
    m_size += bytes.size();
    return true;
}

bool InstallerFile::open()
{
    const QString temporaryFolder = QDir::tempPath();
    // Empty when the temporary folder does not exist: the private folder would
    // land in the root folder.
    if (!temporaryFolder.isEmpty())
        m_folder = std::make_unique<QTemporaryDir>(temporaryFolder
                                                   + QLatin1String("/VesperflyUpdate-XXXXXX"));
    if (!m_folder || !m_folder->isValid()) {
        LogStream(QtWarningMsg) << "could not make a private folder in the temporary folder:"
                                << temporaryFolder;
        return false;
    }
    m_file.setFileName(m_folder->path() + QLatin1String("/VesperflySetup")
                       + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"))
                       + QLatin1String(".exe"));
    if (!m_file.open(QIODevice::WriteOnly)) {
        LogStream(QtWarningMsg) << "could not open:" << m_file.fileName();
        return false;
    }
    m_file.setPermissions(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    return true;
}

QString InstallerFile::finish()
{
    // Writes are buffered, so a full disk may show only here.
    if (!m_file.flush()) {
        qCritical("could not write update data");
        return QString();
    }
    m_file.close();
    const QString path = m_file.fileName();
    if (!platform::isSignedByPublisher(path)) {
        LogStream(QtCriticalMsg) << "the signature of the installer failed verification:" << path;
        return QString();
    }
    // Verified installers stay; every other outcome leaves nothing behind.
    m_folder->setAutoRemove(false);
    return path;
}
