#include "OtherAccount.h"

#include "TestChildProcess.h"

#include <QStringList>

#include <unistd.h>

namespace {

const QString ProbeAccount = QStringLiteral("vesperfly-probe");
const QString Curl = QStringLiteral("/usr/bin/curl");

// The program and its arguments that run curl with `arguments` as the other account.
QStringList asOtherAccount(const QStringList& arguments)
{
    if (::geteuid() == 0)
        return QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("nobody"),
                           QStringLiteral("--"), Curl}
               + arguments;
    return QStringList{QStringLiteral("sudo"), QStringLiteral("-n"), QStringLiteral("-u"), ProbeAccount, Curl}
           + arguments;
}

// Runs curl as the other account; its exit code (-1: it did not run) and output.
int runCurl(const QStringList& arguments, QByteArray* output)
{
    const QStringList command = asOtherAccount(arguments);
    TestChildProcess process;
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    *output = process.readAllStandardOutput();
    return process.exitCode();
}

} // namespace

QString OtherAccount::unavailableReason()
{
    QByteArray output;
    if (runCurl({QStringLiteral("--version")}, &output) == 0)
        return QString();
    return QStringLiteral("no second account to probe from: run the tests as root, or let this user run "
                          "\"sudo -n -u %1 %2\" as .ci/run does")
        .arg(ProbeAccount, Curl);
}

OtherAccount::Answer OtherAccount::post(const QString& url, const QByteArray& form)
{
    // -q: no configuration file of any account; the status follows the body.
    QByteArray output;
    runCurl({QStringLiteral("-q"), QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("20"),
             QStringLiteral("-w"), QStringLiteral("\n%{http_code}"), QStringLiteral("--data-binary"),
             QString::fromLatin1(form), url},
            &output);
    const int lastLine = output.lastIndexOf('\n');
    Answer answer;
    if (lastLine < 0)
        return answer;
    answer.status = output.mid(lastLine + 1).toInt();
    answer.body = output.left(lastLine);
    return answer;
}
