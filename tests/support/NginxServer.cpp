/*
 * Runs nginx as a child process out of a temporary folder that holds its configuration, its logs
 * and the served files. start() picks the port, writes the configuration, launches the program and
 * then tries the port until a connection succeeds or the time is up. answers() reads back the
 * access log, whose line format is set in writeConfig(), so the two must change together, and
 * bytesSent() adds up what answers() returns.
 */
#include "NginxServer.h"

#include "ScriptedHttpServer.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

namespace {

const int StartTimeoutMs = 10000;

QString nginxProgram()
{
    // Debian installs it for root's path only.
    const QString found = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    return found.isEmpty() ? QStandardPaths::findExecutable(
               QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")})
                           : found;
}

bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(500);
}

} // namespace

NginxServer::NginxServer()
{
    QDir(m_folder.path()).mkpath(QStringLiteral("www"));
    // What nginx prints itself appears in the test's own output instead of piling up unread in
    // this object.
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
}

NginxServer::~NginxServer()
{
    kill();
}

QString NginxServer::start()
{
    const QString program = nginxProgram();
    if (program.isEmpty())
        return QStringLiteral("nginx is not installed (see .ci/packages)");
    // A port of its own is chosen once: a restart serves the same addresses.
    if (m_port == 0)
        m_port = ScriptedHttpServer::unusedPort();
    if (!writeConfig())
        return QStringLiteral("cannot write the nginx configuration in %1").arg(m_folder.path());
    const QString folder = m_folder.path();
    m_process.start(program, {QStringLiteral("-p"), folder, QStringLiteral("-e"), folder + "/error.log",
                              QStringLiteral("-c"), folder + "/nginx.conf"});
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        if (accepts(m_port))
            return QString();
        QThread::msleep(20);
    }
    // nginx writes the reason for a failed start here, so the log becomes part of the returned
    // message.
    const QString log = QString::fromUtf8(readFile(folder + "/error.log"));
    kill();
    return QStringLiteral("nginx did not serve on port %1 within %2 ms: %3")
        .arg(m_port)
        .arg(StartTimeoutMs)
        .arg(log);
}

void NginxServer::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    // QProcess does not start again while its process still runs, so a restart after kill()
    // depends on this wait.
    m_process.waitForFinished(StartTimeoutMs);
}

QString NginxServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path);
}

QString NginxServer::filePath(const QString& name) const
{
    return m_folder.filePath(QStringLiteral("www/") + name);
}

bool NginxServer::serve(const QString& name, const QByteArray& contents, const QDateTime& modified) const
{
    if (!writeFile(filePath(name), contents))
        return false;
    // The time is set after the contents, because writing them would replace it with the current
    // one. ReadWrite keeps what was just written, where WriteOnly alone would empty the file.
    QFile file(filePath(name));
    return file.open(QIODevice::ReadWrite) && file.setFileTime(modified, QFileDevice::FileModificationTime);
}

QList<NginxServer::Answer> NginxServer::answers() const
{
    QList<Answer> answers;
    for (const QByteArray& line : readFile(m_folder.filePath(QStringLiteral("access.log"))).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // A line such as /files/a 206 500 "bytes=0-499" splits into path, status, bytes and quoted
        // range. Anything that does not give four fields is skipped, such as the empty piece after
        // the last newline or a line whose path holds a space.
        if (fields.size() != 4)
            continue;
        Answer answer;
        answer.path = QString::fromUtf8(fields.at(0));
        answer.status = fields.at(1).toInt();
        answer.bytes = fields.at(2).toLongLong();
        // Takes off the two quotes: of the 13 characters of "bytes=0-499" the middle 11 stay.
        // nginx logs a missing header as a dash, which becomes an empty range.
        const QByteArray range = fields.at(3).mid(1, fields.at(3).size() - 2);
        answer.range = range == "-" ? QByteArray() : range;
        answers << answer;
    }
    return answers;
}

qint64 NginxServer::bytesSent(const QString& path) const
{
    qint64 bytes = 0;
    for (const Answer& answer : answers()) {
        // The logged path starts with a slash and has no query string, so requests for /files/a at
        // different rates all count towards /files/a.
        if (answer.path == path)
            bytes += answer.bytes;
    }
    return bytes;
}

// Running in the foreground without a master process makes nginx the very process that kill()
// ends, with no workers left behind. The temporary paths lie in the test's folder, as the built-in
// ones may not be writable for this user. A request without rate or after gets 0 from the maps,
// which for rate means no limit.
bool NginxServer::writeConfig() const
{
    const QString folder = m_folder.path();
    QString locations;
    // alias puts the www folder in place of the prefix, so /files/a and /dated/a both read www/a
    // and differ just in the rule added here.
    for (const auto& [prefix, rule] : {std::pair{"files", ""}, std::pair{"no-ranges", " max_ranges 0;"},
                                       std::pair{"dated", " etag off;"}}) {
        locations += QStringLiteral("        location /%1/ { alias %2/www/;%3 }\n")
                         .arg(QLatin1String(prefix), folder, QLatin1String(rule));
    }
    // Small pieces at the asked pace, so that what a client that stops leaves
    // unread is small too.
    const QString config = QStringLiteral(R"(%1
daemon off;
master_process off;
pid %2/nginx.pid;
error_log %2/error.log;
events { worker_connections 64; }
http {
    log_format answers '$uri $status $body_bytes_sent "$http_range"';
    access_log %2/access.log answers;
    default_type application/octet-stream;
    client_body_temp_path %2/body;
    proxy_temp_path %2/proxy;
    fastcgi_temp_path %2/fastcgi;
    uwsgi_temp_path %2/uwsgi;
    scgi_temp_path %2/scgi;
    sendfile on;
    sendfile_max_chunk 16k;
    map $arg_rate $pace { "" 0; default $arg_rate; }
    map $arg_after $fast { "" 0; default $arg_after; }
    limit_rate $pace;
    limit_rate_after $fast;
    server {
        listen 127.0.0.1:%3;
%4    }
}
)")
                               .arg(geteuid() == 0 ? QStringLiteral("user root;") : QString(), folder)
                               .arg(m_port)
                               .arg(locations);
    return writeFile(folder + "/nginx.conf", config.toUtf8());
}
