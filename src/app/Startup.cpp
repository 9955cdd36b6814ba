#include "Startup.h"

#include "DataFolder.h"
#include "LocalSocketClient.h"
#include "LogStream.h"

#include <QApplication>
#include <QDir>
#include <QFile>

QApplication* makeApplication(int& argc, char** argv)
{
    return new QApplication(argc, argv);
}

void sendToRunningInstance(const QString& message)
{
    LocalSocketClient client(QStringLiteral("VesperflyLocalServer"));
    client.sendMessage(message);
}

void removeEngineConfig()
{
    const QString path = QDir::fromNativeSeparators(dataFolder()) + QLatin1String("/pyload.conf");
    QFile::remove(path);
    if (QFile::exists(path))
        LogStream(QtWarningMsg) << "could not remove pyload config" << path;
}
