/*
 * Keeps a configuration file in memory as its lines, with an index from section and option to the
 * line and column where the value starts. load fills both and has to run before a lookup can find
 * anything. setValue replaces only the tail of one line and then writes the whole file, so lines
 * that are no options survive and the index stays valid.
 */
#include "EngineConfig.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

bool EngineConfig::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    static const QRegularExpression sectionLine(QStringLiteral(R"(^(\w+) - "[^"]*":$)"));
    // A tab, then int port : "Port" = 8000 gives the type int, the name port and a value that
    // starts at column 21.
    static const QRegularExpression optionLine(QStringLiteral(R"(^\t(\S+) (\w+) : "[^"]*" = (.*)$)"));

    m_path = path;
    m_lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The final line end leaves an empty last piece. Kept, it would add a blank line at each save,
    // which ends every line itself.
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();
    m_options.clear();
    QString section;
    for (int i = 0; i < m_lines.size(); ++i) {
        // Without this, a CRLF file would match no section line, and its values would end in a
        // carriage return.
        if (m_lines[i].endsWith(QLatin1Char('\r')))
            m_lines[i].chop(1);
        const QRegularExpressionMatch header = sectionLine.match(m_lines[i]);
        if (header.hasMatch()) {
            section = header.captured(1);
            continue;
        }
        const QRegularExpressionMatch option = optionLine.match(m_lines[i]);
        // Options before the first section are not indexed; of two with the same name in a
        // section, the later one counts.
        if (option.hasMatch() && !section.isEmpty())
            m_options.insert(key(section, option.captured(2)),
                             Option{option.captured(1), i, int(option.capturedStart(3))});
    }
    if (m_options.isEmpty()) {
        *error = QStringLiteral("%1 holds no options").arg(path);
        return false;
    }
    return true;
}

std::optional<QString> EngineConfig::value(const QString& section, const QString& option) const
{
    const auto found = m_options.constFind(key(section, option));
    if (found == m_options.constEnd())
        return std::nullopt;
    // An option with nothing after the equals sign gives an empty string, which callers can tell
    // from the nullopt of an unknown one.
    return m_lines.at(found->line).mid(found->valueStart);
}

QString EngineConfig::text(const QString& section, const QString& option) const
{
    return value(section, option).value_or(QString());
}

bool EngineConfig::flag(const QString& section, const QString& option) const
{
    return isTrue(text(section, option));
}

// The fallback covers an unknown option as well as an empty or non-numeric value; a stored 0 is
// returned as 0.
qint64 EngineConfig::number(const QString& section, const QString& option, qint64 fallback) const
{
    bool ok = false;
    const qint64 result = text(section, option).toLongLong(&ok);
    return ok ? result : fallback;
}

bool EngineConfig::setValue(const QString& section, const QString& option, const QString& value,
                            QString* error)
{
    const auto found = m_options.constFind(key(section, option));
    if (found == m_options.constEnd()) {
        *error = QStringLiteral("unknown option %1.%2").arg(section, option);
        return false;
    }
    const std::optional<QString> stored = cast(found->type, option, value, error);
    if (!stored)
        return false;
    // Kept so that a failed save can be undone and memory goes on matching the file.
    const QString previous = m_lines[found->line];
    m_lines[found->line] = previous.left(found->valueStart) + *stored;
    if (save(error))
        return true;
    m_lines[found->line] = previous;
    return false;
}

bool EngineConfig::isTrue(const QString& value)
{
    static const QStringList yes{QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("on"),
                                 QStringLiteral("yes")};
    return yes.contains(value.trimmed().toLower());
}

QString EngineConfig::key(const QString& section, const QString& option)
{
    // Names come from single lines, so none holds a line break, and "a" with "bc" cannot meet "ab"
    // with "c".
    return section + QLatin1Char('\n') + option;
}

std::optional<QString> EngineConfig::cast(const QString& type, const QString& option, const QString& value,
                                          QString* error)
{
    // A line break would split the value, and its rest could be read as another option at the next
    // load.
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) {
        *error = QStringLiteral("a value cannot hold a line break");
        return std::nullopt;
    }
    // Never fails: text that isTrue does not know becomes False.
    if (type == QLatin1String("bool"))
        return isTrue(value) ? QStringLiteral("True") : QStringLiteral("False");
    if (type == QLatin1String("int")) {
        bool ok = false;
        const qint64 number = value.trimmed().toLongLong(&ok);
        if (!ok) {
            *error = QStringLiteral("not a number: %1").arg(value);
            return std::nullopt;
        }
        // Every "port" option is a TCP port; a file with another would keep the
        // engine from starting.
        if (option == QLatin1String("port") && (number < 1 || number > 65535)) {
            *error = QStringLiteral("a port lies between 1 and 65535: %1").arg(value);
            return std::nullopt;
        }
        return QString::number(number);
    }
    // A type with semicolons lists the allowed values, compared exactly: "low;high" takes "low"
    // but not "Low".
    if (type.contains(QLatin1Char(';')) && !type.split(QLatin1Char(';')).contains(value)) {
        *error = QStringLiteral("%1 is not one of %2").arg(value, type);
        return std::nullopt;
    }
    return value;
}

bool EngineConfig::save(QString* error) const
{
    QSaveFile file(m_path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write((m_lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toUtf8());
        // QSaveFile replaces the old file only here, and commit also fails after a failed write,
        // so write needs no check of its own.
        if (file.commit())
            return true;
    }
    *error = QStringLiteral("cannot write %1: %2").arg(m_path, file.errorString());
    return false;
}
