#include "app/ProgramSettings.h"
#include "TestEnvironment.h"

#include <QTest>

class ProgramSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void enginePortFollowsTheOverrideOnlyWhenItIsAPort_data();
    void enginePortFollowsTheOverrideOnlyWhenItIsAPort();
    void webAddressesFollowTheOverrideOnlyWhenItIsAWebAddress_data();
    void webAddressesFollowTheOverrideOnlyWhenItIsAWebAddress();
    void filesTubeKeyFollowsTheOverride();
};

namespace {

// The setting's value while the variable holds `value` (not set when empty).
QString withVariable(const char* variable, const QByteArray& value, QString (*read)())
{
    const QByteArray before = qgetenv(variable);
    if (value.isEmpty())
        qunsetenv(variable);
    else
        qputenv(variable, value);
    const QString result = read();
    if (before.isEmpty())
        qunsetenv(variable);
    else
        qputenv(variable, before);
    return result;
}

} // namespace

void ProgramSettingsTest::enginePortFollowsTheOverrideOnlyWhenItIsAPort_data()
{
    QTest::addColumn<QByteArray>("value"); // empty: the variable is not set
    QTest::addColumn<int>("port");

    QTest::newRow("not set") << QByteArray() << 52513;
    QTest::newRow("a port") << QByteArray("40001") << 40001;
    QTest::newRow("highest") << QByteArray("65535") << 65535;
    QTest::newRow("zero") << QByteArray("0") << 52513;
    QTest::newRow("too high") << QByteArray("65536") << 52513;
    QTest::newRow("negative") << QByteArray("-5") << 52513;
    QTest::newRow("not a number") << QByteArray("port") << 52513;
}

void ProgramSettingsTest::enginePortFollowsTheOverrideOnlyWhenItIsAPort()
{
    QFETCH(QByteArray, value);
    QFETCH(int, port);

    const QByteArray before = qgetenv("VESPERFLY_ENGINE_PORT");
    if (value.isEmpty())
        qunsetenv("VESPERFLY_ENGINE_PORT");
    else
        qputenv("VESPERFLY_ENGINE_PORT", value);
    const int actual = ProgramSettings::enginePort();
    qputenv("VESPERFLY_ENGINE_PORT", before);

    QCOMPARE(actual, port);
}

void ProgramSettingsTest::webAddressesFollowTheOverrideOnlyWhenItIsAWebAddress_data()
{
    QTest::addColumn<QByteArray>("value"); // empty: the variable is not set
    QTest::addColumn<bool>("taken");

    QTest::newRow("not set") << QByteArray() << false;
    QTest::newRow("http with port") << QByteArray("http://127.0.0.1:8080") << true;
    QTest::newRow("https") << QByteArray("https://search.example.org") << true;
    QTest::newRow("local file") << QByteArray("file:///etc") << false;
    QTest::newRow("other scheme") << QByteArray("ftp://files.example.org") << false;
    QTest::newRow("script") << QByteArray("javascript:alert(1)") << false;
    QTest::newRow("no scheme") << QByteArray("search.example.org") << false;
    QTest::newRow("no host") << QByteArray("http://") << false;
}

void ProgramSettingsTest::webAddressesFollowTheOverrideOnlyWhenItIsAWebAddress()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, taken);

    const struct
    {
        const char* variable;
        QString (*read)();
        QString builtIn;
    } settings[] = {
        {"VESPERFLY_FILESTUBE_URL", ProgramSettings::filesTubeUrl, "https://api.filestube.example"},
        {"VESPERFLY_WEB_SEARCH_URL", ProgramSettings::webSearchUrl, "https://www.google.com"},
    };
    for (const auto& setting : settings) {
        const QString actual = withVariable(setting.variable, value, setting.read);
        QCOMPARE(actual, taken ? QString::fromUtf8(value) : setting.builtIn);
    }
}

void ProgramSettingsTest::filesTubeKeyFollowsTheOverride()
{
    QCOMPARE(withVariable("VESPERFLY_FILESTUBE_KEY", "vf_0123456789abcdef0123456789abcdef",
                          ProgramSettings::filesTubeKey),
             QString("vf_0123456789abcdef0123456789abcdef"));
    QCOMPARE(withVariable("VESPERFLY_FILESTUBE_KEY", QByteArray(), ProgramSettings::filesTubeKey), QString());
}

VF_TEST_MAIN(ProgramSettingsTest)
#include "ProgramSettingsTest.moc"
