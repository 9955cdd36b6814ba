/*
 * Starts the program as a child with an adjusted copy of this process's environment, then watches
 * it from outside through /proc and the file of its local socket. A failed start leaves the pid at
 * 0, for which runs() and signal() give false. Both runs() and the search for the engine rest on
 * statusFields(), one for the state and the other for the parent's id.
 */
#include "RunningProgram.h"

#include "ScriptedHttpServer.h"
#include "app/LocalSocketServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>

namespace {

constexpr int startTimeout = 60000;

} // namespace

QList<QByteArray> RunningProgram::statusFields(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = file.readAll();
    // The command name may itself hold spaces or parentheses, so the split begins two characters
    // after the last ')': "12 (a b) S 7" gives "S" and "7".
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

RunningProgram::RunningProgram(const QString& executable, const QStringList& arguments,
                               const QString& display, bool engineTestMode)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!display.isEmpty()) {
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    // The variable is removed, not just left out, because the copied environment may already carry
    // it.
    if (engineTestMode)
        environment.insert(QStringLiteral("VESPERFLY_ENGINE_TEST"), QStringLiteral("1"));
    else
        environment.remove(QStringLiteral("VESPERFLY_ENGINE_TEST"));
    // The automatic update check goes nowhere unless a test stands in for the
    // maker's site.
    if (!environment.contains(QStringLiteral("VESPERFLY_MAKER_SITE_URL"))) {
        environment.insert(QStringLiteral("VESPERFLY_MAKER_SITE_URL"),
                           QStringLiteral("http://127.0.0.1:%1").arg(ScriptedHttpServer::unusedPort()));
    }
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start(executable, arguments);
    if (m_process.waitForStarted(startTimeout))
        m_pid = m_process.processId();
}

RunningProgram::~RunningProgram()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(startTimeout))
        m_process.kill();
    m_process.waitForFinished(startTimeout);
}

bool RunningProgram::waitUntilStarted(int milliseconds) const
{
    const QString socket = LocalSocketServer::fullServerName(QStringLiteral("VesperflyLocalServer"));
    const QDeadlineTimer deadline(milliseconds);
    // Ends early when the program dies; the check after the loop asks for both again, so a socket
    // file without a running program does not count.
    while (!QFileInfo::exists(socket) && runs(m_pid) && !deadline.hasExpired())
        QTest::qWait(50);
    return QFileInfo::exists(socket) && runs(m_pid);
}

qint64 RunningProgram::engineOf(qint64 parentPid)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        // Entries that are not numbers, such as "self", convert to 0 and are skipped.
        const qint64 pid = entry.toLongLong();
        if (pid <= 0
            || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().section('/', -1)
                   != QLatin1String("pyLoadCore"))
            continue;
        const QList<QByteArray> fields = statusFields(pid);
        if (fields.size() > 1 && fields.at(1).toLongLong() == parentPid && runs(pid))
            return pid;
    }
    return 0;
}

bool RunningProgram::signal(int signalNumber) const
{
    // The guard matters: kill() with pid 0 would signal the test's own process group.
    return m_pid > 0 && ::kill(pid_t(m_pid), signalNumber) == 0;
}

std::optional<int> RunningProgram::waitForExit(int milliseconds)
{
    // The state is asked first because waitForFinished() returns false for a process that has
    // already ended.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(milliseconds))
        return std::nullopt;
    if (m_process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return m_process.exitCode();
}

bool RunningProgram::runs(qint64 pid)
{
    const QList<QByteArray> fields = statusFields(pid);
    return !fields.isEmpty() && fields.first() != "Z";
}
