#include "ClipboardMonitor.h"

#include <QApplication>
#include <QClipboard>

ClipboardMonitor::ClipboardMonitor(Api* api, QObject* parent)
    : QObject(parent)
    , dialog(api, nullptr)
{
}

ClipboardMonitor::~ClipboardMonitor() = default;

bool ClipboardMonitor::enableMonitoring()
{
    if (enabled) {
        qWarning("Clipboard monitoring is already enabled.");
        return true;
    }
    clipboard = QApplication::clipboard();
    if (!clipboard) {
        qCritical("Clipboard is unavailable");
        return false;
    }
    if (!connect(clipboard, &QClipboard::dataChanged, this, &ClipboardMonitor::clipboardChanged)) {
        qCritical("Could not connect clipboard changed signal.");
        return false;
    }
    if (!connect(this, &ClipboardMonitor::packageDetected, &dialog, &DownloadDialog::addCapturedText)) {
        qCritical("Could not connect package detected signal.");
        return false;
    }
    enabled = true;
    return true;
}

bool ClipboardMonitor::disableMonitoring()
{
    if (!enabled) {
        qWarning("Clipboard monitoring is already disabled.");
        return false;
    }
    if (!disconnect(clipboard, &QClipboard::dataChanged, this, &ClipboardMonitor::clipboardChanged)) {
        qCritical("Could not disconnect clipboard changed signal");
        return false;
    }
    // Made anew by the next enable, so that it never exists twice.
    disconnect(this, &ClipboardMonitor::packageDetected, &dialog, &DownloadDialog::addCapturedText);
    enabled = false;
    return true;
}

bool ClipboardMonitor::isMonitoringEnabled() const
{
    return enabled;
}

void ClipboardMonitor::clipboardChanged()
{
    // What the program copied itself (the web interface's address, a link copied
    // out of one of its boxes) is not a download the user asks for. The desktop's
    // clipboard knows whose text it holds.
    if (clipboard->ownsClipboard())
        return;
    // No memory of earlier texts: the same text copied again is offered again.
    const QString text = clipboard->text(QClipboard::Clipboard);
    if (!text.isEmpty())
        emit packageDetected(text);
}
