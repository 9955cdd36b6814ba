/*
 * Builds one log message from chained << calls and hands it to Qt's message handler in the
 * destructor, so a temporary stream logs at the end of its statement. The operators turn their
 * value into text and end in item(), the one place that appends to the message. Lists and variants
 * are composed whole before that, so they get a single trailing blank.
 */
#include "LogStream.h"

#include <QByteArray>
#include <QMessageLogContext>
#include <QStringList>
#include <QVariant>

namespace {

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// "(first, second)"
QString parenthesised(const QStringList& items)
{
    return QLatin1Char('(') + items.join(QLatin1String(", ")) + QLatin1Char(')');
}

// A value with its type, nested values alike, strings in plain quotes.
QString variantText(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("QVariant(Invalid)");
    QString content;
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap: {
        // Entries follow each other in key order with nothing between them: a = 1 and b = 2 give
        // QMap(("a", QVariant(int, 1))("b", QVariant(int, 2))).
        const QVariantMap map = value.toMap();
        for (auto entry = map.begin(); entry != map.end(); ++entry)
            content += QLatin1Char('(') + quoted(entry.key()) + QLatin1String(", ")
                       + variantText(entry.value()) + QLatin1Char(')');
        content = QLatin1String("QMap(") + content + QLatin1Char(')');
        break;
    }
    case QMetaType::QVariantList: {
        QStringList items;
        for (const QVariant& item : value.toList())
            items << variantText(item);
        content = parenthesised(items);
        break;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
        content = quoted(value.toString());
        break;
    // A type without a text conversion leaves the content empty, as in "QVariant(QSize, )".
    default:
        content = value.toString();
    }
    // Both markers are filled in one call, so a "%1" or "%2" inside the content stays as it is.
    return QStringLiteral("QVariant(%1, %2)").arg(QLatin1String(value.typeName()), content);
}

} // namespace

LogStream::LogStream(QtMsgType type)
    : m_type(type)
{
}

QByteArray LogStream::excerpt(const QByteArray& text)
{
    if (text.size() <= ExcerptLimit)
        return text;
    // A text of 5000 bytes becomes its first 4096 followed by "... (5000 bytes)".
    return text.left(ExcerptLimit) + "... (" + QByteArray::number(text.size()) + " bytes)";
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

// Without this overload a literal would convert to bool and be logged as "true".
LogStream& LogStream::operator<<(const char* literal)
{
    return item(QString::fromUtf8(literal));
}

LogStream& LogStream::operator<<(const QString& text)
{
    return item(quoted(text));
}

LogStream& LogStream::operator<<(const QByteArray& bytes)
{
    return *this << QString::fromUtf8(bytes);
}

LogStream& LogStream::operator<<(const QStringList& texts)
{
    QStringList items;
    for (const QString& text : texts)
        items << quoted(text);
    return item(parenthesised(items));
}

LogStream& LogStream::operator<<(const QList<int>& numbers)
{
    QStringList texts;
    for (int number : numbers)
        texts << QString::number(number);
    return item(parenthesised(texts));
}

LogStream& LogStream::operator<<(const QVariant& value)
{
    return item(variantText(value));
}

LogStream& LogStream::operator<<(bool value)
{
    return item(QLatin1String(value ? "true" : "false"));
}

LogStream& LogStream::operator<<(int value)
{
    return item(QString::number(value));
}
// Each integer type has its own overload, because a long, for one, would otherwise convert equally
// well to int, bool or double and not compile.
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

// 1234567.0 is written as 1.23457e+06.
LogStream& LogStream::operator<<(double value)
{
    // Six significant digits, as a text stream writes a double by default.
    return item(QString::number(value, 'g', 6));
}
