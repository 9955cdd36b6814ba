/*
 * Builds a separate world for a test out of environment variables and folders below one temporary
 * root. The constructor picks a port and a program name and then calls activate(), which writes
 * them and the folder paths to the process's environment. The path methods derive their results
 * from the root, so they agree with what activate() exported.
 */
#include "TestEnvironment.h"

#include "ScriptedHttpServer.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

// The random number is padded to eight hexadecimal digits: 42 gives "Vesperfly-0000002a".
TestEnvironment::TestEnvironment()
    : m_enginePort(ScriptedHttpServer::unusedPort())
    , m_programName(
          QStringLiteral("Vesperfly-%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')))
{
    m_root.setAutoRemove(true);
    activate();
    // Comes after activate(), which makes the folder. The XDG rules want a runtime folder that its
    // owner alone can enter.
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
    // mkpath() also succeeds for a folder that exists, so activate() can run again on the same
    // environment.
    for (const auto& folder : folders) {
        QDir().mkpath(folder.path);
        qputenv(folder.variable, QFile::encodeName(folder.path));
    }
}

void TestEnvironment::closeSessionBus() const
{
    // Nothing listens at this path, so connecting fails. With the variable merely unset, a D-Bus
    // library could look for a bus by other means.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(root()) + "/no-session-bus");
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

// The file has one fixed name, so a second call replaces the configuration of the first. A failed
// write ends the test process, since the platform would otherwise start without the wanted screen.
QByteArray TestEnvironment::offscreenPlatform(const QSize& screen) const
{
    const QString file = root() + QLatin1String("/offscreen.json");
    const QJsonObject only{{QStringLiteral("name"), QStringLiteral("test screen")},
                           {QStringLiteral("x"), 0},
                           {QStringLiteral("y"), 0},
                           {QStringLiteral("width"), screen.width()},
                           {QStringLiteral("height"), screen.height()},
                           {QStringLiteral("logicalDpi"), 96},
                           {QStringLiteral("logicalBaseDpi"), 96},
                           {QStringLiteral("dpr"), 1}};
    // Without the frame the headless platform draws around every window by
    // default: the windows that tests place on such a screen are popups, which
    // X11 shows without one.
    const QJsonObject configuration{{QStringLiteral("screens"), QJsonArray{only}},
                                    {QStringLiteral("windowFrameMargins"), false}};
    if (!writeFile(file, QJsonDocument(configuration).toJson()))
        qFatal("could not write %s", qPrintable(file));
    return "offscreen:configfile=" + QFile::encodeName(file);
}
