#pragma once

// The registry values that the program and its browser plug-in share, named once
// so that the writer and the reader can never drift apart. Each is a key path in
// a hive and a value name; an empty name is the key's unnamed value.

#include <QLatin1String>

namespace RegistryValues {

// In the current user's hive: whether the plug-in hands downloads to the program.
// The program writes it; the plug-in obeys it only when it reads exactly "yes".
constexpr QLatin1String PluginSwitchKey("Software\\Halvane\\Vesperfly");
constexpr QLatin1String PluginSwitchName("useVF");
constexpr QLatin1String PluginSwitchOn("yes");
constexpr QLatin1String PluginSwitchOff("no");

// In the machine's hive, written by the installer alone: the folder that holds the
// program, without a closing separator.
constexpr QLatin1String InstallFolderKey("Software\\Vesperfly");
constexpr QLatin1String InstallFolderName("");

// In the machine's hive, written by Chrome's installer: Chrome's folder.
constexpr QLatin1String
    ChromeFolderKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe");
constexpr QLatin1String ChromeFolderName("Path");

} // namespace RegistryValues
