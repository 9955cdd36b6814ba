#pragma once

#include "QtNPFactory.h"

#include <QHash>

#include <memory>
#include <vector>

// The plug-in's factory: the widget classes it registers, by MIME type, and the
// name and description the browser lists it under.
class QtNPClassList : public QtNPFactory
{
public:
    QtNPClassList();
    ~QtNPClassList() override;

    QStringList mimeTypes() const override;
    QObject* createObject(const QString& type) override;
    QString pluginName() const override;
    QString pluginDescription() const override;

private:
    void registerClass(std::unique_ptr<QtNPFactory> factory);

    QHash<QString, QtNPFactory*> factories; // by MIME type, without extensions and description
    QStringList mimeStrings;
    QString name;
    QString description;
    std::vector<std::unique_ptr<QtNPFactory>> classes;
};
