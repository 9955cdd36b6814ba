#include "XvfbDisplay.h"

#include <QDeadlineTimer>

namespace {

// Starting an X server on a loaded machine can take a while.
constexpr int startTimeout = 60000;

} // namespace

XvfbDisplay::XvfbDisplay()
{
    // With -displayfd the server takes the first free display number and writes
    // it to standard output once it accepts connections.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
    QByteArray output;
    const QDeadlineTimer deadline(startTimeout);
    while (!output.contains('\n') && m_server.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        m_server.waitForReadyRead(int(deadline.remainingTime()));
        output += m_server.readAllStandardOutput();
    }
    if (output.contains('\n'))
        m_name = QLatin1Char(':') + QString::fromLatin1(output.trimmed());
}

XvfbDisplay::~XvfbDisplay()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(startTimeout))
        m_server.kill();
}
