#pragma once

#include <QProcess>
#include <QString>

// An X server of the test's own (Xvfb, 24-bit colour) on a display number that the
// server picks among the free ones; stopped when the object goes away. For tests
// of code that needs a real X display.
class XvfbDisplay
{
public:
    XvfbDisplay();
    ~XvfbDisplay();

    // The display's name (":N"); empty when the server did not start.
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};
