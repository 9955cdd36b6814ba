#pragma once

#include <QByteArray>
#include <QVariant>

class QJsonValue;

// Turns a JSON text into Qt's variant types: objects become QVariantMap, arrays
// QVariantList, integers qlonglong, other numbers double, null an invalid
// QVariant. Any JSON value is accepted at the top level, not only objects and
// arrays, since the engine answers many calls with a bare string or number.
class JsonParser
{
public:
    // The value of a text that holds exactly one JSON value. On anything else
    // *ok becomes false and the result is invalid; a valid null also gives an
    // invalid result, with *ok true.
    static QVariant parse(const QByteArray& json, bool* ok);

private:
    static QVariant toVariant(const QJsonValue& value);
};
