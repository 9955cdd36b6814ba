#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// pyload.conf: ten sections of typed options in the engine's own text format,
//
//     version: 1
//
//     general - "General":
//     	folder download_folder : "Download Folder" = Downloads
//
// read whole and written back whole on every change, with CR LF line ends and
// every line the engine does not change kept as it was.
class EngineConfig
{
public:
    bool load(const QString& path, QString* error);

    // The value as written in the file; nothing for an unknown option.
    std::optional<QString> value(const QString& section, const QString& option) const;
    QString text(const QString& section, const QString& option) const;
    bool flag(const QString& section, const QString& option) const;
    qint64 number(const QString& section, const QString& option, qint64 fallback) const;

    // Casts the value by the option's type (bool: 1, true, on, yes in any case are
    // True, anything else False; int: a decimal number, for a port 1 to 65535; a
    // choice: one of its values) and writes the file at once. False with the reason
    // when the option is unknown, the value does not fit or the file cannot be
    // written.
    bool setValue(const QString& section, const QString& option, const QString& value, QString* error);

    static bool isTrue(const QString& value);

private:
    struct Option
    {
        QString type;
        int line;
        int valueStart;
    };

    static QString key(const QString& section, const QString& option);
    static std::optional<QString> cast(const QString& type, const QString& option, const QString& value,
                                       QString* error);
    bool save(QString* error) const;

    QString m_path;
    QStringList m_lines;
    QHash<QString, Option> m_options;
};
