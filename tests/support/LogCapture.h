#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Collects the messages that reach Qt's message handler while it lives, in the
// form the program's log would write them (without time stamp), and puts the
// previous handler back when it goes away.
class LogCapture
{
public:
    struct Message
    {
        QtMsgType type;
        QString text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<Message> messages() const;
    QStringList texts() const;
    // The texts without the notes of the headless platform on what it cannot do
    // (raise a window, grab the keyboard), which popups and dialogs draw from it.
    QStringList programTexts() const;
    // How many messages of this type had exactly this text.
    int count(QtMsgType type, const QString& text) const;
    void clear();

private:
    QtMessageHandler m_previous;
};
