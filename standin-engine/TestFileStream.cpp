/*
 * Sends a made-up file over a socket in pieces and then closes the connection. writeMore does the
 * work, called by start, by the socket when it has written bytes, and by the timer when there is a
 * rate.
 */
#include "TestFileStream.h"

#include <QTcpSocket>

namespace {

const qint64 ChunkBytes = 64 * 1024;
// Bytes left in the socket's buffer before more are added.
const qint64 BufferedBytes = 256 * 1024;

} // namespace

TestFileStream::TestFileStream(QTcpSocket* socket, qint64 size, qint64 rate)
    : QObject(socket)
    , m_socket(socket)
    , m_size(qMax<qint64>(size, 0))
    , m_rate(qMax<qint64>(rate, 0))
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &TestFileStream::writeMore);
    connect(socket, &QTcpSocket::bytesWritten, this, &TestFileStream::writeMore);
}

void TestFileStream::start(const QByteArray& head)
{
    m_socket->write(head);
    m_clock.start();
    if (m_rate > 0)
        m_timer.start();
    writeMore();
}

QByteArray TestFileStream::body(qint64 offset, qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    // Counting from offset carries the pattern across pieces: a full piece of 65536 bytes moves it
    // by 25, so a lost one shows.
    for (qint64 i = 0; i < length; ++i)
        bytes[i] = char((offset + i) % 251);
    return bytes;
}

void TestFileStream::writeMore()
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (m_sent == m_size) {
        m_timer.stop();
        m_socket->disconnectFromHost();
        return;
    }
    if (m_socket->bytesToWrite() > BufferedBytes)
        return;
    qint64 allowed = m_size - m_sent;
    // At 100000 bytes per second, 500 ms allow 50000 bytes in all, less those already sent.
    if (m_rate > 0)
        allowed = qMin(allowed, m_rate * m_clock.elapsed() / 1000 - m_sent);
    const qint64 length = qMin(allowed, ChunkBytes);
    if (length <= 0)
        return;
    m_socket->write(body(m_sent, length));
    m_sent += length;
    if (m_sent == m_size)
        writeMore();
}
