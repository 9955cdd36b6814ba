#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <type_traits>

class QByteArray;
class QVariant;

// Composes one log message the way the program's log has always read: every item
// is followed by one blank, text values stand in plain double quotes (nothing is
// escaped), numbers are decimal and enumerations are written as their numbers.
// The message is handed to Qt's message handler when the stream goes away.
//
//     LogStream(QtWarningMsg) << "could not remove pyload config" << path;
//
// gives `could not remove pyload config "/home/u/.local/share/Vesperfly/pyload.conf" `.
// A message that is one fixed text goes through qWarning()/qCritical() directly.
class LogStream
{
public:
    // The most of an outside text (a web reply, a line of the engine) that one
    // log line carries.
    static constexpr int ExcerptLimit = 4096;
    // `text` as a log line shows it: its first ExcerptLimit bytes, and a note of
    // its whole size when it is longer.
    static QByteArray excerpt(const QByteArray& text);

    explicit LogStream(QtMsgType type);
    ~LogStream();
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;

    LogStream& operator<<(const char* literal);
    LogStream& operator<<(const QString& text);
    LogStream& operator<<(const QByteArray& bytes);
    // ("first", "second")
    LogStream& operator<<(const QStringList& texts);
    // (3, 4)
    LogStream& operator<<(const QList<int>& numbers);
    // QVariant(QVariantMap, QMap(("fids", QVariant(QVariantList, (QVariant(qlonglong, 3))))))
    LogStream& operator<<(const QVariant& value);
    LogStream& operator<<(bool value);
    LogStream& operator<<(int value);
    LogStream& operator<<(unsigned int value);
    LogStream& operator<<(long value);
    LogStream& operator<<(unsigned long value);
    LogStream& operator<<(long long value);
    LogStream& operator<<(unsigned long long value);
    LogStream& operator<<(double value);

    template <typename Enum, typename = std::enable_if_t<std::is_enum_v<Enum>>>
    LogStream& operator<<(Enum value)
    {
        return *this << static_cast<long long>(value);
    }

private:
    LogStream& item(const QString& text);

    QtMsgType m_type;
    QString m_text;
};
