/*
 * Runs one engine process on a config folder and talks to it over HTTP for tests. The constructor
 * fills the folder, start() launches the engine and reads its port from its first output line, and
 * requests then go to that port. Requests made through post, call and testGet end up in send,
 * which opens a connection for each one and leaves it to readReply and Reply::parse to decide when
 * the answer is complete. login has to come before call, because a start clears the sessions. Link
 * states are read straight from the engine's database file, not through its API.
 */
#include "EngineProcess.h"

#include "SqliteRows.h"
#include "TestEnvironment.h"
#include "app/ProgramSettings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const int AnswerTimeoutMs = EngineProcess::DefaultAnswerTimeoutMs;

// Between fork and exec only system calls are safe.
bool writeProcFile(const char* path, const QByteArray& text)
{
    const int file = ::open(path, O_WRONLY | O_CLOEXEC);
    // The kernel takes an id map in a single write, so a short write counts as a failure and is
    // not continued.
    const bool written = file >= 0 && ::write(file, text.constData(), size_t(text.size())) == text.size();
    if (file >= 0)
        ::close(file);
    return written;
}

} // namespace

QByteArray EngineProcess::Reply::header(const QByteArray& name) const
{
    for (const QByteArray& line : headers.split('\n')) {
        // Splitting at LF leaves a CR on each line, which trimmed() removes from the value. The
        // first header of that name wins, whatever its case.
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

QJsonValue EngineProcess::Reply::json() const
{
    // A document must have an array or object at its top, while the engine may answer with a bare
    // value. Wrapped, the body 7 becomes [7] and gives 7; an empty body becomes [] and gives
    // Undefined.
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]");
    return document.isArray() && document.array().size() == 1 ? document.array().first()
                                                              : QJsonValue::Undefined;
}

EngineProcess::EngineProcess(const QString& folder)
    // A blank in the folder: it must reach the engine as part of one argument.
    : m_temporary(QDir::tempPath() + QStringLiteral("/engine config-XXXXXX"))
    , m_path(folder.isEmpty() ? m_temporary.path() : folder)
    , m_environment(QProcessEnvironment::systemEnvironment())
    , m_answerTimeoutMs(AnswerTimeoutMs)
{
    QDir().mkpath(m_path);
    const QString database = QDir(m_path).filePath(QStringLiteral("files.db"));
    // copy never overwrites, so a given folder that already has a files.db keeps it, whereas
    // pyload.conf below is written anew each time.
    QFile::copy(QStringLiteral(":/files.db"), database);
    // A file copied out of the Qt resources is read-only, and the engine must be able to write to
    // its database.
    QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
    QFile config(QStringLiteral(":/pyload.conf"));
    config.open(QIODevice::ReadOnly);
    writeConfig(config.readAll());
    m_environment.insert(QStringLiteral("VESPERFLY_ENGINE_TEST"), QStringLiteral("1"));
    // The engine's errors show up in the test's own output, while its standard output stays
    // readable for start().
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

EngineProcess::~EngineProcess()
{
    // The engine must have ended before m_temporary is destroyed and deletes the folder it works
    // in.
    kill();
}

void EngineProcess::setEnvironment(const QString& name, const QString& value)
{
    m_environment.insert(name, value);
}

void EngineProcess::setFileLimit(int files)
{
    m_process.setChildSetUp([files] {
        // With the hard limit as low as the soft one, an engine without privileges cannot raise it
        // again.
        const rlimit limit{rlim_t(files), rlim_t(files)};
        setrlimit(RLIMIT_NOFILE, &limit);
    });
}

void EngineProcess::mountTmpfs(const QString& folder, qint64 bytes)
{
    // Made before the fork, so that the child allocates nothing.
    const QByteArray target = QFile::encodeName(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes);
    // Each map reads "id inside, id outside, count": for user 1000, "0 1000 1" makes that one user
    // root inside the namespace.
    const QByteArray userMap = "0 " + QByteArray::number(getuid()) + " 1";
    const QByteArray groupMap = "0 " + QByteArray::number(getgid()) + " 1";
    const QByteArray deny = "deny";
    // The order matters: the namespaces come first, and without privileges the kernel refuses a
    // gid_map until setgroups is denied. The byte arrays are captured by value because this runs
    // at a later start.
    m_process.setChildSetUp([target, options, userMap, groupMap, deny] {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeProcFile("/proc/self/setgroups", deny)
            && writeProcFile("/proc/self/uid_map", userMap) && writeProcFile("/proc/self/gid_map", groupMap)
            && ::mount("tmpfs", target.constData(), "tmpfs", 0, options.constData()) == 0)
            return;
        static const char failure[] = "cannot mount a tmpfs for the engine in namespaces of its own\n";
        // A plain write, as stdio is not safe here; the -1 leaves out the closing NUL. _exit then
        // skips the exit handlers and buffers inherited from the test.
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, failure, sizeof failure - 1);
        ::_exit(127);
    });
}

bool EngineProcess::start()
{
    // The first start takes any free port, which the engine binds and names, so no
    // other process can take it in between; a restart asks for that port again, so
    // that links to the engine's test host stay valid.
    QProcessEnvironment environment = m_environment;
    // m_port is 0 until a start has succeeded.
    environment.insert(QStringLiteral("VESPERFLY_ENGINE_PORT"), QString::number(m_port));
    m_process.setProcessEnvironment(environment);
    // Sessions end with the engine that opened them.
    m_session.clear();
    m_lastSession.clear();
    m_process.start(TestEnvironment::buildDir() + QStringLiteral("/pyload-dist/pyLoadCore"),
                    {QStringLiteral("--configdir=") + folder()});
    if (!m_process.waitForStarted(AnswerTimeoutMs))
        return false;
    // The engine is up once it names its port; an engine that ends first is not.
    static const QRegularExpression served(QStringLiteral("^pyLoadCore: serving on port (\\d+)\n$"));
    const QDeadlineTimer deadline(AnswerTimeoutMs);
    // Output may arrive in pieces, so this waits for a whole line and gives up early when the
    // engine ends.
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running && !deadline.hasExpired())
        m_process.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)));
    // After a timeout the line is empty or partial and does not match. An engine that is merely
    // slow is then still running until kill() or the destructor ends it.
    const QRegularExpressionMatch match = served.match(QString::fromUtf8(m_process.readLine()));
    if (!match.hasMatch())
        return false;
    m_port = quint16(match.captured(1).toUInt());
    return true;
}

void EngineProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    // Until the process is seen to have finished, QProcess would refuse another start.
    m_process.waitForFinished(AnswerTimeoutMs);
}

bool EngineProcess::stop()
{
    // kill takes a session: the latest that worked, else a new one.
    if (m_lastSession.isEmpty())
        login();
    // This is the API method of that name, not kill() above: the engine shuts itself down.
    const Reply reply = post(QStringLiteral("kill"), "session=" + m_lastSession.toLatin1());
    return reply.status == 200 && m_process.waitForFinished(AnswerTimeoutMs)
           && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

EngineProcess::Reply EngineProcess::request(const QByteArray& verb, const QString& path,
                                            const QByteArray& body)
{
    return send(
        message(verb, path, "Host: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n", body));
}

QByteArray EngineProcess::message(const QByteArray& verb, const QString& path, const QByteArray& headerLines,
                                  const QByteArray& body)
{
    // The length is stated even for an empty body, as 0, so the engine knows where the request
    // ends.
    return verb + ' ' + path.toUtf8() + " HTTP/1.1\r\n" + headerLines
           + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

EngineProcess::Reply EngineProcess::send(const QByteArray& message, const QHostAddress& address)
{
    QTcpSocket socket;
    socket.connectToHost(address, m_port);
    if (!socket.waitForConnected(AnswerTimeoutMs))
        return Reply();
    // This only fills a buffer; the waiting in readReply is what sends it.
    socket.write(message);
    return readReply(socket, m_answerTimeoutMs);
}

EngineProcess::Reply EngineProcess::readReply(QTcpSocket& socket, int timeoutMs)
{
    QByteArray answer;
    const QDeadlineTimer deadline(timeoutMs);
    std::optional<Reply> reply;
    // While the connection is open, only an answer with a stated length can be complete; one
    // without a length goes on until the connection closes.
    while (!(reply = Reply::parse(answer, false)) && socket.state() == QAbstractSocket::ConnectedState
           && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)));
        answer += socket.readAll();
    }
    answer += socket.readAll();
    return reply ? *reply : Reply::parse(answer, true).value_or(Reply());
}

std::optional<EngineProcess::Reply> EngineProcess::Reply::parse(const QByteArray& answer, bool closed)
{
    const int end = answer.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    Reply reply;
    const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
    reply.status = statusLine.value(1).toInt();
    // For "HTTP/1.1 200 OK", CR LF, "Content-Length: 2", a blank line and "ok", the first CR LF is
    // at 15 and end is 34. The headers are thus 17 bytes from 17, and the body starts at 38.
    reply.headers = answer.mid(answer.indexOf("\r\n") + 2, end - answer.indexOf("\r\n") - 2);
    reply.body = answer.mid(end + 4);
    bool stated = false;
    const qsizetype length = reply.header("Content-Length").toLongLong(&stated);
    // A missing length and one that is not a number both leave stated false, so only the end of
    // the connection completes such an answer.
    if (stated ? reply.body.size() < length : !closed)
        return std::nullopt;
    return reply;
}

EngineProcess::Reply EngineProcess::post(const QString& method, const QByteArray& body)
{
    return request("POST", QStringLiteral("/api/") + method, body);
}

EngineProcess::Reply EngineProcess::call(const QString& method, const QByteArray& fields)
{
    // The fields must bring their own leading "&": session abc and "&fid=7" give
    // "session=abc&fid=7".
    return post(method, "session=" + m_session.toLatin1() + fields);
}

QJsonValue EngineProcess::testGet(const QString& pathAndQuery)
{
    return request("GET", QStringLiteral("/_test/") + pathAndQuery).json();
}

QString EngineProcess::login(const QString& password)
{
    // Only a null password means the default; an empty but non-null one is sent as it is.
    const QString typed = password.isNull() ? ProgramSettings::defaultEnginePassword() : password;
    const Reply reply = post(QStringLiteral("login"),
                             "username=Vesperfly&password=" + QUrl::toPercentEncoding(typed));
    const QJsonValue session = reply.json();
    // A failed login clears m_session but not m_lastSession, so stop() still has a session that
    // worked.
    m_session = reply.status == 200 && session.isString() ? session.toString() : QString();
    if (!m_session.isEmpty())
        m_lastSession = m_session;
    return m_session;
}

QStringList EngineProcess::query(const char* sql) const
{
    return SqliteRows::inFile(QDir(m_path).filePath(QStringLiteral("files.db")), sql);
}

QStringList EngineProcess::programRows() const
{
    return query(
        "SELECT links.name, plugin, status, package, folder, size, links.id, error FROM packages, links "
        "WHERE packages.id == links.package AND links.status != 14 ORDER BY packages.id DESC");
}

int EngineProcess::linkStatus(int linkId) const
{
    for (const QString& row : programRows()) {
        const QStringList columns = row.split(QLatin1Char('|'));
        // Column 6 is the id and column 2 the status, in the order programRows selects them. A
        // link with status 14 is left out there and so gives -1 here.
        if (columns.value(6).toInt() == linkId)
            return columns.value(2).toInt();
    }
    return -1;
}

QString EngineProcess::linkError(int linkId) const
{
    // An empty text means either no error or no such link; linkStatus tells the two apart.
    for (const QString& row : programRows()) {
        const QStringList columns = row.split(QLatin1Char('|'));
        if (columns.value(6).toInt() == linkId)
            return columns.value(7);
    }
    return QString();
}

QString EngineProcess::testUrl(const QString& pathAndQuery) const
{
    // The path is filled in last, so that percent escapes in it are not taken for placeholders.
    return QStringLiteral("http://127.0.0.1:%1/_test/%2").arg(m_port).arg(pathAndQuery);
}

QByteArray EngineProcess::textList(const QStringList& texts)
{
    QList<QByteArray> elements;
    for (const QString& text : texts)
        elements << quoted(text);
    // The texts "a b" and "c" give ["a%20b","c"], and no texts give [].
    return '[' + elements.join(',') + ']';
}

QByteArray EngineProcess::quoted(const QString& text)
{
    // Encoding keeps an "&" in the text from ending the form field; the outer quotes stay as they
    // are.
    return '"' + QUrl::toPercentEncoding(text) + '"';
}

QString EngineProcess::configFile() const
{
    return QDir(m_path).filePath(QStringLiteral("pyload.conf"));
}

QByteArray EngineProcess::readConfig() const
{
    QFile file(configFile());
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void EngineProcess::writeConfig(const QByteArray& contents) const
{
    QFile file(configFile());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The file is closed on return, which flushes it, so an engine started afterwards reads the
    // whole config.
    file.write(contents);
}

void EngineProcess::replaceInConfig(const QByteArray& text, const QByteArray& replacement) const
{
    // Every occurrence is replaced. The old contents are read completely before writeConfig
    // truncates the file.
    writeConfig(readConfig().replace(text, replacement));
}
