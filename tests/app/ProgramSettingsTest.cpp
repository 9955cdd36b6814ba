/*
 * Checks what settings return when their environment variable is unset, holds a usable value or
 * holds one they must refuse. Each test runs over a table of rows: readWith puts a row's value
 * into the variable, calls the getter and puts the earlier value back, and the test compares the
 * result with the row's. The getters for texts and time limits are function pointers kept in the
 * rows, so one test body serves several settings.
 */
#include "app/ProgramSettings.h"
#include "TestEnvironment.h"

#include <QTest>

class ProgramSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a test with its rows by name: the slot ending in _data runs first, then the
    // test once for each row. Renamed on its own, a test would find no rows to fetch.
    void enginePortFollowsTheOverrideOnlyWhenItIsAPort_data();
    void enginePortFollowsTheOverrideOnlyWhenItIsAPort();
    void textSettingsFollowTheirOverride_data();
    void textSettingsFollowTheirOverride();
    void timeLimitsFollowTheirOverrideOnlyWhenPositive_data();
    void timeLimitsFollowTheirOverrideOnlyWhenPositive();
};

namespace {

// The value of a setting read while its variable holds `value` (unset when empty).
template <typename Read>
auto readWith(const char* variable, const QByteArray& value, Read read)
{
    const QByteArray before = qgetenv(variable);
    if (value.isEmpty())
        qunsetenv(variable);
    else
        qputenv(variable, value);
    // Read while the variable still holds the value; the caller compares the result after the
    // earlier value is back, so a failing QCOMPARE does not leave the row's value behind.
    const auto actual = read();
    qputenv(variable, before);
    return actual;
}

} // namespace

void ProgramSettingsTest::enginePortFollowsTheOverrideOnlyWhenItIsAPort_data()
{
    QTest::addColumn<QByteArray>("value"); // empty: the variable is not set
    QTest::addColumn<int>("port");         // 0: no override

    QTest::newRow("not set") << QByteArray() << 0;
    QTest::newRow("a port") << QByteArray("40001") << 40001;
    QTest::newRow("highest") << QByteArray("65535") << 65535;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("too high") << QByteArray("65536") << 0;
    // Cut down to 16 bits, -5 would become 65531, which passes for a port, so the sign has to be
    // noticed before that.
    QTest::newRow("negative") << QByteArray("-5") << 0;
    QTest::newRow("not a number") << QByteArray("port") << 0;
}

void ProgramSettingsTest::enginePortFollowsTheOverrideOnlyWhenItIsAPort()
{
    QFETCH(QByteArray, value);
    QFETCH(int, port);

    // value_or(0) turns a missing override into the 0 that the rows use for it, and int() gives
    // both sides of QCOMPARE one type.
    QCOMPARE(int(readWith("VESPERFLY_ENGINE_PORT", value, ProgramSettings::enginePortOverride).value_or(0)),
             port);
}

using Getter = QString (*)();
// Lets a QTest column and QFETCH carry the pointer type. The macro specialises a Qt template, so
// it stands at global scope.
Q_DECLARE_METATYPE(Getter)

void ProgramSettingsTest::textSettingsFollowTheirOverride_data()
{
    QTest::addColumn<Getter>("getter");
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value"); // empty: the variable is not set
    // The expected text: an address in many rows, but a key or a program name in the last ones.
    QTest::addColumn<QString>("address");

    const auto maker = Getter(&ProgramSettings::makerSiteUrl);
    const auto download = Getter(&ProgramSettings::downloadSiteUrl);
    // Over HTTPS, and nowhere real until real addresses are configured.
    QTest::newRow("maker's site") << maker << QByteArray("VESPERFLY_MAKER_SITE_URL") << QByteArray()
                                  << "https://www.vesperfly.example";
    QTest::newRow("maker's site, overridden")
        << maker << QByteArray("VESPERFLY_MAKER_SITE_URL") << QByteArray("http://127.0.0.1:8080")
        << "http://127.0.0.1:8080";
    QTest::newRow("download site") << download << QByteArray("VESPERFLY_DOWNLOAD_SITE_URL") << QByteArray()
                                   << "https://download.vesperfly.example";
    // The path has to come back too: the override is taken whole, not just its host and port.
    QTest::newRow("download site, overridden")
        << download << QByteArray("VESPERFLY_DOWNLOAD_SITE_URL") << QByteArray("http://127.0.0.1:8081/files")
        << "http://127.0.0.1:8081/files";

    const auto filesTube = Getter(&ProgramSettings::filesTubeUrl);
    const QByteArray filesTubeVariable("VESPERFLY_FILESTUBE_URL");
    QTest::newRow("file search") << filesTube << filesTubeVariable << QByteArray()
                                 << "https://api.filestube.example";
    QTest::newRow("file search, overridden")
        << filesTube << filesTubeVariable << QByteArray("http://127.0.0.1:8082") << "http://127.0.0.1:8082";
    // The file search sends its access key there, and the web search opens its
    // address in the browser: nothing but a web address replaces the built-in one.
    QTest::newRow("file search, local file")
        << filesTube << filesTubeVariable << QByteArray("file:///etc") << "https://api.filestube.example";
    QTest::newRow("file search, no host")
        << filesTube << filesTubeVariable << QByteArray("http://") << "https://api.filestube.example";
    QTest::newRow("file search, no scheme")
        << filesTube << filesTubeVariable << QByteArray("127.0.0.1:8082") << "https://api.filestube.example";
    const auto webSearch = Getter(&ProgramSettings::webSearchUrl);
    const QByteArray webSearchVariable("VESPERFLY_WEB_SEARCH_URL");
    QTest::newRow("web search") << webSearch << webSearchVariable << QByteArray() << "https://www.google.com";
    QTest::newRow("web search, overridden")
        << webSearch << webSearchVariable << QByteArray("https://search.example.org")
        << "https://search.example.org";
    QTest::newRow("web search, script")
        << webSearch << webSearchVariable << QByteArray("javascript:alert(1)") << "https://www.google.com";
    // This value has a host, unlike the script above, so its scheme alone rules it out.
    QTest::newRow("web search, other scheme")
        << webSearch << webSearchVariable << QByteArray("ftp://search.example.org")
        << "https://www.google.com";
    const auto key = Getter(&ProgramSettings::filesTubeKey);
    const QByteArray keyVariable("VESPERFLY_FILESTUBE_KEY");
    QTest::newRow("file search key") << key << keyVariable << QByteArray() << "";
    QTest::newRow("file search key, overridden")
        << key << keyVariable << QByteArray("vf_0123456789abcdef0123456789abcdef")
        << "vf_0123456789abcdef0123456789abcdef";

    const auto program = Getter(&ProgramSettings::programName);
    QTest::newRow("program name") << program << QByteArray("VESPERFLY_PROGRAM_NAME") << QByteArray()
                                  << "Vesperfly";
    QTest::newRow("program name of a test run") << program << QByteArray("VESPERFLY_PROGRAM_NAME")
                                                << QByteArray("Vesperfly-0a1b2c3d") << "Vesperfly-0a1b2c3d";
}

void ProgramSettingsTest::textSettingsFollowTheirOverride()
{
    QFETCH(Getter, getter);
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QString, address);

    // QFETCH made variable a local copy, so the pointer from constData() stays valid throughout
    // the call, including the restore at its end.
    QCOMPARE(readWith(variable.constData(), value, getter), address);
}

using IntGetter = int (*)();
// A type of its own because these getters return int; readWith takes both kinds, as its return
// type is deduced from the getter's.
Q_DECLARE_METATYPE(IntGetter)

void ProgramSettingsTest::timeLimitsFollowTheirOverrideOnlyWhenPositive_data()
{
    QTest::addColumn<IntGetter>("getter");
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value"); // empty: the variable is not set
    QTest::addColumn<int>("milliseconds");

    const auto updateCheck = IntGetter(&ProgramSettings::updateCheckInterval);
    const QByteArray updateCheckVariable("VESPERFLY_UPDATE_CHECK_INTERVAL");
    // A day.
    QTest::newRow("update check, not set") << updateCheck << updateCheckVariable << QByteArray() << 86400000;
    QTest::newRow("update check, shortened") << updateCheck << updateCheckVariable << QByteArray("50") << 50;
    // Zero does not switch the interval off or make it instant: it falls back to the built-in day,
    // 24 * 60 * 60 * 1000 = 86400000 ms.
    QTest::newRow("update check, zero") << updateCheck << updateCheckVariable << QByteArray("0") << 86400000;
    QTest::newRow("update check, negative")
        << updateCheck << updateCheckVariable << QByteArray("-5") << 86400000;
    QTest::newRow("update check, not a number")
        << updateCheck << updateCheckVariable << QByteArray("soon") << 86400000;

    // Two minutes, for an instance that is still logging in to its engine.
    const auto handOver = IntGetter(&ProgramSettings::handOverLimit);
    const QByteArray handOverVariable("VESPERFLY_HANDOVER_LIMIT");
    QTest::newRow("hand-over, not set") << handOver << handOverVariable << QByteArray() << 120000;
    QTest::newRow("hand-over, shortened") << handOver << handOverVariable << QByteArray("1500") << 1500;
    QTest::newRow("hand-over, zero") << handOver << handOverVariable << QByteArray("0") << 120000;
    QTest::newRow("hand-over, negative") << handOver << handOverVariable << QByteArray("-1") << 120000;
    // A number with text after it is refused as a whole: the 2 in front does not count as 2 ms,
    // and the limit stays at 2 * 60 * 1000 = 120000.
    QTest::newRow("hand-over, not a number") << handOver << handOverVariable << QByteArray("2min") << 120000;
}

void ProgramSettingsTest::timeLimitsFollowTheirOverrideOnlyWhenPositive()
{
    QFETCH(IntGetter, getter);
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(int, milliseconds);

    QCOMPARE(readWith(variable.constData(), value, getter), milliseconds);
}

VF_TEST_MAIN(ProgramSettingsTest)
#include "ProgramSettingsTest.moc"
