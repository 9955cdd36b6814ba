#pragma once

#include "ui/DownloadDialog.h"

#include <QObject>

class Api;
class QClipboard;

// Offers every text that another program puts in the system clipboard to an
// add-links dialog of its own while monitoring is on, so that copying a link
// anywhere starts a download; what the program copies itself is never offered.
// However often monitoring is switched off and on, a clipboard change reaches
// the dialog once.
class ClipboardMonitor : public QObject
{
    Q_OBJECT

public:
    explicit ClipboardMonitor(Api* api, QObject* parent = nullptr);
    ~ClipboardMonitor() override;

    // True when monitoring is on afterwards (also when it already was).
    bool enableMonitoring();
    // True when monitoring was on and is now off.
    bool disableMonitoring();
    bool isMonitoringEnabled() const;

signals:
    void packageDetected(QString input);

public slots:
    void clipboardChanged();

private:
    QClipboard* clipboard = nullptr;
    DownloadDialog dialog;
    bool enabled = false;
};
