/*
 * Relays bytes between paired sockets and picks API request lines out of the request direction.
 * accept pairs each incoming connection with an outgoing one, pass forwards what has arrived, and
 * count scans it together with the tail kept from earlier reads. The socket work runs on m_thread;
 * m_counts is shared with the caller of take and is touched only under m_mutex.
 */
#include "EngineCallCounter.h"

#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace {

// Form bodies are percent-encoded, so these only ever begin a request line.
const QByteArray postLine("POST /api/");
const QByteArray getLine("GET /api/");

} // namespace

EngineCallCounter::EngineCallCounter(quint16 enginePort)
    : m_enginePort(enginePort)
{
    m_clock.start();
    m_server = new QTcpServer;
    m_server->moveToThread(&m_thread);
    connect(m_server, &QTcpServer::newConnection, m_server, [this] { accept(); });
    connect(&m_thread, &QThread::finished, m_server, &QObject::deleteLater);
    m_thread.start();
    // Listening has to start on the server's own thread. Blocking until it is done means m_port is
    // set before the constructor returns, so port() can read it without a lock.
    QMetaObject::invokeMethod(
        m_server,
        [this] {
            if (m_server->listen(QHostAddress::LocalHost))
                m_port = m_server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

EngineCallCounter::~EngineCallCounter()
{
    // The slots use this object's members, so the thread must have ended before those are
    // destroyed.
    m_thread.quit();
    m_thread.wait();
}

EngineCallCounter::Counts EngineCallCounter::take()
{
    QMutexLocker locker(&m_mutex);
    return std::exchange(m_counts, Counts());
}

void EngineCallCounter::accept()
{
    while (QTcpSocket* program = m_server->nextPendingConnection()) {
        {
            QMutexLocker locker(&m_mutex);
            ++m_counts.connections;
        }
        // Goes with the program's connection. Bytes written before it is
        // connected wait in its buffer.
        auto* engine = new QTcpSocket(program);
        engine->connectToHost(QHostAddress::LocalHost, m_enginePort);
        // Each connection keeps its own tail, held alive by the slot's lambda; replies pass null
        // instead and are not counted.
        auto carry = std::make_shared<QByteArray>();
        connect(program, &QTcpSocket::readyRead, program,
                [this, program, engine, carry] { pass(program, engine, carry.get()); });
        connect(engine, &QTcpSocket::readyRead, program,
                [this, program, engine] { pass(engine, program, nullptr); });
        connect(engine, &QTcpSocket::disconnected, program, [program] { program->disconnectFromHost(); });
        connect(program, &QTcpSocket::disconnected, program, [program, engine] {
            engine->disconnectFromHost();
            program->deleteLater();
        });
    }
}

void EngineCallCounter::pass(QTcpSocket* from, QTcpSocket* to, QByteArray* carry)
{
    const QByteArray bytes = from->readAll();
    // What comes after the other side has closed goes nowhere.
    if (to->state() != QAbstractSocket::UnconnectedState && to->state() != QAbstractSocket::ClosingState)
        to->write(bytes);
    if (!carry)
        return;
    carry->append(bytes);
    *carry = carry->mid(count(*carry));
}

qsizetype EngineCallCounter::count(const QByteArray& bytes)
{
    const qint64 now = m_clock.elapsed();
    // A request line whose method name the next read completes is counted then.
    qsizetype unfinished = qMax<qsizetype>(0, bytes.size() - (postLine.size() - 1));
    // The 9 bytes kept by default are too short for a request line plus the character that ends
    // its method, so no counted call is met again.
    QMutexLocker locker(&m_mutex);
    for (const QByteArray& line : {postLine, getLine}) {
        for (qsizetype at = bytes.indexOf(line); at >= 0; at = bytes.indexOf(line, at + 1)) {
            const qsizetype start = at + line.size();
            qsizetype end = start;
            while (end < bytes.size() && bytes.at(end) != ' ' && bytes.at(end) != '?')
                ++end;
            // With "GET /api/statusDow" in the buffer the method runs to the end, so unfinished
            // drops from 9 to 0 and the whole line waits for the next read.
            if (end == bytes.size()) {
                unfinished = qMin(unfinished, at);
                continue;
            }
            const QString method = QString::fromLatin1(bytes.mid(start, end - start));
            ++m_counts.byMethod[method];
            if (method == QLatin1String("statusDownloads"))
                m_counts.statusTimesMs.append(now);
        }
    }
    return unfinished;
}
