#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The test control of the engine that the program starts (its fixed port, test
// mode on): addresses of its test host and plain requests to its /_test/ paths.
class EngineTestControl
{
public:
    // An address below /_test/ on the engine, such as "file/a.zip?size=10".
    static QString url(const QString& pathAndQuery);
    // The same address as a link that the program's add-links dialog takes: the
    // dialog wants a host name, not a number.
    static QString link(const QString& pathAndQuery);
    // A link to a file of `size` bytes on the test host, sent at `rate` bytes a
    // second (0: as fast as it goes).
    static QString fileLink(const QString& name, qint64 size, int rate = 0);
    // The body of a GET of that address; empty when the engine does not answer
    // within five seconds.
    static QByteArray get(const QString& pathAndQuery);
    // The API calls the engine received, oldest first, each {"method", "fields"}
    // with its fields decoded; `clear` empties the engine's list afterwards.
    static QJsonArray calls(bool clear = false);
    // Only the method names of calls().
    static QStringList methods(bool clear = false);
    // The fields of each call of `method` in calls(), oldest first.
    static QList<QJsonObject> fieldsOf(const QString& method);
    // Lets these methods run normally again, whatever faults were set on them.
    static void removeFaults(const QStringList& methods);
    // The engine's captcha tasks, each {"tid", "fid", "word", "state", "answers"}.
    static QJsonArray captchaTasks();
    // The task of that id; empty when the engine has none.
    static QJsonObject captchaTask(int taskId);
};
