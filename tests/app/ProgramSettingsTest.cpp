#include "app/ProgramSettings.h"
#include "TestEnvironment.h"

#include <QTest>

class ProgramSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void enginePortFollowsTheOverrideOnlyWhenItIsAPort_data();
    void enginePortFollowsTheOverrideOnlyWhenItIsAPort();
    void makerSites_data();
    void makerSites();
    void updateCheckIntervalIsADayUnlessShortened_data();
    void updateCheckIntervalIsADayUnlessShortened();
};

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

using Getter = QString (*)();
Q_DECLARE_METATYPE(Getter)

void ProgramSettingsTest::makerSites_data()
{
    QTest::addColumn<Getter>("getter");
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value"); // empty: the variable is not set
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
    QTest::newRow("download site, overridden")
        << download << QByteArray("VESPERFLY_DOWNLOAD_SITE_URL") << QByteArray("http://127.0.0.1:8081/files")
        << "http://127.0.0.1:8081/files";
}

void ProgramSettingsTest::makerSites()
{
    QFETCH(Getter, getter);
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QString, address);

    if (value.isEmpty())
        qunsetenv(variable.constData());
    else
        qputenv(variable.constData(), value);
    const QString actual = getter();
    qunsetenv(variable.constData());

    QCOMPARE(actual, address);
}

void ProgramSettingsTest::updateCheckIntervalIsADayUnlessShortened_data()
{
    QTest::addColumn<QByteArray>("value"); // empty: the variable is not set
    QTest::addColumn<int>("interval");

    QTest::newRow("not set") << QByteArray() << 86400000;
    QTest::newRow("shortened") << QByteArray("50") << 50;
    QTest::newRow("zero") << QByteArray("0") << 86400000;
    QTest::newRow("negative") << QByteArray("-5") << 86400000;
    QTest::newRow("not a number") << QByteArray("soon") << 86400000;
}

void ProgramSettingsTest::updateCheckIntervalIsADayUnlessShortened()
{
    QFETCH(QByteArray, value);
    QFETCH(int, interval);

    if (value.isEmpty())
        qunsetenv("VESPERFLY_UPDATE_CHECK_INTERVAL");
    else
        qputenv("VESPERFLY_UPDATE_CHECK_INTERVAL", value);
    const int actual = ProgramSettings::updateCheckInterval();
    qunsetenv("VESPERFLY_UPDATE_CHECK_INTERVAL");

    QCOMPARE(actual, interval);
}

VF_TEST_MAIN(ProgramSettingsTest)
#include "ProgramSettingsTest.moc"
