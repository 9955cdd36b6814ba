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

// Sets (or, without a text, removes) one value and writes it to the hive's
// file; false when that failed. QSettings keeps a change it could not write in
// its per-process cache, where later reads would still see it, so a failed
// change is taken back.
bool change(RegistryHive hive, const QString& key, const std::optional<QString>& text)
{
    QSettings settings(registryFile(hive), QSettings::IniFormat);
    const QVariant before = settings.value(key);
    if (text)
        settings.setValue(key, *text);
    else
        settings.remove(key);
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    if (before.isValid())
        settings.setValue(key, before);
    else
        settings.remove(key);
    return false;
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
    return change(hive, settingsKey(keyPath, name), text);
}

bool removeRegistryValue(RegistryHive hive, const QString& keyPath, const QString& name)
{
    const QString key = settingsKey(keyPath, name);
    if (!QSettings(registryFile(hive), QSettings::IniFormat).contains(key))
        return true;
    return change(hive, key, std::nullopt);
}

} // namespace platform
