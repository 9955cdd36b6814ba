#include "TestEnvironment.h"

#include "ScriptedHttpServer.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

TestEnvironment::TestEnvironment()
    : m_enginePort(ScriptedHttpServer::unusedPort())
    , m_programName(
          QStringLiteral("Vesperfly-%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')))
{
    m_root.setAutoRemove(true);
    activate();
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestEnvironment::activate() const
{
    qputenv("VESPERFLY_ENGINE_PORT", QByteArray::number(m_enginePort));
    qputenv("VESPERFLY_PROGRAM_NAME", m_programName.toUtf8());
    const struct
    {
        const char* variable;
        QString path;
    } folders[] = {
        {"HOME", home()},
        {"XDG_DATA_HOME", dataHome()},
        {"XDG_CONFIG_HOME", configHome()},
        {"XDG_CACHE_HOME", root() + QLatin1String("/cache")},
        {"XDG_RUNTIME_DIR", runtimeDir()},
        {"XDG_CONFIG_DIRS", configDirs()},
    };
    for (const auto& folder : folders) {
        QDir().mkpath(folder.path);
        qputenv(folder.variable, QFile::encodeName(folder.path));
    }
}

QString TestEnvironment::home() const
{
    return root() + QLatin1String("/home");
}

QString TestEnvironment::dataHome() const
{
    return home() + QLatin1String("/.local/share");
}

QString TestEnvironment::configHome() const
{
    return home() + QLatin1String("/.config");
}

QString TestEnvironment::runtimeDir() const
{
    return root() + QLatin1String("/runtime");
}

QString TestEnvironment::configDirs() const
{
    return root() + QLatin1String("/xdg");
}

QString TestEnvironment::dataFolder() const
{
    return dataHome() + QLatin1String("/Vesperfly");
}

QString TestEnvironment::buildDir()
{
    return QStringLiteral(VESPERFLY_BUILD_DIR);
}
