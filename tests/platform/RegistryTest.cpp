/*
 * Checks the platform functions that keep registry values in two INI files, one per RegistryHive.
 * registryFile derives each path from the XDG environment variables, and the set, read and remove
 * functions work on the file found there. Most tests write and read through these functions, while
 * some open the file with QSettings or write it by hand to pin down its layout. init deletes both
 * files before each row, and cleanup puts back the variable that hiveFiles changes, so rows don't
 * affect each other.
 */
#include "TestEnvironment.h"
#include "TestFiles.h"

#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

using platform::RegistryHive;

namespace {

const QString vesperflyKey = QStringLiteral("Software\\Halvane\\Vesperfly");

// Decodes the variable as a file name, the reverse of the encodeName call in hiveFiles; an unset
// variable gives an empty text.
QString environmentFolder(const char* variable)
{
    return QFile::decodeName(qgetenv(variable));
}

} // namespace

// The two hives that the program and the browser plug-in share, in the INI files
// where both look for them.
class RegistryTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void hiveFiles_data();
    void hiveFiles();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void missingValues_data();
    void missingValues();
    void bothSeparatorsNameOneKey();
    void hivesAndKeysAreSeparate();
    void handWrittenHiveReads();
    void removeValue();
    void removingAMissingValueWritesNothing();
    void unwritableHive_data();
    void unwritableHive();
    void failedChangesAreNotSeenLater();

private:
    // XDG_CONFIG_DIRS as init found it, in raw bytes so that cleanup can put it back without
    // converting it.
    QByteArray configDirs;
};

// The path of the machine hive depends on XDG_CONFIG_DIRS, so the right file is deleted only
// because cleanup restored the variable after the row before.
void RegistryTest::init()
{
    configDirs = qgetenv("XDG_CONFIG_DIRS");
    QFile::remove(platform::registryFile(RegistryHive::CurrentUser));
    QFile::remove(platform::registryFile(RegistryHive::LocalMachine));
}

// Runs after a failed row too, so a failure in hiveFiles can't leave later tests working on
// /etc/xdg.
void RegistryTest::cleanup()
{
    qputenv("XDG_CONFIG_DIRS", configDirs);
}

void RegistryTest::hiveFiles_data()
{
    QTest::addColumn<QString>("configDirs");
    QTest::addColumn<QString>("machineFolder");
    const QString root = QDir::tempPath();
    QTest::newRow("one folder") << root + "/a" << root + "/a";
    // The slash at the end of the first entry must not be doubled: the path expected is
    // "/a/Vesperfly/...", not "/a//Vesperfly/...".
    QTest::newRow("first of several") << root + "/a/:" + root + "/b" << root + "/a";
    // "xdg" isn't an absolute path, so it is passed over and the second entry counts.
    QTest::newRow("relative entries skipped") << "xdg:" + root + "/b" << root + "/b";
    // The null text arrives in the environment as an empty value, which the XDG rules treat like
    // an unset one: /etc/xdg applies.
    QTest::newRow("unset") << QString() << QStringLiteral("/etc/xdg");
}

void RegistryTest::hiveFiles()
{
    // This local hides the member of the same name, which still holds the value to restore.
    QFETCH(QString, configDirs);
    QFETCH(QString, machineFolder);
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(configDirs));
    // The same in every row, since the user's hive must not depend on XDG_CONFIG_DIRS.
    QCOMPARE(platform::registryFile(RegistryHive::CurrentUser),
             environmentFolder("XDG_CONFIG_HOME") + "/Vesperfly/registry/HKCU.ini");
    QCOMPARE(platform::registryFile(RegistryHive::LocalMachine),
             machineFolder + "/Vesperfly/registry/HKLM.ini");
}

void RegistryTest::valuesRoundTrip_data()
{
    QTest::addColumn<RegistryHive>("hive");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    const QString chromeKey = QStringLiteral(
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe");
    QTest::newRow("named value") << RegistryHive::CurrentUser << vesperflyKey << "useVF"
                                 << "yes";
    // An empty name stands for the key's unnamed value, which handWrittenHiveReads finds in the
    // file as "Default".
    QTest::newRow("unnamed value") << RegistryHive::LocalMachine << "Software\\Vesperfly"
                                   << ""
                                   << "/opt/Vesperfly";
    QTest::newRow("key with blanks and dots") << RegistryHive::LocalMachine << chromeKey << "Path"
                                              << "/opt/google/chrome";
    // In a QSettings INI file a comma separates list items, a semicolon starts a comment and a
    // leading "@" marks a typed value, so these need quoting or escaping to come back unchanged.
    QTest::newRow("characters INI files treat specially")
        << RegistryHive::CurrentUser << vesperflyKey << "useVF"
        << "a, b=c;d \"q\" #x @y \\z [s]";
    // Unquoted, QSettings would read this as a list of two texts instead of one text.
    QTest::newRow("list-like text") << RegistryHive::CurrentUser << vesperflyKey << "useVF"
                                    << "one,two";
    QTest::newRow("non-latin") << RegistryHive::LocalMachine << "Software\\Vesperfly"
                               << ""
                               << "/home/ünïcödé/Программы";
    // An empty text is still a value: the read must give an optional that holds "", not an empty
    // optional as for a missing value.
    QTest::newRow("empty text") << RegistryHive::CurrentUser << vesperflyKey << "useVF"
                                << "";
}

void RegistryTest::valuesRoundTrip()
{
    QFETCH(RegistryHive, hive);
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QVERIFY(platform::setRegistryValue(hive, key, name, text));
    // The file must be there when the call returns, since another process reads the same hive.
    QVERIFY(QFile::exists(platform::registryFile(hive)));
    QCOMPARE(platform::registryValue(hive, key, name), std::optional<QString>(text));

    // Overwriting replaces the text.
    QVERIFY(platform::setRegistryValue(hive, key, name, QStringLiteral("no")));
    QCOMPARE(platform::registryValue(hive, key, name), std::optional<QString>(QStringLiteral("no")));
}

void RegistryTest::missingValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    // The empty key tells missingValues to write nothing before it reads.
    QTest::newRow("no hive file") << QString() << QString();
    QTest::newRow("other key") << "Software\\Halvane"
                               << "useVF";
    // Differs from the stored "useVF" only in the case of the last letter; names are
    // case-sensitive here, unlike in the Windows registry.
    QTest::newRow("other value") << vesperflyKey << "useVf";
    QTest::newRow("key in other case") << "software\\halvane\\vesperfly"
                                       << "useVF";
    // The key exists and holds a named value, which must not be returned for the unnamed one.
    QTest::newRow("unnamed value") << vesperflyKey << "";
}

void RegistryTest::missingValues()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    if (key.isEmpty()) {
        // Asks for the very value that the other rows store, so only the missing file can explain
        // the empty result.
        QCOMPARE(platform::registryValue(RegistryHive::CurrentUser, vesperflyKey, "useVF"), std::nullopt);
        return;
    }
    QVERIFY(platform::setRegistryValue(RegistryHive::CurrentUser, vesperflyKey, "useVF", "yes"));
    QCOMPARE(platform::registryValue(RegistryHive::CurrentUser, key, name), std::nullopt);
}

void RegistryTest::bothSeparatorsNameOneKey()
{
    QVERIFY(platform::setRegistryValue(RegistryHive::CurrentUser, vesperflyKey, "useVF", "yes"));
    QCOMPARE(platform::registryValue(RegistryHive::CurrentUser, "Software/Halvane/Vesperfly", "useVF"),
             std::optional<QString>("yes"));
    QVERIFY(
        platform::setRegistryValue(RegistryHive::CurrentUser, "Software/Halvane/Vesperfly", "useVF", "no"));
    QCOMPARE(platform::registryValue(RegistryHive::CurrentUser, vesperflyKey, "useVF"),
             std::optional<QString>("no"));
    // A single entry proves that the second write replaced the first; had the separators been kept
    // apart, there would be two.
    QCOMPARE(QSettings(platform::registryFile(RegistryHive::CurrentUser), QSettings::IniFormat).allKeys(),
             QStringList{"Software/Halvane/Vesperfly/useVF"});
}

void RegistryTest::hivesAndKeysAreSeparate()
{
    QVERIFY(platform::setRegistryValue(RegistryHive::CurrentUser, "Software\\Vesperfly", "", "/user"));
    QVERIFY(platform::setRegistryValue(RegistryHive::LocalMachine, "Software\\Vesperfly", "", "/machine"));
    // A key can hold a value of its own and a key below it at once, so the two unnamed values must
    // not overwrite each other.
    QVERIFY(platform::setRegistryValue(RegistryHive::LocalMachine, "Software\\Vesperfly\\Sub", "", "/sub"));
    QCOMPARE(platform::registryValue(RegistryHive::CurrentUser, "Software\\Vesperfly", ""),
             std::optional<QString>("/user"));
    QCOMPARE(platform::registryValue(RegistryHive::LocalMachine, "Software\\Vesperfly", ""),
             std::optional<QString>("/machine"));
    QCOMPARE(platform::registryValue(RegistryHive::LocalMachine, "Software\\Vesperfly\\Sub", ""),
             std::optional<QString>("/sub"));
    QVERIFY(platform::registryFile(RegistryHive::CurrentUser)
            != platform::registryFile(RegistryHive::LocalMachine));
}

// Fixes the file layout from outside: the section [Software] and the entry Vesperfly\Default
// together name Software/Vesperfly/Default, as the backslash separates groups in a QSettings INI
// key. Changing how the unnamed value is stored would break such files.
void RegistryTest::handWrittenHiveReads()
{
    // What a package or an administrator writes to tell the plug-in where the
    // program is installed.
    QVERIFY(writeFile(platform::registryFile(RegistryHive::LocalMachine),
                      "[Software]\nVesperfly\\Default=/opt/Vesperfly\n"));
    QCOMPARE(platform::registryValue(RegistryHive::LocalMachine, "Software\\Vesperfly", ""),
             std::optional<QString>("/opt/Vesperfly"));
}

void RegistryTest::removeValue()
{
    QVERIFY(platform::setRegistryValue(RegistryHive::CurrentUser, vesperflyKey, "useVF", "yes"));
    QVERIFY(platform::setRegistryValue(RegistryHive::CurrentUser, vesperflyKey, "other", "kept"));
    QVERIFY(platform::removeRegistryValue(RegistryHive::CurrentUser, vesperflyKey, "useVF"));
    QCOMPARE(platform::registryValue(RegistryHive::CurrentUser, vesperflyKey, "useVF"), std::nullopt);
    QCOMPARE(platform::registryValue(RegistryHive::CurrentUser, vesperflyKey, "other"),
             std::optional<QString>("kept"));

    QVERIFY(platform::removeRegistryValue(RegistryHive::CurrentUser, vesperflyKey, "other"));
    // The value is already gone; removing it again still counts as success.
    QVERIFY(platform::removeRegistryValue(RegistryHive::CurrentUser, vesperflyKey, "other"));
    // With its last value gone, no group may be left behind in the file.
    QCOMPARE(QSettings(platform::registryFile(RegistryHive::CurrentUser), QSettings::IniFormat).childGroups(),
             QStringList());
}

void RegistryTest::removingAMissingValueWritesNothing()
{
    // A missing hive file is no failure either, but the call must not create one.
    QVERIFY(platform::removeRegistryValue(RegistryHive::CurrentUser, vesperflyKey, "useVF"));
    QVERIFY(!QFile::exists(platform::registryFile(RegistryHive::CurrentUser)));
}

void RegistryTest::unwritableHive_data()
{
    QTest::addColumn<RegistryHive>("hive");
    QTest::newRow("current user") << RegistryHive::CurrentUser;
    QTest::newRow("local machine") << RegistryHive::LocalMachine;
}

void RegistryTest::unwritableHive()
{
    QFETCH(RegistryHive, hive);
    // A file where the hive's folder belongs: no permission bits to get past, so
    // this holds for any user.
    const QString folder = QFileInfo(platform::registryFile(hive)).path();
    // Also succeeds if the folder doesn't exist, so the row needs no earlier write.
    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(writeFile(folder, "not a folder"));
    QVERIFY(!platform::setRegistryValue(hive, vesperflyKey, "useVF", "yes"));
    QCOMPARE(platform::registryValue(hive, vesperflyKey, "useVF"), std::nullopt);
    // The path must be free again, or later tests could not make the hive's folder there.
    QVERIFY(QFile::remove(folder));
}

// A settings object may keep a change in memory after the write failed, and QSettings objects in
// one process share such data for the same file. A later read could then report a value that was
// never stored.
void RegistryTest::failedChangesAreNotSeenLater()
{
    const RegistryHive hive = RegistryHive::CurrentUser;
    QVERIFY(platform::setRegistryValue(hive, vesperflyKey, "useVF", "no"));
    const QString file = platform::registryFile(hive);
    const QString folder = QFileInfo(file).path();
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
    // Without write permission on the folder, the file can't be replaced by a new one either; the
    // execute bit keeps it reachable for reading.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    // A privileged user such as root can write in spite of the permissions. The probe finds that
    // out, and the failing calls are then left out.
    const bool bound = !writeFile(folder + "/probe", "x");
    if (bound) {
        QVERIFY(!platform::setRegistryValue(hive, vesperflyKey, "useVF", "yes"));
        QVERIFY(!platform::setRegistryValue(hive, vesperflyKey, "installed", "1"));
        QVERIFY(!platform::removeRegistryValue(hive, vesperflyKey, "useVF"));
    }
    // Restored before QSKIP, which leaves the function: init has to be able to delete the hive
    // file for the next test.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    if (!bound)
        QSKIP("folder permissions do not bind this user");
    // The same process reads what the file holds, not what it failed to write.
    QCOMPARE(platform::registryValue(hive, vesperflyKey, "useVF"), QString("no"));
    QCOMPARE(platform::registryValue(hive, vesperflyKey, "installed"), std::nullopt);
}

VF_TEST_MAIN(RegistryTest)
#include "RegistryTest.moc"
