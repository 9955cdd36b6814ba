/*
 * Tests SqliteLocalStorage against real config.db files in a temporary folder. Three tables keyed
 * by setting name (typed reads, defaults, typed writes) let one data-driven test body serve many
 * settings, while RawDatabase opens a second connection to the same file to plant rows or see what
 * was really stored. The first test needs the data folder to be absent and so precedes the others;
 * around each test config.db is deleted. Log messages are compared exactly, so the wording and
 * number of the store's messages are part of what is tested.
 */
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "app/DataFolder.h"
#include "app/Log.h"
#include "engine/SqliteLocalStorage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <sqlite3.h>

namespace {

using Reader = std::function<QVariant(const SqliteLocalStorage&)>;

// Every setting's typed read, by its key.
const QMap<QString, Reader>& readers()
{
    // Built on first use and returned by reference, so the iterators that callers take from
    // separate calls belong to the same map.
    static const QMap<QString, Reader> table{
        {"destination_directory",
         [](const SqliteLocalStorage& s) { return QVariant(s.getDestinationDirectory()); }},
        {"bandwidth_limit", [](const SqliteLocalStorage& s) { return QVariant(s.getBandwidthLimit()); }},
        {"clipboard_monitor_status",
         [](const SqliteLocalStorage& s) { return QVariant(s.getClipboardMonitorStatus()); }},
        {"captcha_task_handling_status",
         [](const SqliteLocalStorage& s) { return QVariant(s.getCaptchaTaskHandlingStatus()); }},
        {"auto_update_status", [](const SqliteLocalStorage& s) { return QVariant(s.getAutoUpdateStatus()); }},
        {"max_sim_downloads", [](const SqliteLocalStorage& s) { return QVariant(s.getMaxSimDownloads()); }},
        {"max_threads_per_file",
         [](const SqliteLocalStorage& s) { return QVariant(s.getMaxThreadsPerFile()); }},
        {"browser_integration",
         [](const SqliteLocalStorage& s) { return QVariant(s.getBrowserIntegration()); }},
        {"webinterface_password", [](const SqliteLocalStorage& s) { return QVariant(s.getPassword()); }},
        {"webinterface_global",
         [](const SqliteLocalStorage& s) { return QVariant(s.getWebinterfaceGlobal()); }},
    };
    return table;
}

// What every setting reads while nothing is stored.
const QMap<QString, QVariant>& defaults()
{
    // The type inside each variant matters as much as its value: the null strings mark text
    // settings, and unopenableStoreGivesDefaults picks out the on/off settings by their Bool type.
    static const QMap<QString, QVariant> table{
        {"destination_directory", QVariant(QString())},
        {"bandwidth_limit", 0},
        {"clipboard_monitor_status", false},
        {"captcha_task_handling_status", true},
        {"auto_update_status", true},
        {"max_sim_downloads", 3},
        {"max_threads_per_file", 3},
        {"browser_integration", false},
        {"webinterface_password", QVariant(QString())},
        {"webinterface_global", false},
    };
    return table;
}

using Writer = std::function<bool(SqliteLocalStorage&, const QVariant&)>;

// The counterpart of readers(), under the same keys. Each entry turns the variant into the type
// its setter takes and passes on the setter's success flag.
const QMap<QString, Writer>& writers()
{
    static const QMap<QString, Writer> table{
        {"destination_directory",
         [](SqliteLocalStorage& s, const QVariant& v) { return s.storeDestinationDirectory(v.toString()); }},
        {"bandwidth_limit",
         [](SqliteLocalStorage& s, const QVariant& v) { return s.storeBandwidthLimit(v.toInt()); }},
        {"clipboard_monitor_status",
         [](SqliteLocalStorage& s, const QVariant& v) { return s.storeClipboardMonitorStatus(v.toBool()); }},
        {"captcha_task_handling_status",
         [](SqliteLocalStorage& s, const QVariant& v) {
             return s.storeCaptchaTaskHandlingStatus(v.toBool());
         }},
        {"auto_update_status",
         [](SqliteLocalStorage& s, const QVariant& v) { return s.storeAutoUpdateStatus(v.toBool()); }},
        {"max_sim_downloads",
         [](SqliteLocalStorage& s, const QVariant& v) { return s.storeMaxSimDownloads(v.toInt()); }},
        {"max_threads_per_file",
         [](SqliteLocalStorage& s, const QVariant& v) { return s.storeMaxThreadsPerFile(v.toInt()); }},
        {"browser_integration",
         [](SqliteLocalStorage& s, const QVariant& v) { return s.storeBrowserIntegration(v.toBool()); }},
        {"webinterface_password",
         [](SqliteLocalStorage& s, const QVariant& v) { return s.storePassword(v.toString()); }},
        {"webinterface_global",
         [](SqliteLocalStorage& s, const QVariant& v) { return s.storeWebinterfaceGlobal(v.toBool()); }},
    };
    return table;
}

// A connection of the test's own to a config.db, to look at and plant rows the
// way another program (or an earlier version) would.
class RawDatabase
{
public:
    explicit RawDatabase(const QString& path)
    {
        // Opened without SQLITE_OPEN_CREATE, so config.db must already exist: a test lets a store
        // open first, which makes the file and its tables.
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    }
    // Most tests use a RawDatabase as a temporary, so its connection closes at the end of that
    // statement and holds no lock when the store goes on.
    ~RawDatabase() { sqlite3_close(m_db); }

    void put(const QString& key, const QString& value)
    {
        sqlite3_stmt* statement = nullptr;
        // REPLACE relies on key being the primary key: a row already stored under that key is
        // overwritten, otherwise a new one is added.
        sqlite3_prepare_v2(m_db, "REPLACE INTO settings (key, value) VALUES (?, ?)", -1, &statement, nullptr);
        // toUtf8() yields a temporary that dies at the end of this statement, before the step
        // runs; SQLITE_TRANSIENT makes SQLite take its own copy of the bytes.
        sqlite3_bind_text(statement, 1, key.toUtf8().constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, value.toUtf8().constData(), -1, SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }

    // The stored text of a key; a null text when there is no row.
    QString value(const QString& key) const
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT value FROM settings WHERE key = ?", -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, key.toUtf8().constData(), -1, SQLITE_TRANSIENT);
        QString result;
        // Without a row the result stays null, while a stored empty text comes back empty but not
        // null.
        if (sqlite3_step(statement) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return result;
    }

    // A read transaction, which holds the file's shared lock until it ends, as a
    // program that reads the file at that moment does.
    void beginRead()
    {
        // BEGIN alone is deferred and locks nothing. It is the SELECT that takes the shared lock,
        // and the open transaction keeps it after the SELECT is done, until endRead().
        QCOMPARE(sqlite3_exec(m_db, "BEGIN; SELECT COUNT(*) FROM settings;", nullptr, nullptr, nullptr),
                 SQLITE_OK);
    }
    void endRead() { QCOMPARE(sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK); }

    // Counts rows of the settings table only, so finished files do not show up in it.
    int rowCount() const
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT COUNT(*) FROM settings", -1, &statement, nullptr);
        sqlite3_step(statement);
        const int count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        return count;
    }

private:
    sqlite3* m_db = nullptr;
};

} // namespace

class SqliteLocalStorageTest : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole run, which is why init() and cleanup() have to delete config.db
    // between tests.
    QTemporaryDir m_dir;
    QString configPath() const { return m_dir.path() + QLatin1String("/config.db"); }

private slots:
    // Qt Test runs the slots in the order of their declaration, so this one must stay ahead of the
    // other tests.
    void firstStartCreatesDataFolderAfterOneFailure();
    void init();
    void cleanup();
    void emptyTableGivesDefaults_data();
    void emptyTableGivesDefaults();
    void storedTextIsRead_data();
    void storedTextIsRead();
    void writesStoreTheirFormAndReadBack_data();
    void writesStoreTheirFormAndReadBack();
    void emptyTextIsRefused_data();
    void emptyTextIsRefused();
    void passwordIsStoredProtected();
    void valueThatDoesNotUnprotectReadsUnchanged_data();
    void valueThatDoesNotUnprotectReadsUnchanged();
    void unopenableStoreGivesDefaults_data();
    void unopenableStoreGivesDefaults();
    void finishedFilesBesideEarlierSettings();
    void batchThatCannotEndLeavesLaterWritesAlone();
};

// Runs first, while the data folder does not exist yet: the log line of the first
// failed attempt creates the folder, and the second attempt succeeds.
void SqliteLocalStorageTest::firstStartCreatesDataFolderAfterOneFailure()
{
    // If the folder were there already, the first attempt would succeed and the retry would go
    // untested.
    QVERIFY(!QFileInfo::exists(dataFolder()));
    computeTimeZoneSuffix();
    const QtMessageHandler previous = qInstallMessageHandler(logMessageHandler);
    SqliteLocalStorage store;
    const bool opened = store.open(QDir::toNativeSeparators(dataFolder()));
    // The old handler goes back before the first check, because a failing QVERIFY returns at once
    // and would leave the log handler installed for the tests that follow.
    qInstallMessageHandler(previous);

    QVERIFY(opened);
    QVERIFY(QFileInfo(dataFolder() + QLatin1String("/config.db")).isFile());
    QFile log(dataFolder() + QLatin1String("/application.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    QCOMPARE(lines.size(), 2); // one line and the empty rest after its line end
    // 14 is SQLite's SQLITE_CANTOPEN, and retry 0 is the first attempt. The line still ends in a
    // carriage return because the log was split at the line feed alone. That no line for retry 1
    // follows shows that the second attempt worked.
    QVERIFY2(lines[0].contains("CRITICAL: sqlLite db open error:  14 \"" + QFile::encodeName(dataFolder())
                               + "/config.db\"  retry:  0 \r"),
             lines[0].constData());
    // A store that opened only on a retry must be fully usable, for writing as well as reading.
    QVERIFY(store.storeBandwidthLimit(5));
    QCOMPARE(store.getBandwidthLimit(), 5);
}

void SqliteLocalStorageTest::init()
{
    // The result is ignored, since the file is usually not there.
    QFile::remove(configPath());
}

void SqliteLocalStorageTest::cleanup()
{
    // Runs after the test function has returned, so the stores that were its locals are destroyed
    // by now.
    QFile::remove(configPath());
}

void SqliteLocalStorageTest::emptyTableGivesDefaults_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");
    // The key serves as both the row's name and its data, so a failure names the setting.
    for (auto setting = defaults().cbegin(); setting != defaults().cend(); ++setting)
        QTest::newRow(qPrintable(setting.key())) << setting.key() << setting.value();
}

void SqliteLocalStorageTest::emptyTableGivesDefaults()
{
    QFETCH(QString, key);
    QFETCH(QVariant, expected);
    LogCapture log;
    SqliteLocalStorage store;
    QVERIFY(store.open(m_dir.path()));
    // On a constant map, [] gives an empty function for an unknown key, and calling that throws.
    // Every key used in a data row therefore needs an entry in readers().
    const QVariant value = readers()[key](store);
    QCOMPARE(value, expected);
    // Comparing strings treats null and empty as equal, so the comparison above cannot tell them
    // apart; a setting that was never stored must read as null.
    if (expected.typeId() == QMetaType::QString)
        QVERIFY(value.toString().isNull());
    // A missing row is a normal state and logs nothing.
    QCOMPARE(log.texts(), QStringList());
}

void SqliteLocalStorageTest::storedTextIsRead_data()
{
    // The rows pin down one rule for numbers and switches. Text that is a whole number from 0 up
    // to the int range is taken as it is, and a switch is on only for 1; other text gives the
    // setting's default. So for a switch that defaults to on, "2" reads as off, but "abc" and "-1"
    // read as on.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("captcha 0") << "captcha_task_handling_status"
                               << "0" << QVariant(false);
    QTest::newRow("captcha 1") << "captcha_task_handling_status"
                               << "1" << QVariant(true);
    QTest::newRow("captcha 2") << "captcha_task_handling_status"
                               << "2" << QVariant(false);
    QTest::newRow("captcha abc") << "captcha_task_handling_status"
                                 << "abc" << QVariant(true);
    QTest::newRow("captcha -1") << "captcha_task_handling_status"
                                << "-1" << QVariant(true);
    QTest::newRow("update 0") << "auto_update_status"
                              << "0" << QVariant(false);
    QTest::newRow("update 7") << "auto_update_status"
                              << "7" << QVariant(false);
    // An empty text is not a number, so it counts like a missing row and gives the default, here
    // on.
    QTest::newRow("update empty") << "auto_update_status"
                                  << "" << QVariant(true);
    QTest::newRow("clipboard 1") << "clipboard_monitor_status"
                                 << "1" << QVariant(true);
    QTest::newRow("clipboard 2") << "clipboard_monitor_status"
                                 << "2" << QVariant(false);
    QTest::newRow("clipboard -1") << "clipboard_monitor_status"
                                  << "-1" << QVariant(false);
    QTest::newRow("browser yes") << "browser_integration"
                                 << "yes" << QVariant(false);
    QTest::newRow("global 1") << "webinterface_global"
                              << "1" << QVariant(true);
    QTest::newRow("parallel -5") << "max_sim_downloads"
                                 << "-5" << QVariant(3);
    // Zero is a valid number and must not be mistaken for a missing value, which would read as 3.
    QTest::newRow("parallel 0") << "max_sim_downloads"
                                << "0" << QVariant(0);
    // This is 2 to the power of 32, too big for an int. Cut down to 32 bits it would read as 0, so
    // the expected 3 shows that it is rejected instead.
    QTest::newRow("parallel too big") << "max_sim_downloads"
                                      << "4294967296" << QVariant(3);
    QTest::newRow("parallel 2.5") << "max_sim_downloads"
                                  << "2.5" << QVariant(3);
    QTest::newRow("connections 12") << "max_threads_per_file"
                                    << "12" << QVariant(12);
    QTest::newRow("connections x") << "max_threads_per_file"
                                   << "x" << QVariant(3);
    QTest::newRow("bandwidth -7") << "bandwidth_limit"
                                  << "-7" << QVariant(0);
    QTest::newRow("bandwidth 2048") << "bandwidth_limit"
                                    << "2048" << QVariant(2048);
    // Only decimal text counts: read as hexadecimal this would be 16.
    QTest::newRow("bandwidth hex") << "bandwidth_limit"
                                   << "0x10" << QVariant(0);
    QTest::newRow("destination empty") << "destination_directory"
                                       << "" << QVariant(QString(""));
}

void SqliteLocalStorageTest::storedTextIsRead()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QVariant, expected);
    SqliteLocalStorage store;
    QVERIFY(store.open(m_dir.path()));
    // The row is planted after the store was opened, so the value has to come from the file at a
    // later moment than open().
    RawDatabase(configPath()).put(key, stored);
    // Capturing starts after the setup, so only messages of the read itself count.
    LogCapture log;
    QCOMPARE(readers()[key](store), expected);
    QCOMPARE(log.texts(), QStringList());
}

void SqliteLocalStorageTest::writesStoreTheirFormAndReadBack_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("written");
    // Text is stored unchanged, numbers in decimal, and switches as "1" or "0". The password has
    // its own test because its stored form differs from what was written.
    QTest::addColumn<QString>("storedForm");
    QTest::newRow("folder with apostrophe")
        << "destination_directory" << QVariant("/home/ann/Bob's files") << "/home/ann/Bob's files";
    // Quotes, a semicolon and an SQL comment mark would end or alter a statement that had the
    // value pasted into it; here they must arrive in the row as plain text.
    QTest::newRow("folder with quotes and unicode")
        << "destination_directory" << QVariant("/data/\"x\"; DROP TABLE settings; --/Загрузки")
        << "/data/\"x\"; DROP TABLE settings; --/Загрузки";
    QTest::newRow("bandwidth") << "bandwidth_limit" << QVariant(1500) << "1500";
    // Zero is also the default, so the read back proves little here; it is the stored "0" that
    // tells a real write from a missing row.
    QTest::newRow("bandwidth zero") << "bandwidth_limit" << QVariant(0) << "0";
    QTest::newRow("clipboard on") << "clipboard_monitor_status" << QVariant(true) << "1";
    QTest::newRow("clipboard off") << "clipboard_monitor_status" << QVariant(false) << "0";
    QTest::newRow("captcha off") << "captcha_task_handling_status" << QVariant(false) << "0";
    QTest::newRow("update off") << "auto_update_status" << QVariant(false) << "0";
    QTest::newRow("parallel downloads") << "max_sim_downloads" << QVariant(7) << "7";
    QTest::newRow("connections per file") << "max_threads_per_file" << QVariant(10) << "10";
    QTest::newRow("browser integration on") << "browser_integration" << QVariant(true) << "1";
    QTest::newRow("global access on") << "webinterface_global" << QVariant(true) << "1";
}

void SqliteLocalStorageTest::writesStoreTheirFormAndReadBack()
{
    QFETCH(QString, key);
    QFETCH(QVariant, written);
    QFETCH(QString, storedForm);
    SqliteLocalStorage store;
    QVERIFY(store.open(m_dir.path()));
    QVERIFY(writers()[key](store, written));
    // Looked at through a second connection, so the write must already be committed when the
    // setter returns.
    QCOMPARE(RawDatabase(configPath()).value(key), storedForm);
    QCOMPARE(readers()[key](store), written);

    // A second write replaces the row; a store opened anew reads the same.
    SqliteLocalStorage reopened;
    QVERIFY(reopened.open(m_dir.path()));
    QCOMPARE(readers()[key](reopened), written);
    QCOMPARE(RawDatabase(configPath()).rowCount(), 1);
}

void SqliteLocalStorageTest::emptyTextIsRefused_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("message");
    QTest::newRow("destination") << "destination_directory"
                                 << "dest dir path is empty";
    QTest::newRow("password") << "webinterface_password"
                              << "new password is empty";
}

void SqliteLocalStorageTest::emptyTextIsRefused()
{
    QFETCH(QString, key);
    QFETCH(QString, message);
    SqliteLocalStorage store;
    QVERIFY(store.open(m_dir.path()));
    LogCapture log;
    // A null string stands for the empty input.
    QVERIFY(!writers()[key](store, QString()));
    QCOMPARE(log.texts(), QStringList{message});
    // value(0) gives a default message instead of failing on an empty list, should nothing have
    // been logged.
    QCOMPARE(log.messages().value(0).type, QtCriticalMsg);
    // The refusal comes before any write, so not even an empty row is left behind.
    QCOMPARE(RawDatabase(configPath()).rowCount(), 0);
}

void SqliteLocalStorageTest::passwordIsStoredProtected()
{
    // Quotes, a non-ASCII letter and signs with a meaning in encoded text must all survive the way
    // into the file and back.
    const QString password = QStringLiteral("s3cr'et \"pässword\" & = + %");
    LogCapture log;
    SqliteLocalStorage store;
    QVERIFY(store.open(m_dir.path()));
    QVERIFY(store.storePassword(password));
    const QString stored = RawDatabase(configPath()).value(QStringLiteral("webinterface_password"));
    QVERIFY(stored.startsWith(QLatin1String("vfdp1:")));
    // The piece looked for ends before the apostrophe, so escaping the quotes could not hide it
    // from this check.
    QVERIFY(!stored.contains(QLatin1String("s3cr")));
    QCOMPARE(store.getPassword(), password);
    // Capturing began before open(), so the messages of opening, writing and reading are all
    // searched.
    for (const QString& text : log.texts())
        QVERIFY2(!text.contains(QLatin1String("s3cr")), qPrintable(text));
}

void SqliteLocalStorageTest::valueThatDoesNotUnprotectReadsUnchanged_data()
{
    QTest::addColumn<QString>("stored");
    // The rows get one step further each time: no prefix, a prefix with nothing after it, a rest
    // that is not base64, and valid base64 (60 bytes, so 80 characters) whose content was not made
    // by storePassword. In each case the caller gets the stored text itself, prefix included.
    QTest::newRow("plain text") << "hunter2";
    QTest::newRow("prefix without box") << "vfdp1:";
    QTest::newRow("prefix and no base64") << "vfdp1:%%%";
    QTest::newRow("prefix and foreign box")
        << QStringLiteral("vfdp1:") + QString::fromLatin1(QByteArray(60, 'x').toBase64());
}

void SqliteLocalStorageTest::valueThatDoesNotUnprotectReadsUnchanged()
{
    QFETCH(QString, stored);
    SqliteLocalStorage store;
    QVERIFY(store.open(m_dir.path()));
    // With a key in place, the planted value itself is the reason that unprotecting fails, not a
    // missing key.
    QVERIFY(store.storePassword(QStringLiteral("makes the key exist")));
    RawDatabase(configPath()).put(QStringLiteral("webinterface_password"), stored);
    QCOMPARE(store.getPassword(), stored);
}

void SqliteLocalStorageTest::unopenableStoreGivesDefaults_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("configIsFolder");
    QTest::newRow("folder missing") << "missing" << false;
    // A folder in the file's place exists but cannot be opened as a database, which is a different
    // obstacle from a missing parent folder.
    QTest::newRow("config.db is a folder") << "blocked" << true;
}

void SqliteLocalStorageTest::unopenableStoreGivesDefaults()
{
    QFETCH(QString, folder);
    QFETCH(bool, configIsFolder);
    const QString dir = m_dir.filePath(folder);
    const QString path = dir + QLatin1String("/config.db");
    if (configIsFolder)
        QVERIFY(QDir().mkpath(path));

    LogCapture log;
    SqliteLocalStorage store;
    QVERIFY(!store.open(dir));
    QStringList expected;
    // open() gives up after five attempts, logged as retry 0 to 4, each with SQLITE_CANTOPEN (14).
    for (int attempt = 0; attempt < 5; ++attempt)
        expected << QStringLiteral("sqlLite db open error:  14 \"%1\"  retry:  %2 ").arg(path).arg(attempt);
    QCOMPARE(log.texts(), expected);

    // The defaults, but no setting is on for want of a readable store.
    log.clear();
    for (auto reader = readers().cbegin(); reader != readers().cend(); ++reader) {
        const QVariant fallback = defaults().value(reader.key());
        // For example, auto_update_status is true for an empty table but false here, while
        // max_sim_downloads is 3 in both cases.
        QCOMPARE(reader.value()(store), fallback.typeId() == QMetaType::Bool ? QVariant(false) : fallback);
    }
    // The ten settings split by how they are read: the folder and the password as strings, the
    // other eight as integers. 21 is SQLITE_MISUSE, which SQLite reports for use without a valid
    // connection.
    QCOMPARE(log.count(
                 QtCriticalMsg,
                 QStringLiteral("SQLite statement error: getConfigString, 21 unable to open database file ")),
             2);
    QCOMPARE(
        log.count(QtCriticalMsg,
                  QStringLiteral("SQLite statement error: getConfigInt,  unable to open database file ")),
        8);
    // 2 and 8 make up the whole log, so the reads added no other message.
    QCOMPARE(log.messages().size(), 10);
    log.clear();
    QVERIFY(!store.storeBandwidthLimit(10));
    QCOMPARE(log.texts(), QStringList{QStringLiteral(
                              "SQLite exec query error:  21 , msg:  unable to open database file ")});
    log.clear();
    // Text goes another way than numbers when stored: the failing statement logs one line and the
    // setter adds its own.
    QVERIFY(!store.storeDestinationDirectory(QStringLiteral("/tmp")));
    QCOMPARE(log.texts(),
             (QStringList{QStringLiteral("SQLite statement error:  unable to open database file "),
                          QStringLiteral("storeDestinationDirectory failed")}));

    QCOMPARE(QFileInfo(path).isDir(), configIsFolder);
    // The failed attempts must leave the disk as it was: no folder or file made where none was,
    // and nothing put into the blocking folder.
    QCOMPARE(QFileInfo::exists(path), configIsFolder);
    if (configIsFolder)
        QVERIFY(QDir(path).isEmpty());
}

// A config.db of an earlier version, with its settings table alone, takes the
// finished files as well and keeps its settings.
void SqliteLocalStorageTest::finishedFilesBesideEarlierSettings()
{
    {
        // Plain sqlite3_open creates the file, which RawDatabase would not do.
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(configPath().toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db,
                              "CREATE TABLE settings (key VARCHAR(50) PRIMARY KEY, value TEXT);"
                              "INSERT INTO settings VALUES ('destination_directory', '/earlier');",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        // Closed before the store opens the file, so no second connection is around.
        sqlite3_close(db);
    }
    using File = SqliteLocalStorage::FinishedFile;
    LogCapture log;
    {
        SqliteLocalStorage store;
        QVERIFY(store.open(m_dir.path()));
        QVERIFY(store.getFinishedFiles().isEmpty());
        // The argument maps an id to a file to store or, with nullopt, to a removal, and ids that
        // are not mentioned stay as they are. This batch adds 3, 4 and 5; the next one moves 3 and
        // removes 5, which leaves 3 and 4.
        QVERIFY(store.changeFinishedFiles({{3, File{"a.zip", "/dl/a.zip"}},
                                           {4, File{"it's.zip", "/dl/it's(1).zip"}},
                                           {5, File{"b.zip", "/dl/b.zip"}}}));
        QVERIFY(store.changeFinishedFiles({{3, File{"a.zip", "/other/a(2).zip"}}, {5, std::nullopt}}));
    }
    // The first store is gone by now, so this one can only know what the file holds.
    SqliteLocalStorage store;
    QVERIFY(store.open(m_dir.path()));
    const QMap<int, File> files = store.getFinishedFiles();
    QCOMPARE(files.keys(), (QList<int>{3, 4}));
    QCOMPARE(files[3].name, QStringLiteral("a.zip"));
    QCOMPARE(files[3].path, QStringLiteral("/other/a(2).zip"));
    QCOMPARE(files[4].name, QStringLiteral("it's.zip"));
    QCOMPARE(files[4].path, QStringLiteral("/dl/it's(1).zip"));
    QCOMPARE(store.getDestinationDirectory(), QStringLiteral("/earlier"));
    // The settings table still has its single row: finished files are kept apart from the
    // settings.
    QCOMPARE(RawDatabase(configPath()).rowCount(), 1);
    QCOMPARE(log.texts(), QStringList());
}

// Another program reads config.db just as a batch of finished files would be
// committed: the batch is given up whole, and what is written after it still
// reaches the file.
void SqliteLocalStorageTest::batchThatCannotEndLeavesLaterWritesAlone()
{
    using File = SqliteLocalStorage::FinishedFile;
    SqliteLocalStorage store;
    QVERIFY(store.open(m_dir.path()));
    QVERIFY(store.changeFinishedFiles({{3, File{"a.zip", "/dl/a.zip"}}}));
    // Created after the store has opened, since this connection needs an existing file.
    RawDatabase reader(configPath());
    {
        const LogCapture log;
        reader.beginRead();
        // The commit needs the file to itself, which the reader's shared lock prevents. The batch
        // would remove 3 and add 4, and neither may take effect.
        QVERIFY(!store.changeFinishedFiles({{3, std::nullopt}, {4, File{"b.zip", "/dl/b.zip"}}}));
        reader.endRead();
    }
    QVERIFY(store.storeBandwidthLimit(512));
    // A transaction left open by the failed batch would swallow this write: the store would see
    // it, but another connection would not.
    QCOMPARE(RawDatabase(configPath()).value("bandwidth_limit"), QStringLiteral("512"));
    // SQLite does not nest BEGIN, so a new batch also shows that the old transaction has ended.
    QVERIFY(store.changeFinishedFiles({{5, File{"c.zip", "/dl/c.zip"}}}));
    SqliteLocalStorage later;
    QVERIFY(later.open(m_dir.path()));
    // 3 outlived its removal, 4 was never added, and 5 came with the later batch.
    QCOMPARE(later.getFinishedFiles().keys(), (QList<int>{3, 5}));
}

VF_TEST_MAIN(SqliteLocalStorageTest)
#include "SqliteLocalStorageTest.moc"
