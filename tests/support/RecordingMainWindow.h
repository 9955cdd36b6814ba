#pragma once

#include "ui/QmlMainWindow.h"

#include <QList>
#include <QString>

// One tray message as the window was asked to show it.
struct TrayMessage
{
    QString title;
    QString message;
    QSystemTrayIcon::MessageIcon icon;

    bool operator==(const TrayMessage& other) const
    {
        return title == other.title && message == other.message && icon == other.icon;
    }
};

// For QCOMPARE.
char* toString(const TrayMessage& message);

// The main window on a desktop with a tray, as a test sees it: the offscreen
// platform has no tray, so the messages are recorded where the window hands them
// to the tray icon.
class RecordingMainWindow : public QmlMainWindow
{
public:
    using QmlMainWindow::showSysTrayMessage;
    void showSysTrayMessage(const QString& title, const QString& message,
                            QSystemTrayIcon::MessageIcon icon) override;

    QList<TrayMessage> messages;

protected:
    bool hasTray() const override { return true; }
};
