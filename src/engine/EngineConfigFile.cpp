#include "EngineConfigFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

const QRegularExpression sectionLine(QStringLiteral(R"(^(\w+) - "[^"]*":\r?$)"));
const QRegularExpression portOption(QStringLiteral(R"(^\tint port : "[^"]*" = (\d+)\r?$)"));

} // namespace

EngineConfigFile::EngineConfigFile(const QString& path)
    : m_path(path)
{
}

QStringList EngineConfigFile::lines() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

std::optional<int> EngineConfigFile::portLine(const QStringList& lines)
{
    QString section;
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch header = sectionLine.match(lines[i]);
        if (header.hasMatch())
            section = header.captured(1);
        else if (section == QLatin1String("webinterface") && portOption.match(lines[i]).hasMatch())
            return i;
    }
    return std::nullopt;
}

std::optional<quint16> EngineConfigFile::port() const
{
    const QStringList all = lines();
    const std::optional<int> line = portLine(all);
    if (!line)
        return std::nullopt;
    bool isNumber = false;
    const uint port = portOption.match(all[*line]).captured(1).toUInt(&isNumber);
    if (!isNumber || port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

bool EngineConfigFile::setPort(quint16 port)
{
    QStringList all = lines();
    const std::optional<int> line = portLine(all);
    if (!line)
        return false;
    const QRegularExpressionMatch value = portOption.match(all[*line]);
    all[*line].replace(value.capturedStart(1), value.capturedLength(1), QString::number(port));
    // The engine may read the file at any moment after its start: never half of it.
    QSaveFile file(m_path);
    return file.open(QIODevice::WriteOnly) && file.write(all.join(QLatin1Char('\n')).toUtf8()) >= 0
           && file.commit();
}
