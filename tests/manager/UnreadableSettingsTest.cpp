// config.db that the settings front end cannot use as it is: the user is told
// once that changes are not kept, a file that is no database is moved aside for
// a new one, and no setting is on for want of a readable store.
#include "LogCapture.h"
#include "RecordingMainWindow.h"
#include "SqliteRows.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "app/DataFolder.h"
#include "engine/Api.h"
#include "engine/SqliteLocalStorage.h"
#include "manager/ConfigManager.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>

namespace {

enum class Damage { Folder, NoAccess, ReadOnly, Garbage, Truncated };

QString configPath()
{
    return dataFolder() + QStringLiteral("/config.db");
}

// A real settings database with a few rows, as a run of the program leaves it.
QByteArray settingsDatabase()
{
    const QString path = dataFolder() + QStringLiteral("/model.db");
    {
        SqliteLocalStorage store;
        store.open(dataFolder());
        for (int i = 0; i < 40; ++i)
            store.setConfigString(QStringLiteral("key%1").arg(i), QString(300, QLatin1Char('v')));
        store.storeAutoUpdateStatus(false);
    }
    QFile::rename(configPath(), path);
    const QByteArray bytes = readFile(path);
    QFile::remove(path);
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(Damage)

class UnreadableSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void unusableStoreIsReportedOnce_data();
    void unusableStoreIsReportedOnce();
    void fileThatIsNoDatabaseIsMovedAside_data();
    void fileThatIsNoDatabaseIsMovedAside();

private:
    std::unique_ptr<Api> m_api;
    std::unique_ptr<RecordingMainWindow> m_window;
};

void UnreadableSettingsTest::init()
{
    QDir(dataFolder()).removeRecursively();
    QVERIFY(QDir().mkpath(dataFolder()));
    m_api = std::make_unique<Api>();
    m_window = std::make_unique<RecordingMainWindow>();
}

void UnreadableSettingsTest::cleanup()
{
    QFile::setPermissions(configPath(), QFile::ReadOwner | QFile::WriteOwner);
    m_window.reset();
    m_api.reset();
}

void UnreadableSettingsTest::unusableStoreIsReportedOnce_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::newRow("config.db is a folder") << Damage::Folder;
    QTest::newRow("no access") << Damage::NoAccess;
    QTest::newRow("read-only") << Damage::ReadOnly;
}

void UnreadableSettingsTest::unusableStoreIsReportedOnce()
{
    QFETCH(Damage, damage);
    if (damage == Damage::Folder) {
        QVERIFY(QDir().mkpath(configPath()));
    } else {
        QVERIFY(writeFile(configPath(), settingsDatabase()));
        QVERIFY(QFile::setPermissions(configPath(),
                                      damage == Damage::ReadOnly ? QFile::ReadOwner : QFile::Permissions()));
        if (QFileInfo(configPath()).isWritable())
            QSKIP("file permissions do not bind this user");
    }
    ConfigManager manager(m_api.get(), m_window.get());
    // Changes of the page: each fails to be stored.
    manager.setAutoUpdateCheck(true);
    manager.setCaptchaTaskHandling(false);
    manager.setClipboardMonitoring(true);

    const TrayMessage notKept{"Vesperfly",
                              "Your settings cannot be kept: " + QDir::toNativeSeparators(configPath())
                                  + " cannot be read or written.\nChanges last only until Vesperfly ends.",
                              QSystemTrayIcon::Warning};
    QCOMPARE(m_window->messages, QList<TrayMessage>{notKept});
    // Nothing is turned on because of a store that could not be read; a store
    // that reads keeps what it holds.
    QCOMPARE(manager.getAutoUpdateCheck(), false);
    QCOMPARE(manager.getCaptchaTaskHandling(), damage == Damage::ReadOnly);
    QCOMPARE(manager.getClipboardMonitoring(), false);
    // The user's file stays where it is.
    QCOMPARE(QFileInfo(configPath()).isDir(), damage == Damage::Folder);
    QCOMPARE(QDir(dataFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"config.db"});
}

void UnreadableSettingsTest::fileThatIsNoDatabaseIsMovedAside_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::newRow("garbage") << Damage::Garbage;
    QTest::newRow("truncated database") << Damage::Truncated;
}

void UnreadableSettingsTest::fileThatIsNoDatabaseIsMovedAside()
{
    QFETCH(Damage, damage);
    const QByteArray database = settingsDatabase();
    const QByteArray broken = damage == Damage::Garbage
                                  ? QByteArray("these are no settings at all\n").repeated(200)
                                  : database.left(database.size() / 2);
    QVERIFY(writeFile(configPath(), broken));
    LogCapture log;
    ConfigManager manager(m_api.get(), m_window.get());

    const QStringList aside = QDir(dataFolder()).entryList({"config.db.broken-*"}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QVERIFY2(QRegularExpression("^config\\.db\\.broken-\\d{8}-\\d{6}$").match(aside.first()).hasMatch(),
             qPrintable(aside.first()));
    QCOMPARE(readFile(dataFolder() + "/" + aside.first()), broken);
    QCOMPARE(
        log.count(QtWarningMsg, QStringLiteral("config.db is no settings database; it was moved to \"%1\" ")
                                    .arg(dataFolder() + "/" + aside.first())),
        1);
    // A new store in its place keeps the settings, and the user is not bothered.
    QVERIFY(manager.getAutoUpdateCheck());
    manager.setAutoUpdateCheck(false);
    QCOMPARE(SqliteRows::inFile(configPath(), "SELECT value FROM settings WHERE key = 'auto_update_status'"),
             QStringList{"0"});
    QCOMPARE(m_window->messages, QList<TrayMessage>());
}

VF_TEST_MAIN(UnreadableSettingsTest)
#include "UnreadableSettingsTest.moc"
