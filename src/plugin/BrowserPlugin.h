#pragma once

#include "QtNPBindable.h"

#include <QWidget>

// The widget a browser shows in place of a download it hands to the plug-in. At
// every paint it learns from the registry whether browser integration is on; when
// it is, it starts the installed program with the page's address, once for each
// address, and tells the user the download went there. When it is off, it tells
// the user how to remove the plug-in that stayed behind.
class BrowserPlugin : public QWidget, public QtNPBindable
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_CLASSINFO("MIME", "application/octet-stream")
    Q_CLASSINFO("DefaultProperty", "text")
    Q_CLASSINFO("ToSuperClass", "BrowserPlugin")

public:
    BrowserPlugin();
    ~BrowserPlugin() override;

    // The notice painted last; empty before the first paint.
    QString text() const;

public slots:
    // Only repaints: the notice is worked out afresh by every paint, so what a
    // page script writes is not kept.
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintNotice();

    QString notice;
    QString url; // the page address last handed to the program
};
