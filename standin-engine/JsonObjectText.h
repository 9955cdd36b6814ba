#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// One JSON object of an API answer, written straight into its bytes. The bytes
// are those QJsonDocument's compact form gives the same object (no blanks, "/"
// not escaped), provided the fields are added in the order of their names,
// which is the order QJsonObject keeps them in.
class JsonObjectText
{
public:
    JsonObjectText& add(const char* name, qint64 value);
    JsonObjectText& add(const char* name, const QString& value);
    JsonObjectText& add(const char* name, const QList<int>& values);
    JsonObjectText& addNull(const char* name);
    // The object, closed.
    QByteArray take();

    // A JSON string.
    static QByteArray quoted(const QString& text);

private:
    void addName(const char* name);

    QByteArray m_bytes = QByteArray("{");
};
