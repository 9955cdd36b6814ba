#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Qt's process-wide message handler: warnings, critical and fatal messages become
// lines of application.log in the data folder; a fatal message ends the process
// right after its line.
void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Works out the log's time-zone suffix once; later changes of the zone or of
// daylight-saving time do not change it.
void computeTimeZoneSuffix();

// The suffix for a pair of readings of the local and the UTC clock: the
// difference of their hour fields, corrected by a day when the dates differ.
QByteArray timeZoneSuffixFor(const QDateTime& local, const QDateTime& utc);
