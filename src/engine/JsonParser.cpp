#include "JsonParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

QVariant JsonParser::parse(const QByteArray& json, bool* ok)
{
    // The document parser only takes an object or an array at the top, so the
    // text is read as the one element of an array around it. Text that is not
    // exactly one value leaves the array unparsed or with another length.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson('[' + json + ']', &error);
    const bool parsed = error.error == QJsonParseError::NoError && document.array().size() == 1;
    if (ok)
        *ok = parsed;
    return parsed ? toVariant(document.array().first()) : QVariant();
}

QVariant JsonParser::toVariant(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), toVariant(it.value()));
        return map;
    }
    case QJsonValue::Array: {
        QVariantList list;
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array)
            list.append(toVariant(element));
        return list;
    }
    case QJsonValue::Double:
        // Keeps integers apart from fractions: qlonglong for a number written
        // without fraction or exponent that fits, double otherwise.
        return value.toVariant();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QVariant();
}
