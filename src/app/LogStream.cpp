#include "LogStream.h"

#include <QByteArray>
#include <QMessageLogContext>
#include <QStringList>

LogStream::LogStream(QtMsgType type)
    : m_type(type)
{
}

LogStream::~LogStream()
{
    qt_message_output(m_type, QMessageLogContext(), m_text);
}

LogStream& LogStream::item(const QString& text)
{
    m_text += text;
    m_text += QLatin1Char(' ');
    return *this;
}

LogStream& LogStream::operator<<(const char* literal)
{
    return item(QString::fromUtf8(literal));
}

LogStream& LogStream::operator<<(const QString& text)
{
    return item(QLatin1Char('"') + text + QLatin1Char('"'));
}

LogStream& LogStream::operator<<(const QByteArray& bytes)
{
    return *this << QString::fromUtf8(bytes);
}

LogStream& LogStream::operator<<(const QStringList& texts)
{
    QStringList quoted;
    for (const QString& text : texts)
        quoted << QLatin1Char('"') + text + QLatin1Char('"');
    return item(QLatin1Char('(') + quoted.join(QLatin1String(", ")) + QLatin1Char(')'));
}

LogStream& LogStream::operator<<(bool value)
{
    return item(QLatin1String(value ? "true" : "false"));
}

LogStream& LogStream::operator<<(int value)
{
    return item(QString::number(value));
}
LogStream& LogStream::operator<<(unsigned int value)
{
    return item(QString::number(value));
}
LogStream& LogStream::operator<<(long value)
{
    return item(QString::number(value));
}
LogStream& LogStream::operator<<(unsigned long value)
{
    return item(QString::number(value));
}
LogStream& LogStream::operator<<(long long value)
{
    return item(QString::number(value));
}
LogStream& LogStream::operator<<(unsigned long long value)
{
    return item(QString::number(value));
}

LogStream& LogStream::operator<<(double value)
{
    // Six significant digits, as a text stream writes a double by default.
    return item(QString::number(value, 'g', 6));
}
