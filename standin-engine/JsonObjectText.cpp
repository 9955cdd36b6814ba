/*
 * Appends one JSON object field by field to a byte buffer that starts as "{". The add methods
 * write name and value and return the object for chaining; take closes it. Field order and
 * distinct names are up to the caller.
 */
#include "JsonObjectText.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Text that goes into a JSON string as its UTF-8 bytes, unescaped.
bool isPlain(const QString& text)
{
    // Characters beyond U+FFFF are surrogate pairs here, so text with them goes to QJsonDocument
    // as well.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c == QLatin1Char('"') || c == QLatin1Char('\\') || c.isSurrogate())
            return false;
    }
    return true;
}

} // namespace

JsonObjectText& JsonObjectText::add(const char* name, qint64 value)
{
    addName(name);
    m_bytes += QByteArray::number(value);
    return *this;
}

JsonObjectText& JsonObjectText::add(const char* name, const QString& value)
{
    addName(name);
    m_bytes += quoted(value);
    return *this;
}

JsonObjectText& JsonObjectText::add(const char* name, const QList<int>& values)
{
    addName(name);
    m_bytes += '[';
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            m_bytes += ',';
        m_bytes += QByteArray::number(values.at(i));
    }
    m_bytes += ']';
    return *this;
}

JsonObjectText& JsonObjectText::addNull(const char* name)
{
    addName(name);
    m_bytes += "null";
    return *this;
}

QByteArray JsonObjectText::take()
{
    m_bytes += '}';
    // The buffer starts over with "{", so the same object can build the next text.
    return std::exchange(m_bytes, QByteArray("{"));
}

QByteArray JsonObjectText::quoted(const QString& text)
{
    if (isPlain(text))
        return '"' + text.toUtf8() + '"';
    // Escapes are rare in names and errors; QJsonDocument writes them.
    const QByteArray wrapped = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

void JsonObjectText::addName(const char* name)
{
    if (m_bytes.size() > 1)
        m_bytes += ',';
    m_bytes += '"';
    // The name is not escaped: it must hold no quote, backslash or control character.
    m_bytes += name;
    m_bytes += "\":";
}
