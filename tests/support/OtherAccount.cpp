/*
 * Runs curl, socat and the connection probe under another account by putting runuser or sudo in
 * front of each command. All of them start through startAsOtherAccount(): run() waits for a
 * command that ends by itself, while Listener and Probe keep theirs going and read what it prints.
 * They learn its state from the words "listening on" and "started", so these must match what the
 * tools write. The two functions that give a reason try the commands out first, so that a test can
 * tell beforehand whether they work.
 */
#include "OtherAccount.h"

#include "TestChildProcess.h"
#include "TestEnvironment.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>

#include <unistd.h>

namespace {

const QString ProbeAccount = QStringLiteral("vesperfly-probe");
const QString Curl = QStringLiteral("/usr/bin/curl");
const QString Socat = QStringLiteral("/usr/bin/socat");
constexpr int WaitMs = 30000;
// connection_probe with no arguments says how to call it, and ends with this code.
constexpr int ProbeUsageExitCode = 2;

// As root, the build's own probe, which every account may run where the build
// folder is open to all; otherwise the copy that .ci/run installs for its sudo rule.
QString probeProgram()
{
    return ::geteuid() == 0 ? TestEnvironment::buildDir() + QStringLiteral("/tests/connection_probe")
                            : QStringLiteral("/usr/local/libexec/vesperfly/connection_probe");
}

// The program and its arguments that run `tool` with `arguments` as the other account.
QStringList asOtherAccount(const QString& tool, const QStringList& arguments)
{
    if (::geteuid() == 0)
        return QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("nobody"),
                           QStringLiteral("--"), tool}
               + arguments;
    // With -n sudo fails instead of asking for a password, which nobody could type during a test.
    return QStringList{QStringLiteral("sudo"), QStringLiteral("-n"), QStringLiteral("-u"), ProbeAccount, tool}
           + arguments;
}

void startAsOtherAccount(QProcess& process, const QString& tool, const QStringList& arguments)
{
    const QStringList command = asOtherAccount(tool, arguments);
    process.start(command.first(), command.mid(1));
}

// Runs `tool` as the other account; its exit code (-1: it did not run) and output.
int run(const QString& tool, const QStringList& arguments, QByteArray* output)
{
    TestChildProcess process;
    startAsOtherAccount(process, tool, arguments);
    // On a timeout or a crash the output stays as the caller passed it. post() passes an empty
    // one, finds no newline in it and so returns status 0.
    if (!process.waitForFinished(WaitMs) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    *output = process.readAllStandardOutput();
    return process.exitCode();
}

bool hasIpv6Loopback()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port, so a port in use is not mistaken for missing
    // IPv6.
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

QString reasonWithout(const QStringList& missing)
{
    if (missing.isEmpty())
        return QString();
    return QStringLiteral("no second account to probe from: run the tests as root, or let this user run "
                          "\"sudo -n -u %1 %2\" as .ci/run does")
        .arg(ProbeAccount, missing.join(QLatin1String(", ")));
}

} // namespace

QString OtherAccount::unavailableReason(bool listener)
{
    QByteArray output;
    QStringList missing;
    // Asking for the version tries the whole way there, the account, the right to use it and the
    // tool, without sending anything.
    if (run(Curl, {QStringLiteral("--version")}, &output) != 0)
        missing << Curl;
    if (listener && run(Socat, {QStringLiteral("-V")}, &output) != 0)
        missing << Socat;
    return reasonWithout(missing);
}

QString OtherAccount::probeUnavailableReason()
{
    QByteArray output;
    // Another code, or the -1 of a command that did not run, counts as unavailable, since the
    // probe itself was then not reached as expected.
    const bool runs = run(probeProgram(), {}, &output) == ProbeUsageExitCode;
    return reasonWithout(runs ? QStringList() : QStringList{probeProgram()});
}

OtherAccount::Answer OtherAccount::post(const QString& url, const QByteArray& form)
{
    // -q: no configuration file of any account; the status follows the body.
    QByteArray output;
    run(Curl,
        {QStringLiteral("-q"), QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("20"),
         QStringLiteral("-w"), QStringLiteral("\n%{http_code}"), QStringLiteral("--data-binary"),
         QString::fromLatin1(form), url},
        &output);
    // The last newline is the one that -w adds, so newlines within the body are kept: "a\nb\n200"
    // gives the body "a\nb" and status 200. curl writes 000 when no response came, which turns
    // into status 0.
    const int lastLine = output.lastIndexOf('\n');
    Answer answer;
    if (lastLine < 0)
        return answer;
    answer.status = output.mid(lastLine + 1).toInt();
    answer.body = output.left(lastLine);
    return answer;
}

OtherAccount::Listener::Listener(quint16 port, Attempts attempts)
{
    // With fork each connection gets a child process of its own, and the listener goes on
    // accepting after the first one.
    const QString options = attempts == Attempts::One
                                ? QStringLiteral("reuseaddr,fork")
                                : QStringLiteral("reuseaddr,reuseport,fork,retry=100000,interval=0");
    // -d -d: it says when it listens; -u: it only takes in.
    QStringList addresses{QStringLiteral("TCP4-LISTEN:%1,bind=127.0.0.1,%2").arg(port).arg(options)};
    if (hasIpv6Loopback())
        addresses << QStringLiteral("TCP6-LISTEN:%1,bind=[::1],ipv6only=1,%2").arg(port).arg(options);
    for (const QString& address : addresses) {
        // A QProcess can be neither copied nor moved, so the vector holds pointers.
        m_socats.push_back(std::make_unique<TestChildProcess>());
        startAsOtherAccount(*m_socats.back(), Socat,
                            {QStringLiteral("-d"), QStringLiteral("-d"), QStringLiteral("-u"), address,
                             QStringLiteral("STDOUT")});
    }
}

OtherAccount::Listener::~Listener()
{
    for (const std::unique_ptr<TestChildProcess>& socat : m_socats) {
        // The sudo or runuser in front can pass SIGTERM on to the tool but not SIGKILL, so kill()
        // is kept for a process that outlasts the wait.
        socat->terminate();
        if (!socat->waitForFinished(WaitMs))
            socat->kill();
        socat->waitForFinished(WaitMs);
    }
}

bool OtherAccount::Listener::waitUntilListening()
{
    for (const std::unique_ptr<TestChildProcess>& socat : m_socats) {
        QByteArray said;
        // Each process has its own deadline, so two addresses can take twice WaitMs. The words may
        // arrive in pieces and are therefore collected in said. Reading takes them away from the
        // process, so neither a second call nor waitUntilRefused() would find them again.
        const QDeadlineTimer deadline(WaitMs);
        while (!said.contains("listening on") && socat->state() != QProcess::NotRunning
               && !deadline.hasExpired()) {
            // This waits for standard output, while the words come on standard error: it acts as a
            // pause of up to 100 ms, during which standard error is taken in as well.
            socat->waitForReadyRead(100);
            said += socat->readAllStandardError();
        }
        if (!said.contains("listening on"))
            return false;
    }
    return true;
}

bool OtherAccount::Listener::waitUntilRefused()
{
    for (const std::unique_ptr<TestChildProcess>& socat : m_socats) {
        // Refused means that it ended, with a code other than 0, and never said that it listens.
        // One that got the port keeps running, so the answer false comes only after the full wait.
        if ((socat->state() != QProcess::NotRunning && !socat->waitForFinished(WaitMs))
            || socat->exitCode() == 0 || socat->readAllStandardError().contains("listening on"))
            return false;
    }
    return true;
}

QByteArray OtherAccount::Listener::received()
{
    // Each read hands over just what is new, so it is added to what earlier calls returned. Within
    // one call the bytes are ordered by address, not by time of arrival.
    for (const std::unique_ptr<TestChildProcess>& socat : m_socats)
        m_received += socat->readAllStandardOutput();
    return m_received;
}

OtherAccount::Probe::Probe(const QStringList& arguments)
    : m_process(std::make_unique<TestChildProcess>())
{
    startAsOtherAccount(*m_process, probeProgram(), arguments);
}

OtherAccount::Probe::~Probe()
{
    // Called for its effect of ending the process; the line it returns is dropped.
    outcome();
}

bool OtherAccount::Probe::waitUntilStarted()
{
    const QDeadlineTimer deadline(WaitMs);
    while (!m_said.contains("started\n") && m_process->state() != QProcess::NotRunning
           && !deadline.hasExpired()) {
        m_process->waitForReadyRead(100);
        m_said += m_process->readAllStandardOutput();
    }
    // The loop also stops when the process has ended or the time is up, so what is still buffered
    // is read before the final check.
    m_said += m_process->readAllStandardOutput();
    return m_said.contains("started\n");
}

QByteArray OtherAccount::Probe::outcome()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(WaitMs))
            m_process->kill();
        m_process->waitForFinished(WaitMs);
    }
    m_said += m_process->readAllStandardOutput();
    // Output "started\nclosed\n" gives "closed", as trimming removes the final newline first.
    // Without any output the result is empty. The text stays in m_said, so a second call returns
    // the same line.
    return m_said.trimmed().split('\n').last();
}
