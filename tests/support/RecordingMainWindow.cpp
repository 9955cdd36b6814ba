/*
 * Keeps tray messages in the order of the calls and turns one into text for a failed comparison.
 */
#include "RecordingMainWindow.h"

#include <QTest>

char* toString(const TrayMessage& message)
{
    // QTest frees this text with delete[], so it must be a heap copy.
    return QTest::toString(
        QStringLiteral("%1: %2 (icon %3)").arg(message.title, message.message).arg(message.icon));
}

void RecordingMainWindow::showSysTrayMessage(const QString& title, const QString& message,
                                             QSystemTrayIcon::MessageIcon icon)
{
    messages.append({title, message, icon});
}
