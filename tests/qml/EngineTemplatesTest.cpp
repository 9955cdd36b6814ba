/*
 * These tests check the two template files built into the program's resources, the engine's
 * configuration text and its SQLite database, against expected values written out here. The
 * configuration is compared byte for byte straight from the resource. For the database, a writable
 * copy is made and opened before each test function and closed after it, so rows inserted by one
 * test do not reach the next. Queries go through SqliteRows::of, and the expected lists hold one
 * string per row with its columns joined by "|".
 */
#include "SqliteRows.h"
#include "TestEnvironment.h"
#include "app/ProgramSettings.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

// The engine configuration as the program must hand it to the engine, line by
// line; the file joins the lines with CR LF and ends with one.
const char* const expectedConfigLines[] = {
    "version: 1 ",
    "",
    "remote - \"Remote\":",
    "\tbool nolocalauth : \"No authentication on local connections\" = True",
    "\tbool activated : \"Activated\" = False",
    "\tint port : \"Port\" = 7227",
    "\tip listenaddr : \"Adress\" = 0.0.0.0",
    "",
    "log - \"Log\":",
    "\tint log_size : \"Size in kb\" = 100",
    "\tfolder log_folder : \"Folder\" = Logs",
    "\tbool file_log : \"File Log\" = True",
    "\tint log_count : \"Count\" = 5",
    "\tbool log_rotate : \"Log Rotate\" = True",
    "",
    "permission - \"Permissions\":",
    "\tstr group : \"Groupname\" = users",
    "\tbool change_dl : \"Change Group and User of Downloads\" = False",
    "\tbool change_file : \"Change file mode of downloads\" = False",
    "\tstr user : \"Username\" = user",
    "\tstr file : \"Filemode for Downloads\" = 0644",
    "\tbool change_group : \"Change group of running process\" = False",
    "\tstr folder : \"Folder Permission mode\" = 0755",
    "\tbool change_user : \"Change user of running process\" = False",
    "",
    "general - \"General\":",
    "\ten;de;fr;it;es;nl;sv;ru;pl;cs;sr;pt_BR language : \"Language\" = en",
    "\tfolder download_folder : \"Download Folder\" = Downloads",
    "\tbool checksum : \"Use Checksum\" = False",
    "\tbool folder_per_package : \"Create folder for each package\" = True",
    "\tbool debug_mode : \"Debug Mode\" = False",
    "\tint min_free_space : \"Min Free Space (MB)\" = 200",
    "\tint renice : \"CPU Priority\" = 0",
    "",
    "ssl - \"SSL\":",
    "\tfile cert : \"SSL Certificate\" = ssl.crt",
    "\tbool activated : \"Activated\" = False",
    "\tfile key : \"SSL Key\" = ssl.key",
    "",
    "webinterface - \"Webinterface\":",
    "\tstr template : \"Template\" = default",
    "\tbool activated : \"Activated\" = True",
    "\tstr prefix : \"Path Prefix\" = ",
    "\tbuiltin;threaded;fastcgi;lightweight server : \"Server\" = threaded",
    "\tip host : \"IP\" = localhost",
    "\tbool https : \"Use HTTPS\" = False",
    "\tint port : \"Port\" = 52513",
    "",
    "proxy - \"Proxy\":",
    "\tstr username : \"Username\" = None",
    "\tbool proxy : \"Use Proxy\" = False",
    "\tstr address : \"Address\" = \"localhost\"",
    "\tpassword password : \"Password\" = None",
    "\thttp;socks4;socks5 type : \"Protocol\" = http",
    "\tint port : \"Port\" = 7070",
    "",
    "reconnect - \"Reconnect\":",
    "\ttime endTime : \"End\" = 0:00",
    "\tbool activated : \"Use Reconnect\" = False",
    "\tstr method : \"Method\" = None",
    "\ttime startTime : \"Start\" = 0:00",
    "",
    "download - \"Download\":",
    "\tint max_downloads : \"Max Parallel Downloads\" = 3",
    "\tbool limit_speed : \"Limit Download Speed\" = False",
    "\tstr interface : \"Download interface to bind (ip or Name)\" = None",
    "\tbool skip_existing : \"Skip already existing files\" = False",
    "\tint max_speed : \"Max Download Speed in kb/s\" = -1",
    "\tbool ipv6 : \"Allow IPv6\" = False",
    "\tint chunks : \"Max connections for one download\" = 3",
    "",
    "downloadTime - \"Download Time\":",
    "\ttime start : \"Start\" = 0:00",
    "\ttime end : \"End\" = 0:00",
};

// Opens without text mode, so the CR LF line ends arrive unchanged. A missing resource gives an
// empty array, which then fails the comparison with the expected text.
QByteArray readResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace

class EngineTemplatesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void configIsTheEngineTemplate();
    void databaseFormat_data();
    void databaseFormat();
    void tableColumns_data();
    void tableColumns();
    void linksArePackagedAndIndexed();
    void countersAndEmptyTables();
    void packageStatsCountTheLinks();
    void userHoldsTheDefaultPasswordDigest();

private:
    // One folder serves the whole run, so each test function reuses the same file name in it.
    QTemporaryDir m_folder;
    sqlite3* m_db = nullptr;
};

void EngineTemplatesTest::init()
{
    // SQLite cannot read a resource in place: work on a copy, as the engine does.
    const QString copy = m_folder.filePath(QStringLiteral("files.db"));
    // The copy left by the previous test has to go first, because QFile::copy refuses to overwrite
    // an existing file. This also relies on cleanup having closed the database.
    QFile::remove(copy);
    QVERIFY(QFile::copy(QStringLiteral(":/files.db"), copy));
    // A file copied out of a resource is read-only. Without write permission the inserts in the
    // later tests would fail.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    // Without SQLITE_OPEN_CREATE a missing copy is an error here, instead of a new empty database
    // that would confuse the later checks.
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(copy).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr),
             SQLITE_OK);
}

void EngineTemplatesTest::cleanup()
{
    // Closing a null handle does nothing, so this also works when init stopped before the database
    // was opened.
    sqlite3_close(m_db);
    m_db = nullptr;
}

void EngineTemplatesTest::configIsTheEngineTemplate()
{
    QByteArray expected;
    // The line end is added after each entry, so an empty string becomes a bare CR LF and the last
    // line is ended too. Trailing spaces count, as in "version: 1 " and the empty path prefix.
    for (const char* line : expectedConfigLines)
        expected += QByteArray(line) + "\r\n";
    // Guards the list itself: adding or losing a line has to be matched by a change of this
    // number, even if the resource changes in the same way.
    QCOMPARE(std::size(expectedConfigLines), size_t(74));
    QCOMPARE(readResource(QStringLiteral(":/pyload.conf")), expected);
}

void EngineTemplatesTest::databaseFormat_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QString>("value");

    QTest::newRow("page size") << QByteArray("PRAGMA page_size") << "1024";
    QTest::newRow("encoding") << QByteArray("PRAGMA encoding") << "UTF-8";
    QTest::newRow("sound") << QByteArray("PRAGMA integrity_check") << "ok";
}

void EngineTemplatesTest::databaseFormat()
{
    QFETCH(QByteArray, sql);
    QFETCH(QString, value);
    // The whole result is compared with a single row. An integrity check that reports problems
    // gives other text, perhaps in several rows, and so fails.
    QCOMPARE(SqliteRows::of(m_db, sql.constData()), QStringList{value});
}

void EngineTemplatesTest::tableColumns_data()
{
    // The columns are listed in the order in which the table declares them, and that order is part
    // of the check. The default is the SQL text of the expression: '' with its quotes is an empty
    // string, while NULL means that no default is declared.
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("columns");

    // name|type|not null|default|primary key
    QTest::newRow("packages") << QByteArray(
        "packages") << QStringList{"id|INTEGER|0|NULL|1",       "name|TEXT|1|NULL|0", "folder|TEXT|0|NULL|0",
                                   "password|TEXT|0|''|0",      "site|TEXT|0|''|0",   "queue|INTEGER|1|0|0",
                                   "packageorder|INTEGER|1|0|0"};
    QTest::newRow("links") << QByteArray("links")
                           << QStringList{"id|INTEGER|0|NULL|1",  "url|TEXT|1|NULL|0",
                                          "name|TEXT|0|NULL|0",   "size|INTEGER|1|0|0",
                                          "status|INTEGER|1|3|0", "plugin|TEXT|1|'BasePlugin'|0",
                                          "error|TEXT|0|''|0",    "linkorder|INTEGER|1|0|0",
                                          "package|INTEGER|1|0|0"};
    QTest::newRow("storage") << QByteArray("storage")
                             << QStringList{"id|INTEGER|0|NULL|1", "identifier|TEXT|1|NULL|0",
                                            "key|TEXT|1|NULL|0", "value|TEXT|0|''|0"};
    QTest::newRow("users") << QByteArray("users")
                           << QStringList{"id|INTEGER|0|NULL|1",        "name|TEXT|1|NULL|0",
                                          "email|TEXT|1|''|0",          "password|TEXT|1|NULL|0",
                                          "role|INTEGER|1|0|0",         "permission|INTEGER|1|0|0",
                                          "template|TEXT|1|'default'|0"};
}

void EngineTemplatesTest::tableColumns()
{
    QFETCH(QByteArray, table);
    QFETCH(QStringList, columns);
    const QByteArray sql = "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table
                           + "')";
    QCOMPARE(SqliteRows::of(m_db, sql.constData()), columns);
    const QByteArray autoincrement =
        "SELECT sql LIKE '%AUTOINCREMENT%' FROM sqlite_master WHERE type = 'table' AND name = '" + table
        + "'";
    QCOMPARE(SqliteRows::of(m_db, autoincrement.constData()), QStringList{"1"});
}

void EngineTemplatesTest::linksArePackagedAndIndexed()
{
    // The expected row reads: the column package of links refers to the column id of packages. The
    // three names are quoted because they are SQL keywords.
    QCOMPARE(SqliteRows::of(m_db, "SELECT \"table\", \"from\", \"to\" FROM pragma_foreign_key_list('links')"),
             QStringList{"packages|package|id"});
    QCOMPARE(
        SqliteRows::of(m_db, "SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name = 'pIdIndex'"),
        QStringList{"links"});
    // One row means that the index covers the package column alone.
    QCOMPARE(SqliteRows::of(m_db, "SELECT name FROM pragma_index_info('pIdIndex')"), QStringList{"package"});
}

void EngineTemplatesTest::countersAndEmptyTables()
{
    // SQLite keeps the highest id given out per AUTOINCREMENT table here. The counter of 1 for
    // users matches its one row; storage has no entry at all, which is also part of the expected
    // state.
    QCOMPARE(SqliteRows::of(m_db, "SELECT name, seq FROM sqlite_sequence ORDER BY name"),
             (QStringList{"links|0", "packages|0", "users|1"}));
    QCOMPARE(SqliteRows::of(m_db, "SELECT (SELECT COUNT(*) FROM packages), (SELECT COUNT(*) FROM links),"
                                  " (SELECT COUNT(*) FROM storage), (SELECT COUNT(*) FROM users)"),
             QStringList{"0|0|0|1"});
    // The first package and link the engine adds get the id 1.
    QCOMPARE(SqliteRows::of(m_db, "INSERT INTO packages (name) VALUES ('p') RETURNING id"), QStringList{"1"});
    // Only url and package are given, so the returned status 3 and plugin BasePlugin come from the
    // column defaults. The package id 1 is the one inserted just above.
    QCOMPARE(
        SqliteRows::of(m_db, "INSERT INTO links (url, package) VALUES ('u', 1) RETURNING id, status, plugin"),
        QStringList{"1|3|BasePlugin"});
}

void EngineTemplatesTest::packageStatsCountTheLinks()
{
    // The statuses decide what counts as done. In package 1, statuses 0, 4 and 13 do, giving 3
    // links and 100 + 20 + 3 = 123 bytes, while status 12 adds its 4000 to the total alone, making
    // 4123. In package 2, statuses 3 and 8 are not done, so 57 bytes in total leave 0 done.
    // Package 3 must still appear, with zeros instead of NULL.
    QCOMPARE(
        sqlite3_exec(m_db,
                     "INSERT INTO packages (id, name) VALUES (1, 'two done'), (2, 'none done'), (3, 'empty');"
                     "INSERT INTO links (url, size, status, package) VALUES"
                     " ('a', 100, 0, 1), ('b', 20, 4, 1), ('c', 3, 13, 1), ('d', 4000, 12, 1),"
                     " ('e', 50, 3, 2), ('f', 7, 8, 2);",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    // id|sizetotal|linkstotal|linksdone|sizedone
    QCOMPARE(
        SqliteRows::of(m_db, "SELECT id, sizetotal, linkstotal, linksdone, sizedone FROM pstats ORDER BY id"),
        (QStringList{"1|4123|4|3|123", "2|57|2|0|0", "3|0|0|0|0"}));
}

void EngineTemplatesTest::userHoldsTheDefaultPasswordDigest()
{
    const QStringList user = SqliteRows::of(
        m_db, "SELECT id, name, email, role, permission, template, password FROM users");
    // Must come before first(), which needs a non-empty list. The template holds exactly one user.
    QCOMPARE(user.size(), 1);
    // Empty parts are kept by split, so the empty email still takes its place and the password
    // stays at index 6.
    const QStringList columns = user.first().split(QLatin1Char('|'));
    QCOMPARE(columns.mid(0, 6), (QStringList{"1", "Vesperfly", "", "0", "0", "default"}));

    const QString password = columns.at(6);
    // The stored value is a salt of five digits followed by a SHA-1 digest, whose 20 bytes make 40
    // lower-case hex digits.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{5}[0-9a-f]{40}$")).match(password).hasMatch(),
             qPrintable(password));
    const QByteArray salt = password.left(5).toLatin1();
    // The salt goes in front of the password before hashing. Changing the default password in
    // ProgramSettings without renewing the digest in the template fails here.
    const QByteArray digest = QCryptographicHash::hash(
        salt + ProgramSettings::defaultEnginePassword().toUtf8(), QCryptographicHash::Sha1);
    QCOMPARE(password.mid(5), QString::fromLatin1(digest.toHex()));
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the class has no meta-object code to link with.
VF_TEST_MAIN(EngineTemplatesTest)
#include "EngineTemplatesTest.moc"
