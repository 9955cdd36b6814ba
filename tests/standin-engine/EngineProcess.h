#pragma once

#include "TestChildProcess.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonValue>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

class QTcpSocket;

// The real engine process (<build>/pyload-dist/pyLoadCore) on a config folder of
// its own, made from the program's templates, in test mode on a free port that
// the engine picks itself at its first start, and a plain HTTP client for it. The
// engine is killed when the object goes.
class EngineProcess
{
public:
    struct Reply
    {
        int status = 0;     // 0: no answer at all
        QByteArray headers; // the header lines, CR LF separated
        QByteArray body;

        QByteArray header(const QByteArray& name) const;
        QJsonValue json() const;
        // The answer that `answer` begins with, once it is all there: its head and
        // as many body bytes as it states, or, stating none, everything up to the
        // end of the connection (`closed`).
        static std::optional<Reply> parse(const QByteArray& answer, bool closed);
    };

    // The config folder is a temporary one of its own unless one is given.
    explicit EngineProcess(const QString& folder = QString());
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    QString folder() const { return m_path; }
    // The port the engine serves on, known once it has started.
    quint16 port() const { return m_port; }
    QProcess& process() { return m_process; }
    // Added to the engine's environment at the next start.
    void setEnvironment(const QString& name, const QString& value);
    // The most files (and sockets) the engine may have open, from the next start.
    void setFileLimit(int files);
    static constexpr int DefaultAnswerTimeoutMs = 10000;
    // How long a request waits for its answer (DefaultAnswerTimeoutMs unless set).
    void setAnswerTimeout(int milliseconds) { m_answerTimeoutMs = milliseconds; }
    // From the next start the engine runs in a mount namespace of its own (and a
    // user namespace, so that no privilege is needed) where `folder`, which must
    // exist, is a tmpfs of that many bytes: a disk that fills up.
    void mountTmpfs(const QString& folder, qint64 bytes);

    // Starts the engine and waits until it answers; false when it does not.
    bool start();
    // Ends the engine at once, as a crash would.
    void kill();
    // Asks the engine to end through its API, with the session of the last login
    // that succeeded since it started (logging in when there was none), and waits
    // for it; true when it ended normally.
    bool stop();
    bool restart() { return stop() && start(); }

    Reply request(const QByteArray& verb, const QString& path, const QByteArray& body = QByteArray());
    // Sends a whole HTTP request as it is written on a connection of its own and
    // reads the answer.
    Reply send(const QByteArray& message,
               const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    // The next answer on a connection, waited for up to `timeoutMs`.
    static Reply readReply(QTcpSocket& socket, int timeoutMs = DefaultAnswerTimeoutMs);
    // A request with a form body, with these header lines (each ending in CR LF)
    // before the body's length.
    static QByteArray message(const QByteArray& verb, const QString& path, const QByteArray& headerLines,
                              const QByteArray& body);
    Reply post(const QString& method, const QByteArray& body);
    // A call with the session of the last login: "session=<id>" followed by `fields`.
    Reply call(const QString& method, const QByteArray& fields = QByteArray());
    QJsonValue testGet(const QString& pathAndQuery);

    // Logs in as the engine user and keeps the session; empty on failure.
    QString login(const QString& password = QString());
    QString session() const { return m_session; }

    // Rows of a query on the engine's files.db, columns joined by "|".
    QStringList query(const char* sql) const;
    // The link rows as the program reads them: name|plugin|status|package|folder|size|id|error.
    QStringList programRows() const;
    // The status column of one link, or -1 when there is no such link.
    int linkStatus(int linkId) const;
    QString linkError(int linkId) const;

    // A URL of the engine's own test host.
    QString testUrl(const QString& pathAndQuery) const;
    // The form value of a list of texts, as the program writes it.
    static QByteArray textList(const QStringList& texts);
    static QByteArray quoted(const QString& text);

    QString configFile() const;
    QByteArray readConfig() const;
    void writeConfig(const QByteArray& contents) const;
    // Replaces a text in pyload.conf (while the engine is not running).
    void replaceInConfig(const QByteArray& text, const QByteArray& replacement) const;

private:
    QTemporaryDir m_temporary;
    QString m_path;
    quint16 m_port = 0;
    TestChildProcess m_process;
    QProcessEnvironment m_environment;
    QString m_session;
    int m_answerTimeoutMs;
    QString m_lastSession; // of the last login that succeeded
};
