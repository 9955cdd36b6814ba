#pragma once

#include <QFile>
#include <QString>

#include <memory>

class QTemporaryDir;

// The installer of a newer version as it arrives, written straight into a file
// of a folder of its own, made fresh below the temporary folder and open to this
// user alone: the memory stays flat whatever its size, and nobody else can put
// another file in its place between its check and its start. Whatever is not
// handed out by finish() is removed when this goes.
class InstallerFile
{
public:
    explicit InstallerFile(qint64 maxSize);
    ~InstallerFile();
    InstallerFile(const InstallerFile&) = delete;
    InstallerFile& operator=(const InstallerFile&) = delete;

    // False, with the reason logged, when the bytes would take the file past its
    // largest size or could not be written.
    bool append(const QByteArray& bytes);
    // Whether a byte has arrived.
    bool isEmpty() const { return m_size == 0; }
    // Closes the file and checks its signature: its path, or an empty text with
    // nothing left on disk.
    QString finish();

private:
    bool open();

    qint64 m_maxSize;
    qint64 m_size = 0;
    std::unique_ptr<QTemporaryDir> m_folder;
    QFile m_file;
};
