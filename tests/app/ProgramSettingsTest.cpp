#include "app/ProgramSettings.h"
#include "TestEnvironment.h"

#include <QTest>

class ProgramSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void enginePortFollowsTheOverrideOnlyWhenItIsAPort_data();
    void enginePortFollowsTheOverrideOnlyWhenItIsAPort();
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

VF_TEST_MAIN(ProgramSettingsTest)
#include "ProgramSettingsTest.moc"
