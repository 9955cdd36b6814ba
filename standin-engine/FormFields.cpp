#include "FormFields.h"

namespace {

QByteArray unquoted(const QByteArray& value)
{
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        return value.mid(1, value.size() - 2);
    return value;
}

bool isList(const QByteArray& value)
{
    return value.startsWith('[') && value.endsWith(']');
}

} // namespace

FormFields FormFields::parse(const QByteArray& body)
{
    FormFields fields;
    for (const QByteArray& field : body.split('&')) {
        if (field.isEmpty())
            continue;
        const int equals = field.indexOf('=');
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
    if (inner.isEmpty())
        return items;
    for (const QByteArray& element : inner.split(','))
        items << decode(unquoted(element));
    return items;
}

std::optional<QList<qint64>> FormFields::numberList(const QString& name) const
{
    const std::optional<QStringList> items = textList(name);
    if (!items)
        return std::nullopt;
    QList<qint64> numbers;
    for (const QString& item : *items) {
        const std::optional<qint64> number = toNumber(item);
        if (!number)
            return std::nullopt;
        numbers << *number;
    }
    return numbers;
}

QVariantMap FormFields::decoded() const
{
    QVariantMap result;
    for (auto field = m_raw.constBegin(); field != m_raw.constEnd(); ++field) {
        if (isList(field.value()))
            result.insert(field.key(), *textList(field.key()));
        else
            result.insert(field.key(), *text(field.key()));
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
