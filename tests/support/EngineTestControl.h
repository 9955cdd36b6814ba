#pragma once

#include <QByteArray>
#include <QString>

// The test control of the engine that the program starts (its fixed port, test
// mode on): addresses of its test host and plain requests to its /_test/ paths.
class EngineTestControl
{
public:
    // An address below /_test/ on the engine, such as "file/a.zip?size=10".
    static QString url(const QString& pathAndQuery);
    // The body of a GET of that address; empty when the engine does not answer
    // within five seconds.
    static QByteArray get(const QString& pathAndQuery);
};
