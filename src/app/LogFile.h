#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QString>
#include <functional>

// The program's text log: one time-stamped line per message, written in one
// unbuffered write so that a crash right after a message still leaves its line.
// The file is opened by the first message of a run, readable by the user alone. A
// file over the size limit is emptied before the next line is written, at the
// first message of a run as while it runs.
class LogFile
{
public:
    using Clock = std::function<QDateTime()>;

    static constexpr qint64 SizeLimit = 1048576;

    LogFile(const QString& folder, const QByteArray& timeZoneSuffix,
            Clock clock = &QDateTime::currentDateTime);

    // Writes the line of a warning, critical or fatal message; debug and info
    // messages are dropped without touching the file.
    void write(QtMsgType type, const QString& text);

    QString path() const;

private:
    bool ensureOpen();
    QString line(QtMsgType type, const QString& text) const;

    QString m_folder;
    Clock m_clock;
    QByteArray m_suffix;
    QFile m_file;
    QMutex m_mutex;
};
