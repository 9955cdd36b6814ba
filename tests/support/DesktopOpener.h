#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Stands in for the desktop's opener while it lives: QDesktopServices hands it
// every address of the given schemes instead of starting an application, and it
// notes them.
class DesktopOpener : public QObject
{
    Q_OBJECT
public:
    explicit DesktopOpener(const QStringList& schemes = {QStringLiteral("file")});
    ~DesktopOpener() override;

    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }

private:
    QStringList m_schemes;
};
