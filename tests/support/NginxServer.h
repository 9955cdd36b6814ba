#pragma once

#include "TestChildProcess.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTemporaryDir>

// A real web server, nginx in a process of its own, on 127.0.0.1 at a free
// port, serving the files of a folder of its own under three paths that differ
// in what the server offers for the same file:
//   /files/<name>      ranges, a strong ETag and Last-Modified (nginx's defaults);
//   /no-ranges/<name>  the whole file (200) to every range request;
//   /dated/<name>      no ETag, only Last-Modified.
// "?rate=<bytes per second>" sends an answer at that pace, after its first
// "&after=<bytes>" as fast as they go. Every answer is logged with the body bytes
// the server sent, also for a connection the client closed early. The server
// ends with this object.
class NginxServer
{
public:
    struct Answer
    {
        QString path;
        int status = 0;
        qint64 bytes = 0; // body bytes sent
        QByteArray range; // the request's Range header, empty without one
    };

    NginxServer();
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Starts the server (on the port it had, when it ran before); empty, or why it
    // did not start.
    QString start();
    // Ends the server at once, as a crash would; the answers it was sending end
    // without their rest.
    void kill();

    // "http://127.0.0.1:<port>/<path>"
    QString url(const QString& path) const;
    // The file served as "<prefix>/<name>".
    QString filePath(const QString& name) const;
    // Writes a file to serve, with that time as its modification time, which
    // the ETag and Last-Modified are made of.
    bool serve(const QString& name, const QByteArray& contents, const QDateTime& modified) const;
    // The answers logged so far, oldest first.
    QList<Answer> answers() const;
    // The body bytes sent for this path so far.
    qint64 bytesSent(const QString& path) const;

private:
    bool writeConfig() const;

    QTemporaryDir m_folder;
    TestChildProcess m_process;
    quint16 m_port = 0;
};
