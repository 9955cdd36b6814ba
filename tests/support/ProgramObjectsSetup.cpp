/*
 * Prepares the process once, then each test's folders and environment.
 */
#include "ProgramObjectsSetup.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QQuickWindow>

bool ProgramObjectsSetup::prepareProcess()
{
    qputenv("VESPERFLY_ENGINE_TEST", "1");
    // Qt Quick accepts a graphics API only before the first window is constructed.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return QDir::setCurrent(TestEnvironment::buildDir());
}

std::unique_ptr<TestEnvironment> ProgramObjectsSetup::environment()
{
    auto environment = std::make_unique<TestEnvironment>();
    // mkpath() also succeeds when the folder already exists, so null means a real failure.
    if (!QDir().mkpath(environment->home() + QLatin1String("/Downloads"))
        || !QDir().mkpath(environment->dataFolder()))
        return nullptr;
    qputenv("VESPERFLY_MAKER_SITE_URL", "http://127.0.0.1:1");
    return environment;
}
