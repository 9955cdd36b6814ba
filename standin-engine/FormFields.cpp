/*
 * Splits a request body into named values once and interprets each value only when a reader asks
 * for it. parse fills m_raw with the bytes as they came; the readers tell a list from a text by
 * its literal brackets, strip quotes and percent-decode last. Decoding last keeps an encoded
 * comma, bracket or quote as data instead of structure. An empty optional means that the field is
 * missing, has the other shape or does not convert.
 */
#include "FormFields.h"

#include <algorithm>
#include <charconv>

namespace {

QByteArray unquoted(const QByteArray& value)
{
    // A lone quote both starts and ends the value; the size check leaves it as text.
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        return value.mid(1, value.size() - 2);
    return value;
}

bool isList(const QByteArray& value)
{
    // One byte cannot be both brackets, so a list has at least two bytes; the size() - 2 in the
    // readers relies on that.
    return value.startsWith('[') && value.endsWith(']');
}

// A bare decimal number, read without decoding: lists of ids may be long.
std::optional<qint64> plainNumber(const char* begin, const char* end)
{
    qint64 number = 0;
    const std::from_chars_result read = std::from_chars(begin, end, number);
    // from_chars stops at the first byte that is no digit, so "12%33" fails here and numberList
    // decodes it to 123 instead.
    if (read.ec != std::errc() || read.ptr != end)
        return std::nullopt;
    return number;
}

} // namespace

FormFields FormFields::parse(const QByteArray& body)
{
    FormFields fields;
    for (const QByteArray& field : body.split('&')) {
        if (field.isEmpty())
            continue;
        const int equals = field.indexOf('=');
        // Names are not percent-decoded. A field without "=" is kept with an empty value, so
        // contains finds it.
        const QByteArray name = equals < 0 ? field : field.left(equals);
        // The first of two fields with one name counts, as the session does.
        if (!fields.m_raw.contains(QString::fromLatin1(name)))
            fields.m_raw.insert(QString::fromLatin1(name), equals < 0 ? QByteArray() : field.mid(equals + 1));
    }
    return fields;
}

QString FormFields::session() const
{
    return text(QStringLiteral("session")).value_or(QString());
}

bool FormFields::contains(const QString& name) const
{
    return m_raw.contains(name);
}

std::optional<QString> FormFields::text(const QString& name) const
{
    const auto found = m_raw.constFind(name);
    if (found == m_raw.constEnd() || isList(*found))
        return std::nullopt;
    return decode(unquoted(*found));
}

std::optional<qint64> FormFields::number(const QString& name) const
{
    const std::optional<QString> value = text(name);
    return value ? toNumber(*value) : std::nullopt;
}

std::optional<QStringList> FormFields::textList(const QString& name) const
{
    const auto found = m_raw.constFind(name);
    if (found == m_raw.constEnd() || !isList(*found))
        return std::nullopt;
    const QByteArray inner = found->mid(1, found->size() - 2);
    QStringList items;
    // Splitting empty bytes would give one empty element, so "[]" has to return before that.
    if (inner.isEmpty())
        return items;
    for (const QByteArray& element : inner.split(','))
        items << decode(unquoted(element));
    return items;
}

std::optional<QList<qint64>> FormFields::numberList(const QString& name) const
{
    const auto found = m_raw.constFind(name);
    if (found == m_raw.constEnd() || !isList(*found))
        return std::nullopt;
    QList<qint64> numbers;
    if (found->size() == 2)
        return numbers;
    const char* element = found->constData() + 1;
    const char* const listEnd = found->constData() + found->size() - 1;
    // listEnd is the closing bracket; the <= also tries the empty element after a trailing comma,
    // so "[1,]" gives no list at all.
    while (element <= listEnd) {
        const char* elementEnd = std::find(element, listEnd, ',');
        std::optional<qint64> number = plainNumber(element, elementEnd);
        if (!number) // quoted, escaped or no number at all: the general way
            number = toNumber(decode(unquoted(QByteArray(element, elementEnd - element))));
        if (!number)
            return std::nullopt;
        numbers << *number;
        element = elementEnd + 1;
    }
    return numbers;
}

QVariantMap FormFields::decoded(int mostFields, qsizetype mostCharacters) const
{
    // An escape takes three bytes for a character: cut before decoding, then after.
    const auto cut = [](const QByteArray& element, qsizetype characters) {
        return decode(unquoted(element).left(characters * 3)).left(characters);
    };
    QVariantMap result;
    // m_raw is sorted by name, so the first fields are the first by name, not by place in the
    // body.
    for (auto field = m_raw.constBegin(); field != m_raw.constEnd() && result.size() < mostFields; ++field) {
        const QByteArray& value = field.value();
        if (!isList(value)) {
            result.insert(field.key().left(mostCharacters), cut(value, mostCharacters));
            continue;
        }
        QStringList items;
        qsizetype left = mostCharacters;
        const qsizetype close = value.size() - 1;
        for (qsizetype start = 1; close > 1 && start <= close && left > 0;) {
            qsizetype comma = value.indexOf(',', start);
            if (comma < 0 || comma > close)
                comma = close;
            // Whole elements while they fit; of a first one that does not, its beginning.
            const QString item = cut(value.mid(start, comma - start), left + 1);
            // item was cut to one character more than is left, so a longer one shows that it does
            // not fit: with 5 characters, "[abc,defg]" keeps "abc", has 2 left, sees "def" and
            // stops.
            if (!items.isEmpty() && item.size() > left)
                break;
            items << item.left(left);
            left -= items.last().size();
            start = comma + 1;
        }
        result.insert(field.key().left(mostCharacters), items);
    }
    return result;
}

QString FormFields::decode(const QByteArray& element)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(element));
}

std::optional<qint64> FormFields::toNumber(const QString& text)
{
    bool ok = false;
    const qint64 number = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}
