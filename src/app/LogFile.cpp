#include "LogFile.h"

#include "DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

namespace {

QLatin1String prefixOf(QtMsgType type)
{
    switch (type) {
    case QtCriticalMsg:
        return QLatin1String("CRITICAL: ");
    case QtFatalMsg:
        return QLatin1String("FATAL: ");
    default:
        return QLatin1String("");
    }
}

} // namespace

LogFile::LogFile(const QString& folder, const QByteArray& timeZoneSuffix, Clock clock)
    : m_folder(QDir::fromNativeSeparators(folder))
    , m_clock(std::move(clock))
    , m_suffix(timeZoneSuffix)
{
}

QString LogFile::path() const
{
    return m_folder + QLatin1String("/application.log");
}

void LogFile::write(QtMsgType type, const QString& text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    QMutexLocker lock(&m_mutex);
    if (!ensureOpen())
        return;
    // The same limit while the program runs: a flood of messages never fills the disk.
    if (m_file.size() > SizeLimit)
        m_file.resize(0);
    m_file.write(line(type, text).toUtf8());
}

bool LogFile::ensureOpen()
{
    if (m_file.isOpen())
        return true;
    makePrivateFolder(m_folder);
    m_file.setFileName(path());
    const QIODevice::OpenMode keep = QFileInfo(path()).size() > SizeLimit ? QIODevice::Truncate
                                                                          : QIODevice::Append;
    // Every download address passes through the log: it is the user's alone.
    return m_file.open(QIODevice::WriteOnly | keep | QIODevice::Unbuffered,
                       QFile::ReadOwner | QFile::WriteOwner);
}

QString LogFile::line(QtMsgType type, const QString& text) const
{
    QString result = m_clock().toString(QStringLiteral("[dd/MM/yyyy/hh:mm:ss")) + QLatin1String(m_suffix)
                     + QLatin1String("] ") + prefixOf(type) + text + QLatin1Char('\n');
    // Text-mode line ends, also for line feeds inside the message.
    result.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return result;
}
