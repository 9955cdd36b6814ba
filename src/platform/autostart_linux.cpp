#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

namespace {

// Characters that the desktop-entry specification reserves in a command line: an
// argument holding one of them must be quoted.
const QString reservedCharacters = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");

// Inside double quotes, these stand for themselves only behind a backslash.
const QString escapedInQuotes = QStringLiteral("\"`$\\");

QString quoted(const QString& argument)
{
    QString text = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (escapedInQuotes.contains(c))
            text += QLatin1Char('\\');
        text += c;
    }
    return text + QLatin1Char('"');
}

bool needsQuotes(const QString& argument)
{
    if (argument.isEmpty())
        return true;
    for (const QChar c : argument) {
        if (reservedCharacters.contains(c))
            return true;
    }
    return false;
}

// One argument of the Exec key: a percent sign would start a field code.
QString execArgument(const QString& argument, bool alwaysQuoted)
{
    QString text = alwaysQuoted || needsQuotes(argument) ? quoted(argument) : argument;
    return text.replace(QLatin1Char('%'), QLatin1String("%%"));
}

// A value of string type as the file holds it: the escapes that every key's
// value is read with.
QString escapedValue(const QString& value)
{
    QString text;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            text += QLatin1String("\\\\");
            break;
        case '\n':
            text += QLatin1String("\\n");
            break;
        case '\t':
            text += QLatin1String("\\t");
            break;
        case '\r':
            text += QLatin1String("\\r");
            break;
        default:
            text += c;
        }
    }
    return text;
}

// The program's path is always quoted, so that a folder with blanks can never
// split it, whatever its name holds.
QString execLine(const QString& program, const QStringList& arguments)
{
    QStringList parts{execArgument(program, true)};
    for (const QString& argument : arguments)
        parts.append(execArgument(argument, false));
    return escapedValue(parts.join(QLatin1Char(' ')));
}

} // namespace

QString autostartEntryFile(const QString& name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QLatin1String("/autostart/") + name + QLatin1String(".desktop");
}

bool setAutostartEntry(const QString& name, const QString& program, const QStringList& arguments)
{
    const QString path = autostartEntryFile(name);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QString entry = QLatin1String("[Desktop Entry]\nType=Application\nName=") + escapedValue(name)
                          + QLatin1String("\nExec=") + execLine(program, arguments) + QLatin1Char('\n');
    // Written whole or not at all: a desktop that reads a half-written entry at
    // logon would start something else.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = entry.toUtf8();
    return file.write(bytes) == bytes.size() && file.commit();
}

bool removeAutostartEntry(const QString& name)
{
    const QString path = autostartEntryFile(name);
    return QFile::remove(path) || !QFileInfo::exists(path);
}

bool hasAutostartEntry(const QString& name)
{
    return QFileInfo::exists(autostartEntryFile(name));
}

} // namespace platform
