#pragma once

#include "QtNPFactory.h"

#include <QMetaClassInfo>
#include <QMetaObject>

// The kit's factory of one widget class T, which names the MIME types it shows
// in its class info "MIME", entries separated by ";".
template <class T>
class QtNPClass : public QtNPFactory
{
public:
    QStringList mimeTypes() const override
    {
        const QMetaObject& meta = T::staticMetaObject;
        const int index = meta.indexOfClassInfo("MIME");
        if (index < 0)
            return {};
        return QString::fromLatin1(meta.classInfo(index).value()).split(QLatin1Char(';'));
    }

    QObject* createObject(const QString& type) override
    {
        const QStringList entries = mimeTypes();
        for (const QString& entry : entries) {
            if (entry.section(QLatin1Char(':'), 0, 0) == type)
                return new T;
        }
        return nullptr;
    }

    QString pluginName() const override { return QString(); }
    QString pluginDescription() const override { return QString(); }
};
