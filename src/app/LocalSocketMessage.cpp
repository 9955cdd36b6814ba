/*
 * Writes one text as bytes and reads it back; expectedSize tells from the length field when enough
 * has arrived for decode.
 */
#include "LocalSocketMessage.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

namespace {

constexpr int StreamVersion = QDataStream::Qt_4_0; // version 7
constexpr quint32 NullText = 0xffffffff;

} // namespace

static_assert(StreamVersion == 7, "the channel speaks data stream version 7");

QByteArray LocalSocketMessage::encode(const QString& text)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(StreamVersion);
    stream << text;
    return bytes;
}

std::optional<qsizetype> LocalSocketMessage::expectedSize(const QByteArray& bytes)
{
    if (bytes.size() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(bytes.constData());
    // A null text is its length field alone, 4 bytes; "ab" has length 4 and takes 8.
    return length == NullText ? 4 : 4 + qsizetype(length);
}

QString LocalSocketMessage::decode(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    stream.setVersion(StreamVersion);
    QString text;
    stream >> text;
    // Null stays reserved for a null text that arrived whole.
    if (stream.status() != QDataStream::Ok)
        return QString(QLatin1String(""));
    return text;
}
