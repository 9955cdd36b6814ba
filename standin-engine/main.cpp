// pyLoadCore: the download engine that Vesperfly starts, drives over HTTP and
// reads through its database.
//
//     pyLoadCore --configdir=<folder>
//
// The folder holds pyload.conf and files.db. The engine serves until its API's
// kill is called.

#include "Engine.h"
#include "StopSignals.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // The engine shows nothing; it only draws captchas, off screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pyLoadCore"));

    const QString prefix = QStringLiteral("--configdir=");
    QString configFolder;
    for (const QString& argument : QCoreApplication::arguments().mid(1)) {
        if (argument.startsWith(prefix))
            configFolder = argument.mid(prefix.size());
    }
    if (configFolder.isEmpty()) {
        std::fprintf(stderr, "usage: pyLoadCore --configdir=<folder>\n");
        return 2;
    }

    Engine engine(configFolder);
    const StopSignals stopSignals([&engine] { engine.shutDown(); });
    QString error;
    if (!engine.start(&error)) {
        std::fprintf(stderr, "pyLoadCore: %s\n", qPrintable(error));
        return 1;
    }
    return app.exec();
}
