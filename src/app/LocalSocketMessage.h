#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The one message a connection of the single-instance channel carries: a text
// serialised by QDataStream version 7 (a big-endian 32-bit byte count, then the
// UTF-16 code units, big-endian). The version is fixed on both ends so that the
// bytes never depend on the Qt version of either side.
class LocalSocketMessage
{
public:
    static constexpr qsizetype MaximumSize = 1024 * 1024;

    static QByteArray encode(const QString& text);

    // How many bytes the message starting at `bytes` takes in all, once its
    // length field has arrived.
    static std::optional<qsizetype> expectedSize(const QByteArray& bytes);

    // The text of the bytes that arrived; a message whose bytes are not all
    // there reads as an empty text.
    static QString decode(const QByteArray& bytes);
};
