#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The engine's pyload.conf as the program reads and edits it before the engine
// starts: the host and port of its web interface (the options `host` and `port`
// of the section `webinterface`), and the repair of a file that lost options of
// the template. Every other byte of the file stays as it is.
class EngineConfigFile
{
public:
    explicit EngineConfigFile(const QString& path);

    // None when the file cannot be read or names no port from 1 to 65535.
    std::optional<quint16> port() const;
    bool setPort(quint16 port);
    // Empty when the file names none.
    QString host() const;

    // The options of the template at `templatePath` ("section/option") that the
    // file lacks. A last line without its line end counts like any other: an
    // editor may save the file that way.
    QStringList missingOptions(const QString& templatePath) const;
    // Writes the template with the file's own value of each option it has.
    bool repairFrom(const QString& templatePath);

private:
    struct Option
    {
        QString key; // "section/option"
        int line;    // among `lines`
        int valueStart;
        int valueLength;
    };

    // The lines of the file at `path`, each without its line feed (a carriage
    // return stays); the last is what follows the last line feed.
    static QStringList lines(const QString& path);
    static QList<Option> options(const QStringList& lines);
    static std::optional<Option> option(const QList<Option>& options, const QString& key);
    std::optional<QString> value(const QString& key) const;
    bool write(const QStringList& lines) const;

    QString m_path;
};
