#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The engine's pyload.conf as the program reads and edits it before the engine
// starts: the port of its web interface, the option `port` of the section
// `webinterface`. Every other byte of the file stays as it is.
class EngineConfigFile
{
public:
    explicit EngineConfigFile(const QString& path);

    // None when the file cannot be read or names no port from 1 to 65535.
    std::optional<quint16> port() const;
    bool setPort(quint16 port);

private:
    // The file's lines, each without its line feed (a carriage return stays).
    QStringList lines() const;
    // The index of the port's line among `lines`.
    static std::optional<int> portLine(const QStringList& lines);

    QString m_path;
};
