/*
 * Finds options in the engine's configuration text by their position and replaces only their
 * values. Each call reads the file afresh and splits it into lines, which options() turns into
 * records of key, line and value range. Reading cuts the value out of that range; editing puts
 * another in its place and writes all lines back. A file that cannot be opened has no lines, and
 * therefore no options.
 */
#include "EngineConfigFile.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// Matches an unindented header such as webinterface - "Web": and captures the name before the
// dash.
const QRegularExpression sectionLine(QStringLiteral(R"(^(\w+) - "[^"]*":\r?$)"));
// Matches a tab, a type, a name, a quoted description and a value: in int port : "Port" = 8000 the
// captures are "port" and "8000". The carriage return stays outside the value, so replacing the
// value keeps the line end.
const QRegularExpression optionLine(QStringLiteral(R"(^\t\S+ (\w+) : "[^"]*" = ([^\r]*)\r?$)"));
const QString PortKey = QStringLiteral("webinterface/port");
const QString HostKey = QStringLiteral("webinterface/host");

} // namespace

EngineConfigFile::EngineConfigFile(const QString& path)
    : m_path(path)
{
}

QStringList EngineConfigFile::lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A final line feed yields an empty last element, so joining the lines with line feeds
    // restores it.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

QList<EngineConfigFile::Option> EngineConfigFile::options(const QStringList& lines)
{
    QList<Option> found;
    QString section;
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch header = sectionLine.match(lines[i]);
        if (header.hasMatch()) {
            section = header.captured(1);
            continue;
        }
        const QRegularExpressionMatch option = optionLine.match(lines[i]);
        // An option ahead of the first section header has no full key and is skipped.
        if (option.hasMatch() && !section.isEmpty())
            found.append(Option{section + QLatin1Char('/') + option.captured(1), i,
                                int(option.capturedStart(2)), int(option.capturedLength(2))});
    }
    return found;
}

std::optional<EngineConfigFile::Option> EngineConfigFile::option(const QList<Option>& options,
                                                                 const QString& key)
{
    // With a key present twice, the first one counts.
    for (const Option& option : options) {
        if (option.key == key)
            return option;
    }
    return std::nullopt;
}

std::optional<QString> EngineConfigFile::value(const QString& key) const
{
    const QStringList all = lines(m_path);
    const std::optional<Option> found = option(options(all), key);
    if (!found)
        return std::nullopt;
    return all[found->line].mid(found->valueStart, found->valueLength);
}

std::optional<quint16> EngineConfigFile::port() const
{
    bool isNumber = false;
    const uint port = value(PortKey).value_or(QString()).toUInt(&isNumber);
    // A missing option arrives here as empty text, which is no number, so it ends like "abc", "0"
    // or "70000": no port.
    if (!isNumber || port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

bool EngineConfigFile::setPort(quint16 port)
{
    QStringList all = lines(m_path);
    const std::optional<Option> found = option(options(all), PortKey);
    if (!found)
        return false;
    // The range was measured in these same lines, so nothing may change them in between.
    all[found->line].replace(found->valueStart, found->valueLength, QString::number(port));
    return write(all);
}

QString EngineConfigFile::host() const
{
    return value(HostKey).value_or(QString());
}

QStringList EngineConfigFile::missingOptions(const QString& templatePath) const
{
    const QList<Option> own = options(lines(m_path));
    QStringList missing;
    for (const Option& wanted : options(lines(templatePath))) {
        if (!option(own, wanted.key))
            missing << wanted.key;
    }
    return missing;
}

bool EngineConfigFile::repairFrom(const QString& templatePath)
{
    // The template supplies layout, comments and order, the old file only its values; an option
    // the template lacks is not carried over.
    const QStringList own = lines(m_path);
    QHash<QString, QString> values;
    for (const Option& option : options(own))
        values.insert(option.key, own[option.line].mid(option.valueStart, option.valueLength));
    QStringList repaired = lines(templatePath);
    // The ranges are measured before any replacement. They stay valid because a line holds one
    // option at most, so a longer value shifts no other range.
    for (const Option& option : options(repaired)) {
        const auto kept = values.constFind(option.key);
        if (kept != values.constEnd())
            repaired[option.line].replace(option.valueStart, option.valueLength, *kept);
    }
    return write(repaired);
}

// The engine may read the file at any moment after its start: never half of it.
bool EngineConfigFile::write(const QStringList& lines) const
{
    // QSaveFile writes to a temporary file and replaces the real one on commit; if a step fails
    // before that, the old file stays.
    QSaveFile file(m_path);
    return file.open(QIODevice::WriteOnly) && file.write(lines.join(QLatin1Char('\n')).toUtf8()) >= 0
           && file.commit();
}
