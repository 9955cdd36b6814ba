#include "platform.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace platform {

namespace {

const QLatin1String registryFolder("/Vesperfly/registry/");

// The machine-wide configuration folder: the first absolute folder of
// $XDG_CONFIG_DIRS (relative entries are to be ignored), else /etc/xdg.
QString systemConfigFolder()
{
    const QStringList folders = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'));
    for (const QString& folder : folders) {
        if (QDir::isAbsolutePath(folder))
            return QDir::cleanPath(folder);
    }
    return QStringLiteral("/etc/xdg");
}

// The settings key of a value: the key path as a group, "\" read as "/" (which
// QSettings does not do outside Windows), and "Default" for the unnamed value.
QString settingsKey(const QString& keyPath, const QString& name)
{
    QString group = keyPath;
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return group + QLatin1Char('/') + (name.isEmpty() ? QStringLiteral("Default") : name);
}

// Writes the hive's pending change to its file; false when that failed.
bool save(QSettings& hive)
{
    hive.sync();
    return hive.status() == QSettings::NoError;
}

} // namespace

QString registryFile(RegistryHive hive)
{
    if (hive == RegistryHive::CurrentUser)
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + registryFolder
               + QLatin1String("HKCU.ini");
    return systemConfigFolder() + registryFolder + QLatin1String("HKLM.ini");
}

std::optional<QString> registryValue(RegistryHive hive, const QString& keyPath, const QString& name)
{
    const QVariant value =
        QSettings(registryFile(hive), QSettings::IniFormat).value(settingsKey(keyPath, name));
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

bool setRegistryValue(RegistryHive hive, const QString& keyPath, const QString& name, const QString& text)
{
    QSettings settings(registryFile(hive), QSettings::IniFormat);
    settings.setValue(settingsKey(keyPath, name), text);
    return save(settings);
}

bool removeRegistryValue(RegistryHive hive, const QString& keyPath, const QString& name)
{
    QSettings settings(registryFile(hive), QSettings::IniFormat);
    const QString key = settingsKey(keyPath, name);
    if (!settings.contains(key))
        return true;
    settings.remove(key);
    return save(settings);
}

} // namespace platform
