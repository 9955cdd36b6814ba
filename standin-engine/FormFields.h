#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// The fields of one API request body, as the program writes them:
//
//     session=<id>&name=value&name=value
//
// The body is split on every literal "&" and each field at its first "=". Values
// stay encoded until they are read: literal "[", "]", "," and '"' are structure,
// one pair of outer quotes is stripped, and each element is then percent-decoded
// once ("+" stays a plus). Nothing else is unescaped, so a password or a captcha
// answer arrives exactly as typed.
class FormFields
{
public:
    static FormFields parse(const QByteArray& body);

    // The value of the "session" field, empty when there is none.
    QString session() const;
    bool contains(const QString& name) const;

    // Text: the value with one pair of outer quotes stripped, percent-decoded.
    std::optional<QString> text(const QString& name) const;
    // A bare (or quoted) decimal number, a minus sign allowed.
    std::optional<qint64> number(const QString& name) const;
    // A list "[...]" of texts or numbers; "[]" is an empty list.
    std::optional<QStringList> textList(const QString& name) const;
    std::optional<QList<qint64>> numberList(const QString& name) const;

    // The first `mostFields` fields decoded, lists as lists of texts and the rest
    // as texts, each cut to at most `mostCharacters` characters (a list keeps its
    // first whole elements up to that many characters in all).
    QVariantMap decoded(int mostFields, qsizetype mostCharacters) const;

private:
    static QString decode(const QByteArray& element);
    static std::optional<qint64> toNumber(const QString& text);

    QMap<QString, QByteArray> m_raw;
};
