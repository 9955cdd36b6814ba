/*
 * Runs the host as a child process and talks to it in lock step: a command line goes to its
 * standard input, then the code blocks until a line comes back, the host ends or the time runs
 * out. Grabbing, quitting and splitting answers into words all go through this one exchange.
 * Pictures travel as files in a temporary folder, with only their path in the command.
 */
#include "PluginHost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcessEnvironment>

namespace {

// Generous: the plug-in's first window starts a Qt application in the host.
constexpr int answerTimeout = 60000;

// One pass from left to right keeps the escapes apart: two backslashes and an n give one backslash
// and an n, not a line break. A single backslash at the end is kept.
QString unescaped(const QByteArray& line)
{
    QString text = QString::fromUtf8(line);
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
            ++i;
            result += text[i] == QLatin1Char('n') ? QLatin1Char('\n') : text[i];
        } else {
            result += text[i];
        }
    }
    return result;
}

} // namespace

PluginHost::PluginHost(const QString& display, const QString& workingFolder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingFolder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/plugin_test_host"),
                  QStringList());
    process.waitForStarted(answerTimeout);
}

PluginHost::~PluginHost()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel(); // the host ends at the end of its input
    if (!process.waitForFinished(answerTimeout))
        process.kill();
}

QString PluginHost::call(const QString& command)
{
    process.write(command.toUtf8() + '\n');
    const QDeadlineTimer deadline(answerTimeout);
    // A line already buffered needs no wait, and a host that ends stops the loop before the
    // deadline.
    while (!process.canReadLine() && process.state() == QProcess::Running && !deadline.hasExpired())
        process.waitForReadyRead(int(deadline.remainingTime()));
    if (!process.canReadLine())
        return QString();
    return unescaped(process.readLine().chopped(1));
}

QStringList PluginHost::callOk(const QString& command, int parts)
{
    const QString answer = call(command);
    if (!answer.startsWith(QLatin1String("ok")))
        return QStringList();
    QStringList words;
    // Skips "ok" and the space. With parts 2, "ok 0 a b" gives "0" and "a b"; a bare "ok" gives
    // one empty word, so the list differs from that of a failure.
    QString rest = answer.mid(3);
    while (words.size() < parts - 1 && rest.contains(QLatin1Char(' '))) {
        words.append(rest.section(QLatin1Char(' '), 0, 0));
        rest = rest.section(QLatin1Char(' '), 1);
    }
    words.append(rest);
    return words;
}

QImage PluginHost::grab()
{
    const QString path = pictures.filePath(QStringLiteral("window.ppm"));
    if (call(QStringLiteral("grab ") + path) != QLatin1String("ok"))
        return QImage();
    return QImage(path);
}

bool PluginHost::quit()
{
    // "quit" is sent even when the shutdown failed, as the results are combined only afterwards.
    const bool shutDown = call(QStringLiteral("shutdown")) == QLatin1String("ok 0");
    const bool ended = call(QStringLiteral("quit")) == QLatin1String("ok");
    return shutDown && ended && process.waitForFinished(answerTimeout)
           && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
