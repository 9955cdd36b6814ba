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

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // Every download passes through buffers of some hundred KiB that one thread
    // allocates and another frees. With glibc's defaults each of them is mapped and
    // unmapped, or the thread's heap is trimmed after it, so that every buffer costs
    // fresh zeroed pages: that took half of the engine's time. They stay in the heap.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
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
