/*
 * Builds a script that logs its own start, and reads that log back as lines.
 */
#include "RecordingScript.h"

#include <QFile>

QByteArray recordingScript(const QString& record)
{
    const QByteArray path = QFile::encodeName(record);
    // The rename comes last, so a test polling for the record never reads half of it.
    return "#!/bin/sh\nfor argument in \"$0\" \"$@\"; do printf '%s\\n' \"$argument\"; done > '" + path
           + ".part' && mv '" + path + ".part' '" + path + "'\nexit 0\n";
}

QStringList recordedStart(const QString& record)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    QString text = QString::fromUtf8(file.readAll());
    text.chop(1); // the last line's end
    return text.split(QLatin1Char('\n'));
}
